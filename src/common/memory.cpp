/*
 * Wraps glibc malloc tuning and Linux madvise; where either is absent its calls do nothing, and
 * release_pages reports an empty range.
 */
#include "common/memory.hpp"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ with the GNU C library
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vk {

void restore_allocator() {
#if defined(__GLIBC__)
  constexpr int kLargeBlock = 1 << 20;
  mallopt(M_MMAP_MAX, 65536);
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  mallopt(M_TRIM_THRESHOLD, kLargeBlock);
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

std::pair<char*, char*> release_pages(void* p, std::size_t bytes) {
#if defined(__linux__)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  // Rounds the start up and the end down, so that neighbouring data on a shared edge page
  // survives: with 4096-byte pages, p = 5000 and bytes = 10000 give 8192 to 12288.
  const std::uintptr_t first = (begin + page - 1) / page * page,
                       last = (begin + bytes) / page * page;
  if (last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0)
    return {reinterpret_cast<char*>(first), reinterpret_cast<char*>(last)};
#else
  (void)bytes;
#endif
  // Also reached when madvise fails.
  return {static_cast<char*>(p), static_cast<char*>(p)};
}

}  // namespace vk
