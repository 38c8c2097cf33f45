// Thread count of the run and the few OpenMP calls the kernels need, so that
// a build without OpenMP compiles the same code as one thread.
//
// The count follows OMP_NUM_THREADS (its first value, as the OpenMP runtime
// reads it); when the variable is unset the run uses one thread, so that a
// deck run on a shared machine or under a batch scheduler that did not grant
// more cores takes no more than one. Every threaded loop gives each element,
// connection or matrix row the same arithmetic as one thread does, so the
// results do not depend on the count.
#pragma once
#include <cstdint>
#include <cstdlib>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace vk {

// Threads a run uses: the OpenMP count when OMP_NUM_THREADS is set, else 1.
inline int threads_from_environment() {
#ifdef _OPENMP
  const char* v = std::getenv("OMP_NUM_THREADS");
  if (v == nullptr || *v == '\0') return 1;
  const int n = omp_get_max_threads();
  return n >= 1 ? n : 1;
#else
  return 1;
#endif
}

// Number of the calling thread within its team (0 outside parallel regions).
inline int thread_index() {
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

// Threads of the calling thread's team (1 outside parallel regions).
inline int team_threads() {
#ifdef _OPENMP
  return omp_get_num_threads();
#else
  return 1;
#endif
}

// True inside a parallel region.
inline bool in_parallel() {
#ifdef _OPENMP
  return omp_in_parallel() != 0;
#else
  return false;
#endif
}

// Thrown inside a threaded loop by work that must be done on one thread and
// in order: a message for the report, a failure flag, a unit's first call.
// The loop abandons the item and does it again on one thread.
struct SerialOnly {};

// Abandons the item of a threaded loop (nothing outside one).
inline void serial_only() {
  if (in_parallel()) throw SerialOnly{};
}

// Work below this many elements, connections or rows per call stays on one
// thread: a team costs more to wake than such a loop costs to run.
inline constexpr std::int64_t kMinParallelWork = 512;

// Threads to use for a loop of n items with nt threads granted.
inline int team_size(int nt, std::int64_t n) { return n >= kMinParallelWork && nt > 1 ? nt : 1; }

}  // namespace vk
