/*
 * Sums user and system time over all threads of the process; time spent waiting is not counted.
 */
#include "common/cpu.hpp"

#include <sys/resource.h>

namespace vk {

double process_cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

}  // namespace vk
