// Interface between the simulator and the shared module that holds the library part of the
// constrained-pressure-residual solver (MATSLV 7): the matrices, preconditioners and Krylov
// iterations on the PETSc library. Only the module links that library (and the message-passing
// library behind it), so a run that does not ask for MATSLV 7 never loads them. The module is
// looked for beside the running executable only; it hands over one table of entry points.
//
// Everything else of the solver (its choices, the checks of its arguments, its timings, the
// report) stays in the simulator, which calls the table through cpr.cpp.
#pragma once
#include <cstdint>

#include "lineq/cpr_state.hpp"
#include "state/capacity.hpp"

namespace vk {

// File name of the module, in the directory of the executable.
inline constexpr const char* kCprModuleFile = "veskar_cpr.so";
// The one symbol the module exports: extern "C" const CprModule* veskar_cpr_module().
inline constexpr const char* kCprModuleEntry = "veskar_cpr_module";
// Changes whenever the table or the types it passes change.
inline constexpr std::int32_t kCprModuleVersion = 1;

// One Newton system in coordinate form, arrays from their first entry: row and column numbers
// (1-based) and values of the NZ entries (entries at the same position are summed), the
// right-hand side of order N, made of NEQ x NEQ element blocks. Checked by the caller.
struct CprSystem {
  std::int64_t n = 0, neq = 0, nz = 0;
  const SparseIndex* ia = nullptr;
  const SparseIndex* ja = nullptr;
  const double* a = nullptr;
  const double* b = nullptr;
};

struct CprModule {
  std::int32_t version = 0;      // kCprModuleVersion of the build the module comes from
  std::int32_t index_bytes = 0;  // sizeof(SparseIndex) of that build
  // Starts the library for this process, once (later calls return at once). Returns null when it
  // runs, otherwise the reason it cannot be started, to be given as a warning.
  const char* (*start)();
  // Library objects of one run, created empty and destroyed with everything they hold.
  CprWork* (*create)();
  void (*destroy)(CprWork*);
  // Takes the system, with new objects when its pattern or the choices changed, and sets up the
  // preconditioner. Returns 0, or the library's error code.
  int (*set_up)(CprWork* work, const CprOptions& opt, const CprSystem& sys);
  // Iterates from zero on the system last set up, to the tolerance tol in at most itmax
  // iterations: solution x (order N), iterations, true relative residual of the scaled system,
  // error code of the solver (left alone when converged). Returns 0, or the library's error code.
  int (*iterate)(CprWork* work, double tol, std::int64_t itmax, double* x, std::int64_t& iter,
                 double& err, std::int64_t& ierr);
  // Text of a library error code.
  const char* (*error_text)(int code);
};

}  // namespace vk

extern "C" {
// Entry point of the module, and its type.
const vk::CprModule* veskar_cpr_module();
using VeskarCprEntry = const vk::CprModule* (*)();
// The solver's library part linked into the program itself (test programs and benchmarks that
// run the solver in-process): defined there, and a weak stand-in returning null elsewhere.
const vk::CprModule* veskar_cpr_linked();
}
