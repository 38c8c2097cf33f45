// Values the constrained-pressure-residual solver (MATSLV 7) keeps between calls: its choices, the
// library objects reused from one Newton system to the next, and its timings.
#pragma once
#include <cstdint>
#include <memory>

namespace vk {

// The library objects of the solver (matrices, preconditioners, Krylov solver), reused while the
// sparsity pattern of the Newton systems stays the same. Defined where the library is used.
struct CprWork;
// Entry points of the solver's library part, a shared module loaded when first needed.
struct CprModule;

// Choices of the two-stage preconditioner and its Krylov iteration.
enum class CprKrylov { kGmres, kBicgstab };
enum class CprWeights { kQuasiImpes, kTrueImpes };  // how the pressure equation is formed
enum class CprAmg { kBoomerAmg, kGamg };            // multigrid of the pressure stage
enum class CprSmoother { kBlockIlu, kScalarIlu };   // second stage, on the whole system

struct CprOptions {
  CprKrylov krylov = CprKrylov::kGmres;
  CprWeights weights = CprWeights::kQuasiImpes;
  CprAmg amg = CprAmg::kBoomerAmg;
  CprSmoother smoother = CprSmoother::kBlockIlu;
  std::int64_t restart = 30;  // Krylov dimension of GMRES
};

struct CprState {
  CprOptions opt;
  const CprModule* module = nullptr;  // set when the library is started for the run
  std::shared_ptr<CprWork> work;      // created by the first solution
  // Process CPU seconds spent in the set-up (matrices, multigrid hierarchy, factorisation) and in
  // the Krylov iterations, solutions performed and their iterations, summed over the run.
  double setup_cpu = 0.0, solve_cpu = 0.0;
  std::int64_t solutions = 0, iterations = 0;
  bool library_failed = false;  // a library failure was reported once
};

}  // namespace vk
