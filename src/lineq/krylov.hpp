// Preconditioned Krylov solvers of the Newton corrections. Each driver takes
// the Jacobian in coordinate form (converted in place to column form), builds
// the incomplete-LU preconditioner in the shared work spaces and runs its
// iteration from the initial guess X:
//
//   DSLUBC / DBCG     bi-conjugate gradient, ERR = |b - A·x| / |b|
//   DSLUCS / DCGS     conjugate gradient squared, ERR = |M⁻¹(A·x - b)| / |M⁻¹b|
//   DSLUGM / DGMRES   restarted GMRES, left preconditioning, ERR = residual
//                     estimate of the preconditioned system / |M⁻¹b|
//   DLUSTB / DCGSTB   Bi-CGSTAB, ERR = |b - A·x| / |b|
//
// A zero denominator of ERR (zero right-hand side) counts as 1, so that x = 0
// for b = 0 is recognised as converged.
//
// Error codes IERR: 0 converged (ERR <= TOL); 1 work space too short (ITER 0,
// ERR = kWorkSpaceErr), or for DSLUGM restarts exhausted; 2 iteration limit
// (ITER = ITMAX+1), or for DSLUGM no reduction in a cycle, a singular
// Hessenberg factor, or more than ITMAX iterations used; 3 N < 1, NZ < 1, a
// matrix that is not an N×N system with every diagonal entry stored, or for
// DSLUGM a Krylov dimension <= 1; 4 TOL below δmin raised to δmin; 5 breakdown
// (previous ρ below φ); 6 breakdown or stagnation (ρ or σ below φ, or for
// Bi-CGSTAB a zero ω); -1, -2 GMRES work area too short / tolerance type
// inconsistent with the preconditioning.
//
// Work spaces (positions from 1): IWORK(1..10) the factor descriptor, the
// factor segments from IWORK(11) (DSLUGM: IWORK(11..30) the GMRES control
// words, factors from IWORK(31)); RWORK holds L, D⁻¹, U and then the
// iteration's vectors. The iterations reach A and M only through the
// operations passed to them.
#pragma once
#include <cstdint>

#include "common/format.hpp"
#include "lineq/lineq_state.hpp"
#include "lineq/slap_storage.hpp"

