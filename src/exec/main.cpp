// Process entry point: the run sequence lives in MAIN.
#include "exec/main.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The allocator's handling of large blocks. A library that the solver libraries bring in turns
// off, when it is loaded, both the mapping of large blocks from the system and the return of
// freed memory to it: every array the run ever freed (the mesh file as read, arrays outgrown
// while the mesh was loaded, the coordinate form of the first Jacobian) would stay resident to
// the end, and the holes it leaves would not hold the larger arrays that follow. Blocks of 1 MiB
// and more are mapped one by one again and given back when freed; the arrays of that size are
// sized once per run, so no time step maps any.
void restore_allocator() {
#if defined(__GLIBC__)
  constexpr int kLargeBlock = 1 << 20;
  mallopt(M_MMAP_MAX, 65536);
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  mallopt(M_TRIM_THRESHOLD, kLargeBlock);
#endif
}

}  // namespace

int main() {
  restore_allocator();
  return vk::MAIN();
}
