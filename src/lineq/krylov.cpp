/*
 * Solves sparse linear systems with four preconditioned Krylov iterations. A driver checks the
 * sizes and calls ilu_setup, which converts the matrix in place, lays out the work spaces and
 * factorises; the driver then cuts its vectors out of RWORK behind the factors and starts the
 * iteration. The iterations see the matrix and the preconditioner only as function arguments, so
 * RWORK and IWORK must keep the factors untouched until they return. DGMRES runs cycles of DPIGMR,
 * which builds a basis with DORTH, factors its small matrix with DHEQR and solves it with DHELS.
 * DCGS and DBCG keep their α and β in the LineqState passed in.
 */
#include "lineq/krylov.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "lineq/kernel_plan.hpp"

namespace vk {

namespace {

double dot(i64 n, Span1<const double> x, Span1<const double> y) {
  double s = 0.0;
  for (i64 i = 1; i <= n; ++i) s += x(i) * y(i);
  return s;
}

double norm(i64 n, Span1<const double> x) { return std::sqrt(dot(n, x, x)); }

// f(i) for i = 1..n, shared out among nt threads: for updates of vectors that
// touch element i alone, so the result does not depend on nt. (Inner products
// add in one order and stay on one thread.)
template <class F>
void each(int nt, i64 n, F f) {
#pragma omp parallel for num_threads(nt) schedule(static) if (nt > 1)
  for (i64 i = 1; i <= n; ++i) f(i);
}

// y := y + a·x
void axpy(i64 n, double a, Span1<const double> x, Span1<double> y, int nt = 1) {
  each(nt, n, [&](i64 i) { y(i) += a * x(i); });
}

void copy(i64 n, Span1<const double> x, Span1<double> y, int nt = 1) {
  each(nt, n, [&](i64 i) { y(i) = x(i); });
}

// Threads for the vector updates of an iteration: those of the plan's kernels.
int vector_threads(const KernelPlan* plan, i64 n) { return plan && plan->active(n) ? plan->nt : 1; }

// Denominator of a relative error estimate: a zero norm (zero right-hand
// side) makes the estimate absolute.
double denominator(double nrm) { return nrm == 0.0 ? 1.0 : nrm; }

// Converts the Jacobian to column form, lays out the factor segments from
// IWORK(LOCIB) and RWORK(1) followed by LENRV reals for the iteration (first
// of them at LOCRV), checks the space, records the descriptor in
// IWORK(1..7, 9, 10) and factorises. False when the driver is to return.
bool ilu_setup(std::string_view name, i64 N, i64 NELT, Span1<SparseIndex> IA, Span1<SparseIndex> JA,
               Span1<double> A, i64 LOCIB, i64 LENRV, i64& LOCRV, i64& ITER, double& ERR, i64& IERR,
               Span1<double> RWORK, i64 LENW, Span1<SparseIndex> IWORK, i64 LENIW, KernelPlan* PLAN,
               bool transposes) {
  // The thread count of a plan is used only if the plan is already built for this N; otherwise the
  // checks and counts below run on one thread.
  const int nt = PLAN && PLAN->built && PLAN->N == N ? PLAN->nt : 1;
  // Rows described by blocks (IA then holds none) form a symmetric pattern,
  // whose factors share their indices.
  const BlockColumns* blocks = PLAN ? PLAN->blocks : nullptr;
  // The conversion has to come first, because the validity check and the counting below read the
  // arrays as columns. The || keeps the check from running on arrays that DS2Y rejected.
  if (!DS2Y(N, NELT, IA, JA, A, 0) || !column_form_valid(N, NELT, IA, JA, nt, blocks)) {
    IERR = 3;
    return false;
  }
  i64 NL = 0, NU = 0;
  count_off_diagonal(N, IA, JA, NL, NU, nt, blocks);

  const IluSpace S = ilu_space(N, NL, NU, LOCIB, blocks != nullptr);
  // LOCW is the position just behind the iteration's reals. With N = 100, seven vectors and S.W =
  // 501, LOCRV is 501 and LOCW is 501 + 700 = 1201.
  LOCRV = S.W;
  const i64 LOCW = LOCRV + LENRV;
  // The length check comes before the descriptor and the factors are written, so a work space
  // found too short is left as it was. The matrix arrays have already been converted by then.
  DCHKW(name, S.IW, LENIW, LOCW, LENW, IERR, ITER, ERR);
  if (IERR != 0) return false;
  assert(LENIW <= IWORK.size() && LENW <= RWORK.size());
  record_ilu_space(S, IWORK);
  IWORK(9) = S.IW;
  IWORK(10) = LOCW;

  // The plan's factorisation schedule serves when it was made for this pattern.
  if (PLAN) plan_forget_values(*PLAN);
  // A new pattern gets its plan as soon as the factors' pattern is laid out,
  // so that already its first elimination runs on threads.
  const bool unchanged = PLAN && plan_pattern_unchanged(*PLAN, N, NELT, IA, JA);
  // Records whether ilu_factorise called the lambda below, so that the plan is not prepared a
  // second time after the factorisation.
  bool planned = false;
  auto plan_for_steps = [&]() -> const KernelPlan* {
    prepare_plan(*PLAN, N, NELT, IA, JA, IWORK, transposes, false);
    planned = true;
    return PLAN;
  };
  // With a plan, either the plan itself is passed (same pattern) or the callback that prepares it
  // (new pattern), not both. Without a plan both arguments are empty.
  ilu_factorise(N, NELT, IA, JA, A, RWORK, IWORK, unchanged ? PLAN : nullptr,
                PLAN && !unchanged ? std::function<const KernelPlan*()>(plan_for_steps) : nullptr,
                blocks);
  if (PLAN) {
    if (!planned) prepare_plan(*PLAN, N, NELT, IA, JA, IWORK, transposes, unchanged);
    // The values can be loaded only here: RWORK holds the finished factors after ilu_factorise,
    // and the plan must have been prepared for this pattern.
    plan_load_values(*PLAN, N, A, RWORK, IWORK);
  }
  return true;
}

// ------------------------------------------------------------ trace lines

void trace_cgs(LineSink* unit, i64 N, i64 ITOL, i64 ITER, double ERR, double AK, double BK) {
  if (!unit) return;
  static const Format kHead(
      "(' PRECONDITIONED BICONJUGATE GRADIENT SQUARED FOR ','N, ITOL = ',I5,I5/' ITER',"
      "'   ERROR ESTIMATE','            ALPHA','             BETA')");
  static const Format kLine("(1X,I4,1X,E16.7,1X,E16.7,1X,E16.7)");
  // The heading belongs to the line of the initial residual, which the iterations trace with ITER
  // = 0 before their first step.
  if (ITER == 0) write(*unit, kHead, N, ITOL);
  write(*unit, kLine, ITER, ERR, AK, BK);
}

void trace_bcg(LineSink* unit, i64 N, i64 ITOL, i64 ITER, double ERR, double AK, double BK) {
  if (!unit) return;
  static const Format kHead(
      "(' PRECONDITIONED BICONJUGATE GRADIENT FOR N, ITOL = ',I5,I5/' ITER',"
      "'   ERROR ESTIMATE','            ALPHA','             BETA')");
  static const Format kLine("(1X,I4,1X,E16.7,1X,E16.7,1X,E16.7)");
  if (ITER == 0) write(*unit, kHead, N, ITOL);
  write(*unit, kLine, ITER, ERR, AK, BK);
}

void trace_cgstb(LineSink* unit, i64 N, i64 ITOL, i64 ITER, double ERR, double AK, double BK,
                 double OMEGA) {
  if (!unit) return;
  static const Format kHead(
      "(' PRECONDITIONED BICONJUGATE GRADIENT STABILIZED FOR ','N, ITOL = ',I5,I5/' ITER',"
      "'   ERROR ESTIMATE','            ALPHA','             BETA','             OMEGA')");
  static const Format kLine("(1X,I4,1X,1P,E16.7,1X,1P,E16.7,1X,1P,E16.7,1X,1P,E16.7)");
  if (ITER == 0) write(*unit, kHead, N, ITOL);
  write(*unit, kLine, ITER, ERR, AK, BK, OMEGA);
}

void trace_gmres(LineSink* unit, i64 N, i64 ITOL, i64 MAXL, i64 KMP, i64 ITER, double ERR) {
  if (!unit) return;
  static const Format kHead(
      "(' GENERALIZED MINIMUM RESIDUAL(',I3,I3,') FOR ','N, ITOL = ',I5,I5/' ITER',"
      "'   NATRAL ERR EST','   ERROR ESTIMATE')");
  static const Format kLine("(1X,I4,1X,E16.7,1X,E16.7)");
  // In a restarted solve ITER starts a cycle at NRSTS·MAXL, so the heading appears for the first
  // cycle only.
  if (ITER == 0) write(*unit, kHead, N, ITOL, MAXL, KMP);
  write(*unit, kLine, ITER, ERR, ERR);
}

}  // namespace

// ================================================================ drivers

void DSLUBC(LineqState& lq, i64 N, Span1<const double> B, Span1<double> X, i64 NELT,
            Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, double& TOL, i64 ITMAX,
            i64& ITER, double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> RWORK, i64 LENW,
            Span1<SparseIndex> IWORK, i64 LENIW, KernelPlan* PLAN) {
  IERR = 0;
  if (N < 1 || NELT < 1) {
    IERR = 3;
    return;
  }
  i64 LOCR = 0;
  if (!ilu_setup("DSLUBC", N, NELT, IA, JA, A, 11, 7 * N, LOCR, ITER, ERR, IERR, RWORK, LENW, IWORK,
                 LENIW, PLAN, true))
    return;
  // r, z, p, r̃, z̃, p̃ and a spare vector.
  auto vec = [&](i64 k) { return RWORK.from(LOCR + k * N, N); };
  // The iteration needs products and solves with the transposes for its shadow residual, which is
  // why ilu_setup was called with transposes = true. The seven slices lie behind the factors in
  // the same RWORK that the operations receive read-only.
  DBCG(lq, N, B, X, NELT, IA, JA, A, 0, DSMV, DSMTV, DSLUI, DSLUTI, 1, TOL, ITMAX, ITER, ERR, IERR,
       IUNIT, vec(0), vec(1), vec(2), vec(3), vec(4), vec(5), vec(6), RWORK, IWORK, PLAN);
}

void DSLUCS(LineqState& lq, i64 N, Span1<const double> B, Span1<double> X, i64 NELT,
            Span1<SparseIndex> IA, Span1<SparseIndex> JA, Span1<double> A, double& TOL, i64 ITMAX,
            i64& ITER, double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> RWORK, i64 LENW,
            Span1<SparseIndex> IWORK, i64 LENIW, KernelPlan* PLAN) {
  IERR = 0;
  if (N < 1 || NELT < 1) {
    IERR = 3;
    return;
  }
  i64 LOCR = 0;
  if (!ilu_setup("DSLUCS", N, NELT, IA, JA, A, 11, 7 * N, LOCR, ITER, ERR, IERR, RWORK, LENW, IWORK,
                 LENIW, PLAN, false))
    return;
  // r, r̃, p, q, u, v1, v2.
  auto vec = [&](i64 k) { return RWORK.from(LOCR + k * N, N); };
  // The ITOL value 2 goes only into the trace; DCGS computes the same error estimate whatever it
  // is.
  DCGS(lq, N, B, X, NELT, IA, JA, A, 0, DSMV, DSLUI, 2, TOL, ITMAX, ITER, ERR, IERR, IUNIT, vec(0),
       vec(1), vec(2), vec(3), vec(4), vec(5), vec(6), RWORK, IWORK, PLAN);
}

void DSLUGM(i64 N, Span1<const double> B, Span1<double> X, i64 NELT, Span1<SparseIndex> IA,
            Span1<SparseIndex> JA, Span1<double> A, i64 NSAVE, double& TOL, i64 ITMAX, i64& ITER,
            double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> RWORK, i64 LENW,
            Span1<SparseIndex> IWORK, i64 LENIW, KernelPlan* PLAN) {
  IERR = 0;
  ERR = 0.0;
  if (NSAVE <= 1 || N < 1 || NELT < 1) {
    IERR = 3;
    return;
  }
  const i64 LOCIGW = 11;
  // This equals the sum of the segments DGMRES lays out: N·(m+1) for the basis, N+1 for the
  // residual, m·(m+1) for the Hessenberg matrix, 2·m for the rotations and four vectors of N. With
  // N = 100 and m = 10 it is 1 + 1600 + 130 = 1731. A change to the layout there must be repeated
  // here.
  const i64 LENRGW = 1 + N * (NSAVE + 6) + NSAVE * (NSAVE + 3);
  i64 LOCRGW = 0;
  if (!ilu_setup("DSLUGM", N, NELT, IA, JA, A, LOCIGW + 20, LENRGW, LOCRGW, ITER, ERR, IERR, RWORK,
                 LENW, IWORK, LENIW, PLAN, false))
    return;

  IWORK(LOCIGW) = NSAVE;              // Krylov dimension
  IWORK(LOCIGW + 1) = NSAVE;          // orthogonalise against all basis vectors
  IWORK(LOCIGW + 2) = 0;              // no scaling
  IWORK(LOCIGW + 3) = -1;             // left preconditioning
  IWORK(LOCIGW + 4) = ITMAX / NSAVE;  // restarts
  // Type 0 passes the consistency test in DGMRES, which refuses type 1 together with left
  // preconditioning. It must be a variable because DGMRES takes it by reference and DPIGMR writes
  // to it.
  i64 MYITOL = 0;
  // LENW of at least LOCRGW + LENRGW makes LRGW at least LENRGW, the length DGMRES asks for.
  const i64 LRGW = LENW - LOCRGW;
  DGMRES(N, B, X, NELT, IA, JA, A, 0, DSMV, DSLUI, MYITOL, TOL, ITMAX, ITER, ERR, IERR, IUNIT,
         RWORK.from(LOCRGW, LRGW), LRGW, IWORK.from(LOCIGW, 20), 20, RWORK, IWORK, PLAN);
  // Whole cycles can overshoot the limit. With ITMAX = 25 and NSAVE = 10 there are 2 restarts,
  // hence up to 3 cycles and 30 iterations; ending at 30 gives code 2 even if the last cycle
  // converged.
  if (ITER > ITMAX) IERR = 2;
}

void DLUSTB(i64 N, Span1<const double> B, Span1<double> X, i64 NELT, Span1<SparseIndex> IA,
            Span1<SparseIndex> JA, Span1<double> A, double& TOL, i64 ITMAX, i64& ITER, double& ERR,
            i64& IERR, LineSink* IUNIT, Span1<double> RWORK, i64 LENW, Span1<SparseIndex> IWORK,
            i64 LENIW, KernelPlan* PLAN) {
  ITER = 2;
  IERR = 0;
  if (N < 1 || NELT < 1) {
    IERR = 3;
    return;
  }
  i64 LOCR = 0;
  if (!ilu_setup("DLUSTB", N, NELT, IA, JA, A, 11, 7 * N, LOCR, ITER, ERR, IERR, RWORK, LENW, IWORK,
                 LENIW, PLAN, false))
    return;
  // r, r̃, p, s, t, v, w.
  auto vec = [&](i64 k) { return RWORK.from(LOCR + k * N, N); };
  i64 ITOL = 0;
  DCGSTB(N, B, X, NELT, IA, JA, A, 0, DSMV, DSLUI, ITOL, TOL, ITMAX, ITER, ERR, IERR, IUNIT, vec(0),
         vec(1), vec(2), vec(3), vec(4), vec(5), vec(6), RWORK, IWORK, PLAN);
}

// ================================================================ iterations

void DCGS(LineqState& lq, i64 N, Span1<const double> B, Span1<double> X, i64 NELT,
          Span1<const SparseIndex> IA, Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM,
          MatVecOp MATVEC, MSolveOp MSOLVE, i64 ITOL, double& TOL, i64 ITMAX, i64& ITER,
          double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> R, Span1<double> R0,
          Span1<double> P, Span1<double> Q, Span1<double> U, Span1<double> V1, Span1<double> V2,
          Span1<const double> RWORK, Span1<const SparseIndex> IWORK, const KernelPlan* PLAN) {
  // These are references into lq, so the values outlive the call, and the trace line for ITER = 0
  // shows what lq held on entry.
  double& AK = lq.cgs_ak;
  double& BK = lq.cgs_bk;
  ITER = 0;
  IERR = 0;
  const int nt = vector_threads(PLAN, N);
  if (N < 1) {
    IERR = 3;
    return;
  }
  // The raised tolerance goes back to the caller through the reference. Code 4 stays in place when
  // the iteration converges, since those returns leave IERR alone; a breakdown or the iteration
  // limit replaces it.
  if (TOL < kTolMin) {
    TOL = kTolMin;
    IERR = 4;
  }

  // r = M⁻¹·(A·x - b), the preconditioned negative residual.
  MATVEC(N, X, R, NELT, IA, JA, A, ISYM, PLAN);
  // The sign is A·x - b, the reverse of DBCG and DCGSTB. The update of X below subtracts its step
  // for this reason, and the two must be changed together.
  each(nt, N, [&](i64 i) { V1(i) = R(i) - B(i); });
  MSOLVE(N, V1, R, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
  // V2 serves as scratch for M⁻¹·b here; only its norm is kept, and the first product in the loop
  // overwrites it.
  MSOLVE(N, B, V2, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
  const double BNRM = denominator(norm(N, V2));
  ERR = norm(N, R) / BNRM;
  trace_cgs(IUNIT, N, ITOL, ITER, ERR, AK, BK);
  if (ERR <= TOL) return;

  copy(N, R, R0, nt);
  // Starting at 1 lets the first pass through the breakdown test and makes its BK equal to RHON,
  // which is traced but not used, as that pass copies R into both directions.
  double RHONM1 = 1.0;
  for (i64 k = 1; k <= ITMAX; ++k) {
    ITER = k;
    // Direction vectors u and p.
    const double RHON = dot(N, R0, R);
    // The test looks at the previous ρ, the divisor of the next statement. A vanishing RHON is
    // therefore noticed one iteration later.
    if (std::abs(RHONM1) < kFuzz) {
      IERR = 5;
      return;
    }
    BK = RHON / RHONM1;
    if (k == 1) {
      copy(N, R, U, nt);
      copy(N, R, P, nt);
    } else {
      // V1 takes q + β·p from the old P, so P may be replaced only in the loop after this one. For
      // one element with r = 1, q = 3, p = 4 and β = 2: u = 7, v1 = 11 and the new p = 7 + 2·11 =
      // 29.
      each(nt, N, [&](i64 i) {
        U(i) = R(i) + BK * Q(i);
        V1(i) = Q(i) + BK * P(i);
      });
      each(nt, N, [&](i64 i) { P(i) = U(i) + BK * V1(i); });
    }
    // Step length, new iterate and q.
    MATVEC(N, P, V2, NELT, IA, JA, A, ISYM, PLAN);
    MSOLVE(N, V2, V1, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
    const double SIGMA = dot(N, R0, V1);
    if (std::abs(SIGMA) < kFuzz) {
      IERR = 6;
      return;
    }
    AK = RHON / SIGMA;
    each(nt, N, [&](i64 i) { Q(i) = U(i) - AK * V1(i); });
    // V1 changes its meaning here from M⁻¹·A·p to u + q, so Q has to be finished first.
    each(nt, N, [&](i64 i) { V1(i) = U(i) + Q(i); });
    axpy(N, -AK, V1, X, nt);
    // r = r - α·M⁻¹·A·(u+q)
    MATVEC(N, V1, V2, NELT, IA, JA, A, ISYM, PLAN);
    // This overwrites u + q, which X has already absorbed above; moving the update of X below this
    // solve would apply the wrong vector.
    MSOLVE(N, V2, V1, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
    axpy(N, -AK, V1, R, nt);

    // R comes from the recurrence, not from a fresh b - A·x, so rounding can let ERR drift from
    // the residual of the returned X.
    ERR = norm(N, R) / BNRM;
    trace_cgs(IUNIT, N, ITOL, ITER, ERR, AK, BK);
    if (ERR <= TOL) return;
    RHONM1 = RHON;
  }
  ITER = ITMAX + 1;
  IERR = 2;
}

void DBCG(LineqState& lq, i64 N, Span1<const double> B, Span1<double> X, i64 NELT,
          Span1<const SparseIndex> IA, Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM,
          MatVecOp MATVEC, MatVecOp MTTVEC, MSolveOp MSOLVE, MSolveOp MTSOLV, i64 ITOL, double& TOL,
          i64 ITMAX, i64& ITER, double& ERR, i64& IERR, LineSink* IUNIT, Span1<double> R,
          Span1<double> Z, Span1<double> P, Span1<double> RR, Span1<double> ZZ, Span1<double> PP,
          Span1<double> DZ, Span1<const double> RWORK, Span1<const SparseIndex> IWORK,
          const KernelPlan* PLAN) {
  (void)DZ;  // room the driver lays out; the iteration needs no seventh vector
  double& AK = lq.bcg_ak;
  double& BK = lq.bcg_bk;
  ITER = 0;
  IERR = 0;
  const int nt = vector_threads(PLAN, N);
  if (N < 1) {
    IERR = 3;
    return;
  }
  if (TOL < kTolMin) {
    TOL = kTolMin;
    IERR = 4;
  }

  // r = b - A·x, the shadow residual r̃ = r, and their preconditioned forms.
  MATVEC(N, X, R, NELT, IA, JA, A, ISYM, PLAN);
  each(nt, N, [&](i64 i) {
    R(i) = B(i) - R(i);
    RR(i) = R(i);
  });
  MSOLVE(N, R, Z, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
  MTSOLV(N, RR, ZZ, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
  const double BNRM = denominator(norm(N, B));
  ERR = norm(N, R) / BNRM;
  trace_bcg(IUNIT, N, ITOL, ITER, ERR, AK, BK);
  if (ERR <= TOL) return;

  // Never used as a divisor at 0: the first pass takes the copying branch, and BKDEN is set before
  // the second.
  double BKDEN = 0.0;
  for (i64 k = 1; k <= ITMAX; ++k) {
    ITER = k;
    const double BKNUM = dot(N, Z, RR);
    // Unlike DCGS, this tests the current ρ, which becomes the numerator of α now and the divisor
    // of β in the next pass.
    if (std::abs(BKNUM) <= kFuzz) {
      IERR = 6;
      return;
    }
    if (k == 1) {
      copy(N, Z, P, nt);
      copy(N, ZZ, PP, nt);
    } else {
      // BK is first assigned in the second iteration, so the trace line of iteration 1 still shows
      // the value lq held on entry.
      BK = BKNUM / BKDEN;
      each(nt, N, [&](i64 i) {
        P(i) = Z(i) + BK * P(i);
        PP(i) = ZZ(i) + BK * PP(i);
      });
    }
    BKDEN = BKNUM;
    // Step length, new iterate, residuals and preconditioned residuals.
    MATVEC(N, P, Z, NELT, IA, JA, A, ISYM, PLAN);
    // Z now holds A·p. Its former content, the preconditioned residual, has gone into P and is
    // computed anew at the end of the pass. ZZ is reused for Aᵀ·p̃ in the same way.
    const double AKDEN = dot(N, PP, Z);
    if (std::abs(AKDEN) <= kFuzz) {
      IERR = 6;
      return;
    }
    AK = BKNUM / AKDEN;
    axpy(N, AK, P, X, nt);
    axpy(N, -AK, Z, R, nt);
    // The shadow residual follows with the same α but the transposed matrix. It enters only the
    // inner products; convergence is judged by R alone.
    MTTVEC(N, PP, ZZ, NELT, IA, JA, A, ISYM, PLAN);
    axpy(N, -AK, ZZ, RR, nt);
    MSOLVE(N, R, Z, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
    MTSOLV(N, RR, ZZ, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);

    ERR = norm(N, R) / BNRM;
    trace_bcg(IUNIT, N, ITOL, ITER, ERR, AK, BK);
    if (ERR <= TOL) return;
  }
  ITER = ITMAX + 1;
  IERR = 2;
}

void DCGSTB(i64 N, Span1<const double> B, Span1<double> X, i64 NELT, Span1<const SparseIndex> IA,
            Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, MatVecOp MATVEC,
            MSolveOp MSOLVE, i64& ITOL, double& TOL, i64 ITMAX, i64& ITER, double& ERR, i64& IERR,
            LineSink* IUNIT, Span1<double> R, Span1<double> RT, Span1<double> P, Span1<double> S,
            Span1<double> T, Span1<double> V, Span1<double> W, Span1<const double> RWORK,
            Span1<const SparseIndex> IWORK, const KernelPlan* PLAN) {
  ITER = 0;
  IERR = 0;
  const int nt = vector_threads(PLAN, N);
  if (N < 1) {
    IERR = 3;
    return;
  }
  if (TOL < kTolMin) {
    TOL = kTolMin;
    IERR = 4;
  }

  const double BNRM = denominator(norm(N, B));
  // r = b - A·x; with a non-zero initial guess an absolutely small residual
  // ends the call at once.
  copy(N, B, R, nt);
  // A zero initial guess saves the product with A, as r is then simply b. V stays unset in that
  // case, and the first iteration must not read it.
  if (dot(N, X, X) != 0.0) {
    MATVEC(N, X, V, NELT, IA, JA, A, ISYM, PLAN);
    each(nt, N, [&](i64 i) { R(i) = B(i) - V(i); });
    const double RNRM = norm(N, R);
    if (RNRM <= TOL) {
      ERR = RNRM / BNRM;
      return;
    }
  }
  double RHOLD = 1.0, ALPHA = 1.0, OMEGA = 1.0, BETA = 0.0;
  ITOL = 2;
  ERR = norm(N, R) / BNRM;
  trace_cgstb(IUNIT, N, ITOL, ITER, ERR, ALPHA, BETA, OMEGA);
  if (ERR <= TOL) return;
  copy(N, R, RT, nt);

  for (i64 k = 1; k <= ITMAX; ++k) {
    ITER = k;
    const double RHO = dot(N, RT, R);
    if (kFuzz > std::abs(RHOLD)) {
      IERR = 5;
      return;
    }
    // OMEGA cannot be zero here, because the pass that would have produced a zero ω has already
    // returned. In the first pass all three divisors and factors are 1, so BETA equals RHO.
    BETA = (RHO / RHOLD) * (ALPHA / OMEGA);
    // Search direction p = r + β·(p - ω·v).
    if (k == 1) {
      copy(N, R, P, nt);
    } else {
      // V must still be the product of the previous pass, so this comes before the MATVEC that
      // overwrites it. T is free as scratch until the stabilising step.
      each(nt, N, [&](i64 i) { T(i) = P(i) - OMEGA * V(i); });
      each(nt, N, [&](i64 i) { P(i) = R(i) + BETA * T(i); });
    }
    // The preconditioner acts on the directions, not on the residual: X moves along W = M⁻¹·p
    // while R and S remain residuals of the original system. ERR can thus be compared with |b|
    // directly.
    MSOLVE(N, P, W, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
    MATVEC(N, W, V, NELT, IA, JA, A, ISYM, PLAN);
    const double SIGMA = dot(N, RT, V);
    if (kFuzz > std::abs(SIGMA)) {
      IERR = 6;
      return;
    }
    // Half step: s = r - α·A·M⁻¹·p.
    ALPHA = RHO / SIGMA;
    each(nt, N, [&](i64 i) { S(i) = R(i) - ALPHA * V(i); });
    ERR = norm(N, S) / BNRM;
    // X takes the half step before the test, so that an early return hands back the iterate whose
    // residual is S. R is not updated on that path, and the OMEGA traced is that of the previous
    // pass.
    axpy(N, ALPHA, W, X, nt);
    if (ERR <= TOL) {
      trace_cgstb(IUNIT, N, ITOL, ITER, ERR, ALPHA, BETA, OMEGA);
      return;
    }
    // Stabilising step: ω minimises |s - ω·A·M⁻¹·s|.
    MSOLVE(N, S, W, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
    MATVEC(N, W, T, NELT, IA, JA, A, ISYM, PLAN);
    const double TS = dot(N, T, S), TT = dot(N, T, T);
    if (TS == 0.0 || TT == 0.0) {
      // ω = 0 (t orthogonal to s, or t vanishing): the next step would divide
      // by ω. End as a breakdown with x and r at the half step.
      copy(N, S, R, nt);
      IERR = 6;
      return;
    }
    // With s = (2, 1) and t = (1, 1), TS = 3 and TT = 2 give ω = 1.5; what remains, (0.5, -0.5),
    // is orthogonal to t.
    OMEGA = TS / TT;
    axpy(N, OMEGA, W, X, nt);
    each(nt, N, [&](i64 i) { R(i) = S(i) - OMEGA * T(i); });

    ITOL = 2;
    ERR = norm(N, R) / BNRM;
    trace_cgstb(IUNIT, N, ITOL, ITER, ERR, ALPHA, BETA, OMEGA);
    if (ERR <= TOL) return;
    RHOLD = RHO;
  }
  ITER = ITMAX + 1;
  IERR = 2;
}

// ---------------------------------------------------------------- GMRES

void DGMRES(i64 N, Span1<const double> B, Span1<double> X, i64 NELT, Span1<const SparseIndex> IA,
            Span1<const SparseIndex> JA, Span1<const double> A, i64 ISYM, MatVecOp MATVEC,
            MSolveOp MSOLVE, i64& ITOL, double& TOL, i64 ITMAX, i64& ITER, double& ERR, i64& IERR,
            LineSink* IUNIT, Span1<double> RGWK, i64 LRGW, Span1<SparseIndex> IGWK, i64 LIGW,
            Span1<const double> RWORK, Span1<const SparseIndex> IWORK, const KernelPlan* PLAN) {
  (void)ITMAX;  // the cycles are bounded by the number of restarts
  (void)LIGW;
  IERR = 0;
  if (N < 1) {
    IERR = 3;
    return;
  }
  i64 MAXL = IGWK(1);
  if (MAXL == 0) MAXL = 10;
  // The basis cannot have more than N independent vectors, so for N = 4 a requested dimension of
  // 10 becomes 4. The layout below uses the reduced value.
  if (MAXL > N) MAXL = N;
  i64 KMP = IGWK(2);
  if (KMP == 0 || KMP > MAXL) KMP = MAXL;
  const i64 JPRE = IGWK(4);
  if ((ITOL == 1 && JPRE < 0) || (ITOL == 2 && JPRE >= 0)) {
    ERR = TOL;
    IERR = -2;
    return;
  }
  assert(MAXL >= 1 && IGWK(3) == 0 && JPRE < 0);
  // Two special values: 0 selects 10 restarts and -1 selects none. The second test must follow the
  // first, or -1 would end up as 10.
  i64 NRMAX = IGWK(5);
  if (NRMAX == 0) NRMAX = 10;
  if (NRMAX == -1) NRMAX = 0;
  // Only an exact zero is replaced; other small tolerances are taken as given, unlike in the other
  // three iterations.
  if (TOL == 0.0) TOL = 500.0 * kKrylovEps;

  ITER = 0;
  i64 NMS = 0;
  i64 NRSTS = 0;
  // Segments of the work area.
  const i64 MAXLP1 = MAXL + 1;
  const i64 LV = 1;
  const i64 LR = LV + N * MAXLP1;
  // The residual segment has N + 1 elements because DPIGMR later reuses it as the right-hand side
  // of the least-squares problem, which has one entry more than the steps taken, and those can
  // reach N.
  const i64 LHES = LR + N + 1;
  const i64 LQ = LHES + MAXLP1 * MAXL;
  const i64 LDL = LQ + 2 * MAXL;
  const i64 LW = LDL + N;
  const i64 LXL = LW + N;
  const i64 LZ = LXL + N;
  // Stored before the length test, so the caller can read the required length after a refusal too.
  IGWK(6) = LZ + N - 1;
  if (LZ + N - 1 > LRGW) {
    ERR = TOL;
    IERR = -1;
    return;
  }
  const Span1<double> V = RGWK.from(LV, N * MAXLP1);
  const Span1<double> RES = RGWK.from(LR, N + 1);
  const Span1<double> HES = RGWK.from(LHES, MAXLP1 * MAXL);
  const Span1<double> QR = RGWK.from(LQ, 2 * MAXL);
  const Span1<double> DL = RGWK.from(LDL, N);
  const Span1<double> WK = RGWK.from(LW, N);
  const Span1<double> Z = RGWK.from(LZ, N);
  const Span1<double> RN = RES.from(1, N);

  // |M⁻¹·b| and the initial residual b - A·x.
  MSOLVE(N, B, RN, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
  ++NMS;
  const double BNRM = denominator(norm(N, RN));
  MATVEC(N, X, RN, NELT, IA, JA, A, ISYM, PLAN);
  for (i64 i = 1; i <= N; ++i) RN(i) = B(i) - RN(i);

  double RHOL = 0.0;
  for (;;) {
    // NRMAX restarts mean NRMAX + 1 cycles: with 2, the cycles for NRSTS = 0, 1 and 2 run and the
    // loop ends at 3. X keeps the corrections gained so far.
    if (NRSTS > NRMAX) {
      IERR = 1;
      break;
    }
    // DPIGMR has overwritten RN with its least-squares solution, so the residual comes back from
    // DL. It is already preconditioned, and no product with A is spent on a restart.
    if (NRSTS > 0) copy(N, DL, RN);
    i64 NMSL = 0, LGMR = 0, IFLAG = 0;
    DPIGMR(N, RES, MAXL, KMP, NRSTS, MATVEC, MSOLVE, NMSL, Z, V, HES, QR, LGMR, RWORK, IWORK, WK,
           DL, RHOL, BNRM, ITOL, TOL, NELT, IA, JA, A, ISYM, IUNIT, IFLAG, ERR, PLAN);
    ITER += LGMR;
    NMS += NMSL;
    // Adding Z without looking at IFLAG is correct because DPIGMR returns Z = 0 when it made no
    // usable progress.
    axpy(N, 1.0, Z, X);
    if (IFLAG == 0) {
      IERR = 0;
      break;
    }
    if (IFLAG == 1) {
      ++NRSTS;
      continue;
    }
    IERR = 2;
    break;
  }
  IGWK(7) = NMS;
  // RGWK(1) is also the first element of the basis, so it may be written only after the last
  // cycle.
  RGWK(1) = RHOL;
}

void DPIGMR(i64 N, Span1<double> R0, i64 MAXL, i64 KMP, i64 NRSTS, MatVecOp MATVEC, MSolveOp MSOLVE,
            i64& NMSL, Span1<double> Z, Span1<double> V, Span1<double> HES, Span1<double> Q,
            i64& LGMR, Span1<const double> RWORK, Span1<const SparseIndex> IWORK, Span1<double> WK,
            Span1<double> DL, double& RHOL, double BNRM, i64& ITOL, double TOL, i64 NELT,
            Span1<const SparseIndex> IA, Span1<const SparseIndex> JA, Span1<const double> A,
            i64 ISYM, LineSink* IUNIT, i64& IFLAG, double& ERR, const KernelPlan* PLAN) {
  const i64 MAXLP1 = MAXL + 1;
  auto col = [&](i64 i) { return V.from((i - 1) * N + 1, N); };  // basis vector v_i
  auto zero_z = [&] {
    for (i64 i = 1; i <= N; ++i) Z(i) = 0.0;
  };

  zero_z();
  LGMR = 0;
  IFLAG = 0;
  ITOL = 0;
  NMSL = 0;
  // Left preconditioning of the initial residual (a restart brings it
  // preconditioned already).
  if (NRSTS == 0) {
    copy(N, R0, WK);
    MSOLVE(N, WK, R0, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
    ++NMSL;
  }
  const Span1<double> V1 = col(1);
  copy(N, R0, V1);
  const double R0NRM = norm(N, V1);
  i64 ITER = NRSTS * MAXL;
  RHOL = R0NRM;
  ERR = R0NRM / BNRM;
  trace_gmres(IUNIT, N, ITOL, MAXL, KMP, ITER, ERR);
  // Z, LGMR and IFLAG are still zero here, which the caller reads as converged with nothing to
  // add.
  if (ERR <= TOL) return;
  if (R0NRM == 0.0) {
    // A zero residual that the tolerance does not accept cannot be reduced.
    IFLAG = 2;
    return;
  }
  const double tem = 1.0 / R0NRM;
  for (i64 i = 1; i <= N; ++i) V1(i) *= tem;
  // DORTH fills only the latest KMP coefficients of a column. The entries above them must be zero,
  // since the rotations and the back substitution read the whole column.
  for (i64 k = 1; k <= MAXLP1 * MAXL; ++k) HES(k) = 0.0;

  double PROD = 1.0, RHO = R0NRM, SNORMW = 0.0;
  bool converged = false;
  for (i64 ll = 1; ll <= MAXL; ++ll) {
    LGMR = ll;
    // w = M⁻¹·A·v_ll, stored as v_(ll+1).
    const Span1<double> W = col(ll + 1);
    MATVEC(N, col(ll), WK, NELT, IA, JA, A, ISYM, PLAN);
    MSOLVE(N, WK, W, NELT, IA, JA, A, ISYM, RWORK, IWORK, PLAN);
    ++NMSL;
    DORTH(W, V, HES, N, ll, MAXLP1, KMP, SNORMW);
    // The subdiagonal entry is needed by DHEQR, which builds its new rotation from it; it has to
    // be stored between the two calls.
    HES((ll - 1) * MAXLP1 + ll + 1) = SNORMW;
    i64 INFO = 0;
    DHEQR(HES, MAXLP1, ll, Q, INFO);
    if (INFO == ll) {
      IFLAG = 2;
      zero_z();
      return;
    }
    // Residual norm of the least-squares solution.
    PROD *= Q(2 * ll);
    RHO = std::abs(PROD * R0NRM);
    RHOL = RHO;
    ITER = NRSTS * MAXL + LGMR;
    ERR = RHO / BNRM;
    trace_gmres(IUNIT, N, ITOL, MAXL, KMP, ITER, ERR);
    if (ERR <= TOL) {
      converged = true;
      break;
    }
    // The last vector is left unscaled as no step follows; the restart residual below makes up for
    // it by dividing its cosine by SNORMW.
    if (ll == MAXL) break;
    if (SNORMW != 0.0) {
      const double s = 1.0 / SNORMW;
      for (i64 i = 1; i <= N; ++i) W(i) *= s;
    }
  }

  if (!converged) {
    // Written as a negation so that a NaN in RHO also ends here instead of starting another cycle.
    if (!(RHO < R0NRM)) {
      IFLAG = 2;
      zero_z();
      return;
    }
    // Residual reduced but not enough: carry it into the next cycle,
    // d = ν0·ψ·(rotations applied to v_1 ... v_m, w/μ).
    IFLAG = 1;
    copy(N, V1, DL);
    for (i64 i = 1; i <= MAXL - 1; ++i) {
      const double c = Q(2 * i - 1), s = Q(2 * i);
      const Span1<double> vi1 = col(i + 1);
      for (i64 k = 1; k <= N; ++k) DL(k) = s * DL(k) + c * vi1(k);
    }
    const double s = Q(2 * MAXL);
    const double c = SNORMW != 0.0 ? Q(2 * MAXL - 1) / SNORMW : 0.0;
    const Span1<double> w = col(MAXLP1);
    for (i64 k = 1; k <= N; ++k) DL(k) = s * DL(k) + c * w(k);
    // PROD is used with its sign, unlike in RHO; the absolute value would turn the restart
    // residual round whenever the product of the sines is negative.
    const double scale = R0NRM * PROD;
    for (i64 k = 1; k <= N; ++k) DL(k) *= scale;
  }

  // z = Σ y_i·v_i with y the least-squares solution for the residual
  // (ν0, 0, ..., 0).
  const i64 ll = LGMR;
  // R0 is given up here and becomes the right-hand side, then the coefficients y. V1, not R0,
  // holds the normalised starting residual from now on.
  for (i64 k = 1; k <= ll + 1; ++k) R0(k) = 0.0;
  R0(1) = R0NRM;
  DHELS(HES, MAXLP1, ll, Q, R0);
  zero_z();
  for (i64 i = 1; i <= ll; ++i) axpy(N, R0(i), col(i), Z);
}

void DORTH(Span1<double> VNEW, Span1<const double> V, Span1<double> HES, i64 N, i64 LL, i64 LDHES,
           i64 KMP, double& SNORMW) {
  auto col = [&](i64 i) { return V.from((i - 1) * N + 1, N); };
  auto H = [&](i64 i) -> double& { return HES((LL - 1) * LDHES + i); };
  const double VNRM = norm(N, VNEW);
  // Modified Gram-Schmidt against the latest KMP basis vectors.
  const i64 I0 = std::max<i64>(1, LL - KMP + 1);
  for (i64 i = I0; i <= LL; ++i) {
    // The product uses VNEW as already reduced by the earlier vectors, which distinguishes the
    // modified from the classical process and loses less orthogonality to rounding.
    H(i) = dot(N, col(i), VNEW);
    axpy(N, -H(i), col(i), VNEW);
  }
  SNORMW = norm(N, VNEW);
  // The sum equals VNRM only if SNORMW is below roughly 1e-13 of it. The test relies on double
  // rounding, so it must not be simplified algebraically.
  if (VNRM + 0.001 * SNORMW != VNRM) return;
  // VNEW shrank to rounding level: one more pass, keeping only corrections
  // that change the coefficients visibly.
  double SUMDSQ = 0.0;
  for (i64 i = I0; i <= LL; ++i) {
    // The sign is reversed: tem is minus the remaining projection, so subtracting it from H adds
    // the projection there while axpy removes it from VNEW.
    const double tem = -dot(N, col(i), VNEW);
    if (H(i) + 0.001 * tem == H(i)) continue;
    H(i) -= tem;
    axpy(N, tem, col(i), VNEW);
    SUMDSQ += tem * tem;
  }
  if (SUMDSQ == 0.0) return;
  // The removed parts are orthogonal to the rest, so their squares are subtracted: a norm of 5
  // with SUMDSQ = 9 leaves 4. The max keeps rounding from putting a negative number under the
  // root.
  SNORMW = std::sqrt(std::max(0.0, SNORMW * SNORMW - SUMDSQ));
}

void DHEQR(Span1<double> HES, i64 LDHES, i64 LL, Span1<double> Q, i64& INFO) {
  auto H = [&](i64 i, i64 j) -> double& { return HES((j - 1) * LDHES + i); };
  // Earlier rotations applied to the new column.
  for (i64 k = 1; k <= LL - 1; ++k) {
    // Both entries are read before either is written, as each new value needs both old ones.
    // Rotation k has its cosine at Q(2k-1) and its sine at Q(2k).
    const double t1 = H(k, LL), t2 = H(k + 1, LL);
    const double c = Q(2 * k - 1), s = Q(2 * k);
    H(k, LL) = c * t1 - s * t2;
    H(k + 1, LL) = s * t1 + c * t2;
  }
  // New rotation annihilating H(LL+1, LL).
  INFO = 0;
  const double t1 = H(LL, LL), t2 = H(LL + 1, LL);
  double c = 1.0, s = 0.0;
  if (t2 == 0.0) {
    c = 1.0;
    s = 0.0;
  } else if (std::abs(t2) >= std::abs(t1)) {
    // Dividing by the larger entry keeps |t| at most 1, so the square cannot overflow. For t1 = 3
    // and t2 = 4, t = 0.75, s = -0.8 and c = 0.6; the diagonal becomes 1.8 + 3.2 = 5 and the entry
    // below it -2.4 + 2.4 = 0.
    const double t = t1 / t2;
    s = -1.0 / std::sqrt(1.0 + t * t);
    c = -s * t;
  } else {
    const double t = t2 / t1;
    c = 1.0 / std::sqrt(1.0 + t * t);
    s = -c * t;
  }
  Q(2 * LL - 1) = c;
  Q(2 * LL) = s;
  // Only the diagonal is updated. H(LL+1, LL) keeps its old value, which does no harm because
  // DHELS reads the upper triangle alone.
  H(LL, LL) = c * t1 - s * t2;
  if (H(LL, LL) == 0.0) INFO = LL;
}

void DHELS(Span1<const double> HES, i64 LDHES, i64 LL, Span1<const double> Q, Span1<double> B) {
  auto H = [&](i64 i, i64 j) { return HES((j - 1) * LDHES + i); };
  // The rotations must be applied in the order DHEQR made them, since each one works on the entry
  // the previous one changed.
  for (i64 k = 1; k <= LL; ++k) {
    const double c = Q(2 * k - 1), s = Q(2 * k);
    const double t1 = B(k), t2 = B(k + 1);
    B(k) = c * t1 - s * t2;
    B(k + 1) = s * t1 + c * t2;
  }
  // Back substitution with the triangular factor.
  for (i64 k = LL; k >= 1; --k) {
    // The divisor is not zero, because DPIGMR leaves the cycle when DHEQR reports a zero diagonal.
    // Once B(k) is known its column is subtracted from the rows above: with rows (2, 1) and (0, 4)
    // and B = (6, 8), B(2) = 2, then B(1) = (6 - 2) / 2 = 2.
    B(k) /= H(k, k);
    const double t = -B(k);
    for (i64 i = 1; i <= k - 1; ++i) B(i) += t * H(i, k);
  }
}

}  // namespace vk