namespace vk {

// Precision constant of the iterations and the thresholds built on it.
inline constexpr double kKrylovEps = 1.1101827117665E-16;
inline constexpr double kTolMin = 500.0 * kKrylovEps;     // smallest accepted tolerance
inline constexpr double kFuzz = kKrylovEps * kKrylovEps;  // breakdown threshold

// ---------------------------------------------------------------- drivers

// Bi-conjugate gradient with incomplete-LU preconditioning.
void DSLUBC(LineqState& lq, i64 N, Span1<const double> B, Span1<double> X, i64 NELT,
            Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, double& TOL, i64 ITMAX,
            i64& ITER, double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> RWORK, i64 LENW,
            Span1<SparseIndex> IWORK, i64 LENIW, KernelPlan* PLAN = nullptr);

// Conjugate gradient squared with incomplete-LU preconditioning.
void DSLUCS(LineqState& lq, i64 N, Span1<const double> B, Span1<double> X, i64 NELT,
            Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, double& TOL, i64 ITMAX,
            i64& ITER, double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> RWORK, i64 LENW,
            Span1<SparseIndex> IWORK, i64 LENIW, KernelPlan* PLAN = nullptr);

// GMRES restarted every NSAVE steps, incomplete-LU left preconditioning.
void DSLUGM(i64 N, Span1<const double> B, Span1<double> X, i64 NELT, Span1<SparseIndex> IA,
            Span1<SparseIndex> JA, Span1<double> A, i64 NSAVE, double& TOL, i64 ITMAX, i64& ITER,
            double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> RWORK, i64 LENW,
            Span1<SparseIndex> IWORK, i64 LENIW, KernelPlan* PLAN = nullptr);

// Stabilised bi-conjugate gradient with incomplete-LU preconditioning.
void DLUSTB(i64 N, Span1<const double> B, Span1<double> X, i64 NELT, Span1<SparseIndex> IA,
            Span1<SparseIndex> JA, Span1<double> A, double& TOL, i64 ITMAX, i64& ITER, double& ERR,
            i64& IERR, LineSink* IUNIT, Span1<double> RWORK, i64 LENW, Span1<SparseIndex> IWORK,
            i64 LENIW, KernelPlan* PLAN = nullptr);

// ---------------------------------------------------------------- iterations
// IUNIT null: no trace. The matrix arrays and the work spaces are only handed
// on to the operations.

void DCGS(LineqState& lq, i64 N, Span1<const double> B, Span1<double> X, i64 NELT,
          Span1<const SparseIndex> IA, Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM,
          MatVecOp MATVEC, MSolveOp MSOLVE, i64 ITOL, double& TOL, i64 ITMAX, i64& ITER,
          double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> R, Span1<double> R0,
          Span1<double> P, Span1<double> Q, Span1<double> U, Span1<double> V1, Span1<double> V2,
          Span1<const double> RWORK, Span1<const SparseIndex> IWORK,
          const KernelPlan* PLAN = nullptr);

void DBCG(LineqState& lq, i64 N, Span1<const double> B, Span1<double> X, i64 NELT,
          Span1<const SparseIndex> IA, Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM,
          MatVecOp MATVEC, MatVecOp MTTVEC, MSolveOp MSOLVE, MSolveOp MTSOLV, i64 ITOL, double& TOL,
          i64 ITMAX, i64& ITER, double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> R,
          Span1<double> Z, Span1<double> P, Span1<double> RR, Span1<double> ZZ, Span1<double> PP,
          Span1<double> DZ, Span1<const double> RWORK, Span1<const SparseIndex> IWORK,
          const KernelPlan* PLAN = nullptr);

// ITOL is overwritten with 2 (the type the trace reports).
void DCGSTB(i64 N, Span1<const double> B, Span1<double> X, i64 NELT, Span1<const SparseIndex> IA,
            Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, MatVecOp MATVEC,
            MSolveOp MSOLVE, i64& ITOL, double& TOL, i64 ITMAX, i64& ITER, double& ERR, i64& IERR,
            LineSink* IUNIT, Span1<double> R, Span1<double> RT, Span1<double> P, Span1<double> S,
            Span1<double> T, Span1<double> V, Span1<double> W, Span1<const double> RWORK,
            Span1<const SparseIndex> IWORK, const KernelPlan* PLAN = nullptr);

// Restarted GMRES. IGWK(1..LIGW) are the control words: 1 Krylov dimension m,
// 2 vectors κ each new one is orthogonalised against, 3 scaling option (only 0,
// none, is provided), 4 preconditioning option (-1: left, the only one
// provided), 5 maximum number of restarts; out: 6 required length of RGWK,
// 7 preconditioner solves performed. RGWK(1..LRGW) is the work area; RGWK(1)
// holds the last residual estimate on return.
void DGMRES(i64 N, Span1<const double> B, Span1<double> X, i64 NELT, Span1<const SparseIndex> IA,
            Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, MatVecOp MATVEC,
            MSolveOp MSOLVE, i64& ITOL, double& TOL, i64 ITMAX, i64& ITER, double& ERR, i64& IERR,
            LineSink* IUNIT, Span1<double> RGWK, i64 LRGW, Span1<SparseIndex> IGWK, i64 LIGW,
            Span1<const double> RWORK, Span1<const SparseIndex> IWORK,
            const KernelPlan* PLAN = nullptr);

// One GMRES cycle of at most MAXL steps from the residual R0 (preconditioned
// here on the first cycle, NRSTS = 0). Returns in Z the correction, in LGMR
// the steps taken and in IFLAG 0 converged, 1 residual reduced (DL holds the
// residual to restart from), 2 no reduction or a singular Hessenberg factor
// (Z = 0).
void DPIGMR(i64 N, Span1<double> R0, i64 MAXL, i64 KMP, i64 NRSTS, MatVecOp MATVEC, MSolveOp MSOLVE,
            i64& NMSL, Span1<double> Z, Span1<double> V, Span1<double> HES, Span1<double> Q,
            i64& LGMR, Span1<const double> RWORK, Span1<const SparseIndex> IWORK, Span1<double> WK,
            Span1<double> DL, double& RHOL, double BNRM, i64& ITOL, double TOL, i64 NELT,
            Span1<const SparseIndex> IA, Span1<const SparseIndex> JA, Span1<const double> A,
            i64 ISYM, LineSink* IUNIT, i64& IFLAG, double& ERR, const KernelPlan* PLAN = nullptr);

// Orthogonalises VNEW against columns max(1,LL-KMP+1)..LL of V (N rows) by
// modified Gram-Schmidt, with one correction pass when VNEW shrank to
// rounding level; column LL of HES (leading dimension LDHES) receives the
// coefficients and SNORMW the norm of the result.
void DORTH(Span1<double> VNEW, Span1<const double> V, Span1<double> HES, i64 N, i64 LL, i64 LDHES,
           i64 KMP, double& SNORMW);

// Updates the QR factorisation of the Hessenberg matrix HES (leading
// dimension LDHES) for its new column LL by Givens rotations; Q holds cosine
// and sine of each rotation. INFO = LL when the new diagonal entry of the
// triangular factor is exactly zero, else 0.
void DHEQR(Span1<double> HES, i64 LDHES, i64 LL, Span1<double> Q, i64& INFO);

// Least-squares solution of the Hessenberg system factored by DHEQR: applies
// the LL rotations to B(1..LL+1) and back-substitutes; B(1..LL) holds the
// result.
void DHELS(Span1<const double> HES, i64 LDHES, i64 LL, Span1<const double> Q, Span1<double> B);

}  // namespace vk
