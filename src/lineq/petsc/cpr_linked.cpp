// For programs that carry the library part of MATSLV 7 in themselves (test programs and
// benchmarks that run the solver in-process): the solver then uses it directly instead of
// loading the module beside the executable.
#include "lineq/cpr_module.hpp"

extern "C" const vk::CprModule* veskar_cpr_linked() { return veskar_cpr_module(); }
