// Restarted GMRES (or Bi-CGSTAB) with a two-stage constrained-pressure-residual preconditioner for
// the Newton systems of heterogeneous multiphase problems (MATSLV 7).
//
// Every element contributes an NEQ x NEQ block of equations and unknowns, the first unknown being
// its pressure. The system is first scaled by the inverse of its diagonal blocks, so that the
// accumulation and flux couplings within an element no longer hide the pressure coupling between
// elements, and so that one tolerance means the same accuracy whatever the units of the equations.
// Stage one combines each element's equations into one pressure equation (quasi-IMPES: the first
// row of the inverse diagonal block, which on the scaled system is the first equation; true-IMPES:
// the combination that removes the non-pressure unknowns from the element's accumulation terms)
// and solves the resulting elliptic pressure system approximately by one algebraic-multigrid
// cycle. Stage two applies an incomplete LU factorisation of the whole scaled system (block ILU(0)
// with the element blocks, or scalar ILU(0)) to the residual the first stage leaves.
//
// ERR is the true residual of the scaled system relative to its right-hand side,
// |D⁻¹(b - A·x)| / |D⁻¹b| with D the block diagonal; convergence means ERR <= TOL.
//
// Error codes IERR: 0 converged; 2 iteration limit reached (ITER = ITMAX); 3 not an N x N system
// of whole element blocks (N < 1, NZ < 1, N not a multiple of NEQ, an index out of range); 5
// breakdown of the Krylov iteration; 6 divergence, a non-finite value or a failed preconditioner
// set-up (also a failure inside the library).
#pragma once
#include <cstdint>
#include <string>

#include "common/diagnostics.hpp"
#include "lineq/cpr_state.hpp"
#include "lineq/slap_storage.hpp"

namespace vk {

// Whether the solver can be used: its library part, a shared module in the directory of the
// executable, is found and loads. The first call loads it. When the module is there but does not
// load (or comes from another build), says why as a warning to diag, when given.
bool cpr_available(Diagnostics* diag = nullptr);

// Loads the module for the run, and starts the library for this process, once, with its signal
// handlers and its option sources (environment, resource files) out of the way. Returns false,
// with a warning, when it cannot be started.
bool cpr_start(CprState& cpr, Diagnostics& diag);

// Takes the variant of the solver from the letters of the SOLVR record (blanks ignored): B
// Bi-CGSTAB in place of GMRES, T true-IMPES weights, G smoothed-aggregation multigrid (GAMG) in
// place of BoomerAMG, S scalar ILU(0) in place of block ILU(0). Returns the letters it does not
// know (they change nothing).
std::string cpr_read_variant(CprOptions& opt, const std::string& letters);

// Solves A·x = b for the system in coordinate form (IA, JA, A; entries at the same position are
// summed; the arrays are not changed) of order N made of NEQ x NEQ element blocks. X is the
// solution (the iteration starts from zero). A tolerance below the smallest accepted one is raised
// to it, as by the other iterative solvers (IERR 4 unless a later code replaces it).
void DSLCPR(CprState& cpr, Diagnostics& diag, i64 N, i64 NEQ, Span1<const double> B,
            Span1<double> X, i64 NELT, Span1<const SparseIndex> IA, Span1<const SparseIndex> JA,
            Span1<const double> A, double& TOL, i64 ITMAX, i64& ITER, double& ERR, i64& IERR);

}  // namespace vk
