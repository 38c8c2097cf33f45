// The preconditioned Krylov solvers on small systems with known solutions,
// their error codes and their work-space layouts.
#include "lineq/krylov.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/one_based.hpp"
#include "lineq/cpr.hpp"

namespace vk {
namespace {

extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv,
                       double* b, const int* ldb, int* info);

enum class Solver { BCG, CGS, GMRES, CGSTB, CPR };
const char* name(Solver s) {
  switch (s) {
    case Solver::BCG:
      return "DSLUBC";
    case Solver::CGS:
      return "DSLUCS";
    case Solver::GMRES:
      return "DSLUGM";
    case Solver::CGSTB:
      return "DLUSTB";
    case Solver::CPR:
      return "DSLCPR";
  }
  return "";
}
const Solver kAll[] = {Solver::BCG, Solver::CGS, Solver::GMRES, Solver::CGSTB};

// The solvers of the interface that solve any system: the four above, and the
// constrained-pressure-residual solver where the build has it.
std::vector<Solver> every_solver() {
  std::vector<Solver> v(std::begin(kAll), std::end(kAll));
  if (cpr_available()) v.push_back(Solver::CPR);
  return v;
}

// A system in coordinate form, listed the way the Jacobian assembly lists it.
struct System {
  i64 n = 0;
  std::vector<vk::SparseIndex> row, col;
  std::vector<double> val;
  void add(i64 i, i64 j, double v) {
    row.push_back(i);
    col.push_back(j);
    val.push_back(v);
  }
  i64 nz() const { return static_cast<i64>(val.size()); }
  std::vector<double> dense() const {
    std::vector<double> d(static_cast<std::size_t>(n * n), 0.0);
    for (std::size_t k = 0; k < val.size(); ++k)
      d[static_cast<std::size_t>((row[k] - 1) + n * (col[k] - 1))] += val[k];
    return d;
  }
  std::vector<double> times(const std::vector<double>& x) const {
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    for (std::size_t k = 0; k < val.size(); ++k)
      y[static_cast<std::size_t>(row[k] - 1)] += val[k] * x[static_cast<std::size_t>(col[k] - 1)];
    return y;
  }
};

std::vector<double> lapack_solve(const System& m, std::vector<double> b) {
  auto d = m.dense();
  const int nn = static_cast<int>(m.n), one = 1;
  int info = 0;
  std::vector<int> ipiv(static_cast<std::size_t>(m.n));
  dgesv_(&nn, &one, d.data(), &nn, ipiv.data(), b.data(), &nn, &info);
  EXPECT_EQ(info, 0);
  return b;
}

double norm(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return std::sqrt(s);
}
double rel_diff(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> d(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) d[i] = x[i] - y[i];
  return norm(d) / norm(y);
}

// Work-space lengths each driver needs for a system (first free position).
struct Need {
  i64 iw, rw;
};
Need need(Solver s, i64 n, i64 nl, i64 nu, i64 k = 30) {
  if (s == Solver::GMRES) return {4 * n + 33 + nl + nu, n * (k + 7) + k * (k + 3) + 2 + nl + nu};
  return {4 * n + 13 + nl + nu, 8 * n + 1 + nl + nu};
}

// Arrays as the linear-equation interface hands them over: the coordinate
// form in arrays with a spare slot, the work spaces, the tolerance variable.
struct Call {
  OneBased<vk::SparseIndex> IRN, ICN, IWORK;
  OneBased<double> CO, B, XSOL, RWORK;
  i64 LENW = 0, LENIW = 0;
  double CLOSUR = 1e-10;
  i64 ITMAX = 200, IT = -1, IERR = -1;
  double ERR = -1.0;
  LineqState lq;
  i64 NEQ = 1;  // element block size, for DSLCPR
  CprState cpr;
  Diagnostics diag;

  Call(const System& m, const std::vector<double>& b, i64 spare_rw = 50000, i64 spare_iw = 50000)
      : IRN(static_cast<std::size_t>(m.nz() + 2)),
        ICN(static_cast<std::size_t>(m.nz() + 2)),
        IWORK(static_cast<std::size_t>(spare_iw)),
        CO(static_cast<std::size_t>(m.nz() + 2)),
        B(static_cast<std::size_t>(m.n + 1)),
        XSOL(static_cast<std::size_t>(m.n + 1)),
        RWORK(static_cast<std::size_t>(spare_rw)),
        LENW(spare_rw),
        LENIW(spare_iw) {
    for (i64 k = 1; k <= m.nz(); ++k) {
      IRN(k) = m.row[static_cast<std::size_t>(k - 1)];
      ICN(k) = m.col[static_cast<std::size_t>(k - 1)];
      CO(k) = m.val[static_cast<std::size_t>(k - 1)];
    }
    for (i64 i = 1; i <= m.n; ++i) B(i) = b[static_cast<std::size_t>(i - 1)];
  }
  void solve(Solver s, i64 n, i64 nz, i64 k = 30) {
    switch (s) {
      case Solver::BCG:
        DSLUBC(lq, n, B, XSOL, nz, IRN, ICN, CO, CLOSUR, ITMAX, IT, ERR, IERR, nullptr, RWORK, LENW,
               IWORK, LENIW);
        break;
      case Solver::CGS:
        DSLUCS(lq, n, B, XSOL, nz, IRN, ICN, CO, CLOSUR, ITMAX, IT, ERR, IERR, nullptr, RWORK, LENW,
               IWORK, LENIW);
        break;
      case Solver::GMRES:
        DSLUGM(n, B, XSOL, nz, IRN, ICN, CO, k, CLOSUR, ITMAX, IT, ERR, IERR, nullptr, RWORK, LENW,
               IWORK, LENIW);
        break;
      case Solver::CGSTB:
        DLUSTB(n, B, XSOL, nz, IRN, ICN, CO, CLOSUR, ITMAX, IT, ERR, IERR, nullptr, RWORK, LENW,
               IWORK, LENIW);
        break;
      case Solver::CPR:
        DSLCPR(cpr, diag, n, NEQ, B, XSOL, nz, IRN, ICN, CO, CLOSUR, ITMAX, IT, ERR, IERR);
        break;
    }
  }
  std::vector<double> x(i64 n) const {
    std::vector<double> v;
    for (i64 i = 1; i <= n; ++i) v.push_back(XSOL(i));
    return v;
  }
};

// ------------------------------------------------------------ the systems

// Convection-diffusion on an nx×ny grid, five-point stencil with upwinded
// convection: non-symmetric, diagonally dominant.
System convection_diffusion(i64 nx, i64 ny, double c) {
  System m;
  m.n = nx * ny;
  auto id = [&](i64 i, i64 j) { return (j - 1) * nx + i; };
  for (i64 j = 1; j <= ny; ++j)
    for (i64 i = 1; i <= nx; ++i) {
      const i64 p = id(i, j);
      m.add(p, p, 4.0 + c);
      if (i > 1) m.add(p, id(i - 1, j), -1.0 - c);
      if (i < nx) m.add(p, id(i + 1, j), -1.0);
      if (j > 1) m.add(p, id(i, j - 1), -1.0);
      if (j < ny) m.add(p, id(i, j + 1), -1.0);
    }
  return m;
}

// A Jacobian of the simulator's shape: NEQ = 3 equations per element, a
// chain of elements with one cross connection; the diagonal blocks first,
// element by element, then both off-diagonal blocks of every connection.
// The blocks are full and non-symmetric and the energy rows are scaled by
// 1e4, so the rows are far from diagonally dominant.
System element_blocks(i64 nel, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const i64 neq = 3;
  System m;
  m.n = nel * neq;
  auto scale = [](i64 eq) { return eq == 3 ? 1e4 : 1.0; };
  for (i64 e = 1; e <= nel; ++e)
    for (i64 i = 1; i <= neq; ++i)
      for (i64 j = 1; j <= neq; ++j)
        m.add((e - 1) * neq + i, (e - 1) * neq + j, scale(i) * ((i == j ? 2.5 : 0.0) + u(gen)));
  std::vector<std::pair<i64, i64>> conn;
  for (i64 e = 1; e < nel; ++e) conn.emplace_back(e, e + 1);
  conn.emplace_back(1, nel / 2 + 1);
  for (auto [e1, e2] : conn)
    for (auto [r, c] : {std::pair{e1, e2}, std::pair{e2, e1}})
      for (i64 i = 1; i <= neq; ++i)
        for (i64 j = 1; j <= neq; ++j)
          m.add((r - 1) * neq + i, (c - 1) * neq + j, scale(i) * 0.4 * u(gen));
  return m;
}

std::vector<double> known_solution(i64 n) {
  std::vector<double> x;
  for (i64 i = 1; i <= n; ++i) x.push_back(std::sin(0.7 * static_cast<double>(i)) + 0.1 * i);
  return x;
}

struct Case {
  const char* label;
  System m;
  i64 neq = 1;  // equations per element
};

std::vector<Case> cases() {
  System one;
  one.n = 1;
  one.add(1, 1, -4.0);
  return {{"convection-diffusion", convection_diffusion(7, 6, 2.0)},
          {"element blocks", element_blocks(9, 4), 3},
          {"one by one", one}};
}

// ------------------------------------------------------------ solutions

TEST(KrylovSolvers, SolveSmallSystemsLikeTheDenseDirectSolve) {
  for (const auto& c : cases()) {
    const auto xs = known_solution(c.m.n);
    const auto b = c.m.times(xs);
    const auto ref = lapack_solve(c.m, b);
    for (Solver s : every_solver()) {
      SCOPED_TRACE(std::string(c.label) + " " + name(s));
      Call r(c.m, b);
      r.NEQ = c.neq;
      r.solve(s, c.m.n, c.m.nz());
      EXPECT_EQ(r.IERR, 0);
      EXPECT_GE(r.IT, 1);
      EXPECT_LE(r.ERR, 1e-10);
      EXPECT_EQ(r.CLOSUR, 1e-10);
      const auto x = r.x(c.m.n);
      EXPECT_LT(rel_diff(x, ref), 1e-7);
      // The true residual stands behind the estimate.
      auto res = c.m.times(x);
      for (i64 i = 0; i < c.m.n; ++i) res[i] -= b[i];
      EXPECT_LT(norm(res) / norm(b), 1e-8);
      // The right-hand side is left as it was.
      for (i64 i = 1; i <= c.m.n; ++i) EXPECT_EQ(r.B(i), b[i - 1]);
    }
  }
}

TEST(KrylovSolvers, SolvedRightHandSideReturnsAtIterationZero) {
  const auto m = element_blocks(5, 8);
  for (Solver s : every_solver()) {
    SCOPED_TRACE(name(s));
    Call r(m, std::vector<double>(m.n, 0.0));
    r.NEQ = 3;
    r.solve(s, m.n, m.nz());
    EXPECT_EQ(r.IERR, 0);
    EXPECT_EQ(r.IT, 0);
    EXPECT_EQ(r.ERR, 0.0);
    for (i64 i = 1; i <= m.n; ++i) EXPECT_EQ(r.XSOL(i), 0.0);
  }
}

TEST(KrylovSolvers, ArraysAlreadyInColumnFormSolveAgain) {
  // The interface converts once per Newton iteration; a matrix still in column
  // form gives the same solution.
  const auto m = convection_diffusion(5, 5, 1.0);
  const auto b = m.times(known_solution(m.n));
  Call r(m, b);
  r.solve(Solver::CGS, m.n, m.nz());
  ASSERT_EQ(r.IERR, 0);
  const auto x1 = r.x(m.n);
  for (i64 i = 1; i <= m.n; ++i) r.XSOL(i) = 0.0;
  r.solve(Solver::CGS, m.n, m.nz());
  EXPECT_EQ(r.IERR, 0);
  EXPECT_EQ(r.x(m.n), x1);
}

// ------------------------------------------------------------ error codes

TEST(KrylovSolvers, EmptyOrMalformedSystemsGiveCodeThree) {
  const auto m = convection_diffusion(3, 3, 1.0);
  const auto b = m.times(known_solution(m.n));
  for (Solver s : kAll) {
    SCOPED_TRACE(name(s));
    for (auto [n, nz] : {std::pair<i64, i64>{0, m.nz()}, {m.n, 0}}) {
      Call r(m, b);
      r.solve(s, n, nz);
      EXPECT_EQ(r.IERR, 3);
    }
    System no_diag = m;
    no_diag.row[3] = 1;  // entry (2,2) moved to (1,2): column 2 lacks its diagonal
    Call r(no_diag, b);
    r.solve(s, m.n, m.nz());
    EXPECT_EQ(r.IERR, 3);
  }
  Call r(m, b);
  r.solve(Solver::GMRES, m.n, m.nz(), 1);  // Krylov dimension 1
  EXPECT_EQ(r.IERR, 3);
}

TEST(KrylovSolvers, WorkSpaceOnePositionShortGivesCodeOne) {
  const auto m = element_blocks(4, 2);
  const auto b = m.times(known_solution(m.n));
  i64 nl = 0, nu = 0;
  for (i64 k = 0; k < m.nz(); ++k) {
    nl += m.row[k] > m.col[k];
    nu += m.row[k] < m.col[k];
  }
  for (Solver s : kAll) {
    SCOPED_TRACE(name(s));
    const Need nd = need(s, m.n, nl, nu);
    for (int shortfall : {0, 1, 2}) {
      // shortfall 0: exactly the first free positions; 1: integers one short;
      // 2: reals one short.
      Call r(m, b, nd.rw - (shortfall == 2), nd.iw - (shortfall == 1));
      r.solve(s, m.n, m.nz());
      if (shortfall == 0) {
        EXPECT_EQ(r.IERR, 0);
        EXPECT_EQ(r.IWORK(9), nd.iw);
        EXPECT_EQ(r.IWORK(10), nd.rw);
      } else {
        EXPECT_EQ(r.IERR, 1);
        EXPECT_EQ(r.IT, 0);
        EXPECT_EQ(r.ERR, 1.79769313486231E+308);
      }
    }
  }
}

TEST(KrylovSolvers, FactorDescriptorFollowsTheSegmentLayout) {
  const auto m = element_blocks(4, 3);
  const auto b = m.times(known_solution(m.n));
  const i64 n = m.n;
  i64 nl = 0, nu = 0;
  for (i64 k = 0; k < m.nz(); ++k) {
    nl += m.row[k] > m.col[k];
    nu += m.row[k] < m.col[k];
  }
  for (Solver s : kAll) {
    SCOPED_TRACE(name(s));
    Call r(m, b);
    r.solve(s, n, m.nz());
    const i64 base = s == Solver::GMRES ? 31 : 11;
    const std::vector<i64> expect{base, base + n + 1, base + n + 1 + nl, base + n + 1 + nl + nu,
                                  1,    1 + nl,       1 + nl + n};
    for (i64 k = 1; k <= 7; ++k) EXPECT_EQ(r.IWORK(k), expect[k - 1]) << k;
    if (s == Solver::GMRES) {
      // Control words: K, κ, no scaling, left preconditioning, restarts.
      EXPECT_EQ(r.IWORK(11), 30);
      EXPECT_EQ(r.IWORK(12), 30);
      EXPECT_EQ(r.IWORK(13), 0);
      EXPECT_EQ(r.IWORK(14), -1);
      EXPECT_EQ(r.IWORK(15), r.ITMAX / 30);
      // With N < 30 the Krylov dimension is N: the required area shrinks.
      EXPECT_EQ(r.IWORK(16), 1 + n * (n + 6) + n * (n + 3));
    }
  }
}

TEST(KrylovSolvers, NegativeToleranceIsRaisedOnceWithCodeFour) {
  const auto m = convection_diffusion(6, 6, 1.0);
  const auto b = m.times(known_solution(m.n));
  for (Solver s : {Solver::BCG, Solver::CGS, Solver::CGSTB}) {
    SCOPED_TRACE(name(s));
    Call r(m, b);
    r.CLOSUR = -1e-8;
    r.solve(s, m.n, m.nz());
    EXPECT_EQ(r.IERR, 4);  // converged, but reported with the raised tolerance
    EXPECT_EQ(r.CLOSUR, kTolMin);
    EXPECT_LE(r.ERR, kTolMin);
    Call again(m, b);
    again.CLOSUR = r.CLOSUR;
    again.solve(s, m.n, m.nz());
    EXPECT_EQ(again.IERR, 0);
  }
  // GMRES keeps a negative tolerance, which no estimate can meet.
  Call r(m, b);
  r.CLOSUR = -1e-8;
  r.solve(Solver::GMRES, m.n, m.nz());
  EXPECT_TRUE(r.IERR == 1 || r.IERR == 2) << r.IERR;
  EXPECT_EQ(r.CLOSUR, -1e-8);
  EXPECT_LT(rel_diff(r.x(m.n), lapack_solve(m, b)), 1e-10);
}

TEST(KrylovSolvers, IterationLimitGivesCodeTwoAndOneMoreThanTheLimit) {
  const auto m = convection_diffusion(12, 12, 3.0);
  const auto b = m.times(known_solution(m.n));
  for (Solver s : {Solver::BCG, Solver::CGS, Solver::CGSTB}) {
    SCOPED_TRACE(name(s));
    Call r(m, b);
    r.ITMAX = 2;
    r.solve(s, m.n, m.nz());
    EXPECT_EQ(r.IERR, 2);
    EXPECT_EQ(r.IT, 3);
    EXPECT_GT(r.ERR, r.CLOSUR);
  }
}

TEST(KrylovSolvers, ZeroPivotEndsByTheIterationLimit) {
  // A zero on the diagonal that no elimination reaches: D⁻¹ is infinite, the
  // iterates turn non-finite and no estimate ever passes the test.
  System m = convection_diffusion(3, 3, 1.0);
  for (std::size_t k = 0; k < m.val.size(); ++k)
    if (m.row[k] == 1 && m.col[k] == 1) m.val[k] = 0.0;
  const auto b = m.times(known_solution(m.n));
  for (Solver s : {Solver::CGS, Solver::CGSTB}) {
    SCOPED_TRACE(name(s));
    Call r(m, b);
    r.ITMAX = 20;
    r.solve(s, m.n, m.nz());
    EXPECT_EQ(r.IERR, 2);
    EXPECT_EQ(r.IT, 21);
  }
}

// ------------------------------------------------------------ the pressure-aware solver

// One solver state serves a run: systems with new values on the same pattern (kept between
// calls), then a system of another pattern and block size, each solved like the dense solve, with
// the coordinate arrays left as they were.
TEST(CprSolver, KeptPatternAndNewPatternBothSolve) {
  if (!cpr_available()) GTEST_SKIP() << "built without PETSc";
  CprState cpr;
  Diagnostics diag;
  const std::pair<System, i64> seq[] = {{element_blocks(12, 1), 3},
                                        {element_blocks(12, 2), 3},
                                        {convection_diffusion(6, 5, 1.0), 1},
                                        {element_blocks(12, 3), 3}};
  for (const auto& [m, neq] : seq) {
    SCOPED_TRACE(testing::Message() << "n " << m.n << " seed system");
    const auto b = m.times(known_solution(m.n));
    Call r(m, b);
    DSLCPR(cpr, diag, m.n, neq, r.B, r.XSOL, m.nz(), r.IRN, r.ICN, r.CO, r.CLOSUR, r.ITMAX, r.IT,
           r.ERR, r.IERR);
    EXPECT_EQ(r.IERR, 0);
    EXPECT_LE(r.ERR, 1e-10);
    EXPECT_LT(rel_diff(r.x(m.n), lapack_solve(m, b)), 1e-7);
    for (i64 k = 1; k <= m.nz(); ++k) {
      ASSERT_EQ(r.IRN(k), m.row[k - 1]);
      ASSERT_EQ(r.ICN(k), m.col[k - 1]);
      ASSERT_EQ(r.CO(k), m.val[k - 1]);
    }
  }
  EXPECT_EQ(cpr.solutions, 4);
  EXPECT_GT(cpr.iterations, 4);
  EXPECT_EQ(diag.warnings, 0);
}

// Error codes: 3 for systems that are not whole element blocks, 2 at the iteration limit with
// the iterate so far, 4 for a tolerance raised to the smallest accepted one.
TEST(CprSolver, ErrorCodes) {
  if (!cpr_available()) GTEST_SKIP() << "built without PETSc";
  const auto m = element_blocks(6, 5);
  const auto b = m.times(known_solution(m.n));
  struct Bad {
    const char* what;
    i64 n, neq, nz;
    i64 bad_row;
  };
  for (const Bad& c :
       {Bad{"no equations", 0, 3, m.nz(), 0}, Bad{"no entries", m.n, 3, 0, 0},
        Bad{"partial blocks", m.n, 4, m.nz(), 0}, Bad{"row beyond N", m.n, 3, m.nz(), m.n + 1}}) {
    SCOPED_TRACE(c.what);
    Call r(m, b);
    r.cpr = CprState{};
    if (c.bad_row > 0) r.IRN(2) = c.bad_row;
    r.NEQ = c.neq;
    r.solve(Solver::CPR, c.n, c.nz);
    EXPECT_EQ(r.IERR, 3);
    EXPECT_EQ(r.IT, 0);
  }
  const auto hard = convection_diffusion(30, 30, 3.0);
  const auto bh = hard.times(known_solution(hard.n));
  Call lim(hard, bh);
  lim.ITMAX = 1;
  lim.solve(Solver::CPR, hard.n, hard.nz());
  EXPECT_EQ(lim.IERR, 2);
  EXPECT_EQ(lim.IT, 1);
  EXPECT_GT(lim.ERR, lim.CLOSUR);
  EXPECT_LT(lim.ERR, 1.0);  // one iteration did reduce the residual
  // A non-finite entry ends with code 6; the next system of the run is solved again.
  Call nan(m, b);
  nan.NEQ = 3;
  nan.CO(5) = std::numeric_limits<double>::quiet_NaN();
  nan.solve(Solver::CPR, m.n, m.nz());
  EXPECT_EQ(nan.IERR, 6);
  Call after(m, b);
  after.NEQ = 3;
  after.cpr = std::move(nan.cpr);
  after.solve(Solver::CPR, m.n, m.nz());
  EXPECT_EQ(after.IERR, 0);
  EXPECT_LT(rel_diff(after.x(m.n), lapack_solve(m, b)), 1e-7);
  Call neg(m, b);
  neg.NEQ = 3;
  neg.CLOSUR = -1e-8;
  neg.solve(Solver::CPR, m.n, m.nz());
  EXPECT_EQ(neg.IERR, 4);
  EXPECT_EQ(neg.CLOSUR, kTolMin);
  EXPECT_LT(rel_diff(neg.x(m.n), lapack_solve(m, b)), 1e-10);
}

// ------------------------------------------------------------ breakdowns
// Hand-made operators give exact zeros of the inner products: the matrix is
// held dense (column-major) in the value array, the preconditioner is the
// identity.

void dense_mv(i64 n, Span1<const double> x, Span1<double> y, i64, Span1<const vk::SparseIndex>,
              Span1<const vk::SparseIndex>, Span1<const double> a, i64, const KernelPlan*) {
  for (i64 i = 1; i <= n; ++i) {
    double s = 0;
    for (i64 j = 1; j <= n; ++j) s += a((j - 1) * n + i) * x(j);
    y(i) = s;
  }
}
void dense_mtv(i64 n, Span1<const double> x, Span1<double> y, i64, Span1<const vk::SparseIndex>,
               Span1<const vk::SparseIndex>, Span1<const double> a, i64, const KernelPlan*) {
  for (i64 i = 1; i <= n; ++i) {
    double s = 0;
    for (i64 j = 1; j <= n; ++j) s += a((i - 1) * n + j) * x(j);
    y(i) = s;
  }
}
void identity(i64 n, Span1<const double> x, Span1<double> y, i64, Span1<const vk::SparseIndex>,
              Span1<const vk::SparseIndex>, Span1<const double>, i64, Span1<const double>,
              Span1<const vk::SparseIndex>, const KernelPlan*) {
  for (i64 i = 1; i <= n; ++i) y(i) = x(i);
}

struct Breakdown {
  std::vector<double> a, b;  // column-major matrix, right-hand side
  i64 n() const { return static_cast<i64>(b.size()); }
};

struct Iterate {
  i64 ITER = -1, IERR = -1, ITOL = 0;
  double ERR = -1, TOL = 1e-10;
  std::vector<double> x;
  LineSink* trace = nullptr;
};

Iterate iterate(Solver s, const Breakdown& c, LineqState& lq, LineSink* trace = nullptr) {
  const i64 n = c.n();
  Iterate it;
  it.x.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double> v(static_cast<std::size_t>(7 * n), 0.0);
  const Span1<double> w(v);
  auto vec = [&](i64 k) { return w.from(k * n + 1, n); };
  const std::vector<vk::SparseIndex> none(1, 0);
  const std::vector<double> rw(1, 0.0);
  switch (s) {
    case Solver::CGS:
      DCGS(lq, n, c.b, it.x, n * n, none, none, c.a, 0, dense_mv, identity, 2, it.TOL, 50, it.ITER,
           it.ERR, it.IERR, trace, vec(0), vec(1), vec(2), vec(3), vec(4), vec(5), vec(6), rw,
           none);
      break;
    case Solver::BCG:
      DBCG(lq, n, c.b, it.x, n * n, none, none, c.a, 0, dense_mv, dense_mtv, identity, identity, 1,
           it.TOL, 50, it.ITER, it.ERR, it.IERR, trace, vec(0), vec(1), vec(2), vec(3), vec(4),
           vec(5), vec(6), rw, none);
      break;
    case Solver::CGSTB:
      DCGSTB(n, c.b, it.x, n * n, none, none, c.a, 0, dense_mv, identity, it.ITOL, it.TOL, 50,
             it.ITER, it.ERR, it.IERR, trace, vec(0), vec(1), vec(2), vec(3), vec(4), vec(5),
             vec(6), rw, none);
      break;
    case Solver::GMRES:
    case Solver::CPR:
      break;
  }
  return it;
}

TEST(KrylovBreakdown, SkewMatrixStopsWithCodeSix) {
  // r·(A·r) = 0 for a rotation: σ vanishes in the first step.
  const Breakdown rot{{0.0, -1.0, 1.0, 0.0}, {1.0, 2.0}};
  LineqState lq;
  for (Solver s : {Solver::CGS, Solver::BCG, Solver::CGSTB}) {
    SCOPED_TRACE(name(s));
    const Iterate it = iterate(s, rot, lq);
    EXPECT_EQ(it.IERR, 6);
    EXPECT_EQ(it.ITER, 1);
  }
}

TEST(KrylovBreakdown, VanishingRhoStopsCgsAndBicgstabWithCodeFive) {
  // For this matrix and b = e1 the inner product r̃·r of the second step is
  // exactly zero, so the third step finds the previous ρ below φ.
  const Breakdown c{{2, 1, 2, 2, 2, 0, -1, 0, 1}, {1, 0, 0}};
  LineqState lq;
  for (Solver s : {Solver::CGS, Solver::CGSTB}) {
    SCOPED_TRACE(name(s));
    const Iterate it = iterate(s, c, lq);
    EXPECT_EQ(it.IERR, 5);
    EXPECT_EQ(it.ITER, 3);
  }
}

TEST(KrylovBreakdown, BicgstabEndsWithCodeSixWhenOmegaVanishes) {
  // A = [[2,1],[1,0]], b = e1, identity preconditioner: the half step leaves
  // s = (0,-1/2) and t = A·s = (-1/2,0), so t·s = 0 and ω would be 0.
  const Breakdown c{{2.0, 1.0, 1.0, 0.0}, {1.0, 0.0}};
  LineqState lq;
  const Iterate it = iterate(Solver::CGSTB, c, lq);
  EXPECT_EQ(it.IERR, 6);
  EXPECT_EQ(it.ITER, 1);
  EXPECT_EQ(it.ERR, 0.5);                            // |s| / |b| of the half step
  EXPECT_EQ(it.x, (std::vector<double>{0.5, 0.0}));  // x after the half step
}

// ------------------------------------------------------------ Bi-CGSTAB

TEST(Bicgstab, HalfStepEndsTheIterationAndTracesIt) {
  // With a diagonal matrix the preconditioner is exact: the half step of the
  // first iteration leaves s = 0 exactly.
  System m;
  m.n = 2;
  m.add(1, 1, 2.0);
  m.add(2, 2, 4.0);
  StringSink trace;
  Call r(m, {2.0, 4.0});
  DLUSTB(2, r.B, r.XSOL, 2, r.IRN, r.ICN, r.CO, r.CLOSUR, r.ITMAX, r.IT, r.ERR, r.IERR, &trace,
         r.RWORK, r.LENW, r.IWORK, r.LENIW);
  EXPECT_EQ(r.IERR, 0);
  EXPECT_EQ(r.IT, 1);
  EXPECT_EQ(r.XSOL(1), 1.0);
  EXPECT_EQ(r.XSOL(2), 1.0);
  // ω of the trace is still the start value 1: no stabilising step was made.
  ASSERT_EQ(trace.lines.size(), 4u);
  EXPECT_EQ(trace.lines[0],
            " PRECONDITIONED BICONJUGATE GRADIENT STABILIZED FOR N, ITOL =     2    2");
  EXPECT_EQ(trace.lines[1],
            " ITER   ERROR ESTIMATE            ALPHA             BETA             OMEGA");
  EXPECT_EQ(trace.lines[2],
            "    0    1.0000000E+00    1.0000000E+00    0.0000000E+00    1.0000000E+00");
  EXPECT_EQ(trace.lines[3],
            "    1    0.0000000E+00    1.0000000E+00    2.0000000E+01    1.0000000E+00");
}

TEST(Bicgstab, NonZeroInitialGuessWithSmallResidualReturnsAtOnce) {
  const auto m = convection_diffusion(4, 4, 1.0);
  const auto xs = known_solution(m.n);
  const auto b = m.times(xs);
  Call r(m, b);
  for (i64 i = 1; i <= m.n; ++i) r.XSOL(i) = xs[i - 1];
  r.solve(Solver::CGSTB, m.n, m.nz());
  EXPECT_EQ(r.IERR, 0);
  EXPECT_EQ(r.IT, 0);
  EXPECT_LE(r.ERR, 1e-12);
  EXPECT_EQ(r.x(m.n), xs);
}

// ------------------------------------------------------------ traces

TEST(KrylovTrace, CgsTracePrintsTheCoefficientsOfThePreviousCall) {
  const auto m = convection_diffusion(4, 4, 1.0);
  const auto b = m.times(known_solution(m.n));
  LineqState lq;
  StringSink first, second;
  for (StringSink* t : {&first, &second}) {
    Call r(m, b);
    DSLUCS(lq, m.n, r.B, r.XSOL, m.nz(), r.IRN, r.ICN, r.CO, r.CLOSUR, r.ITMAX, r.IT, r.ERR, r.IERR,
           t, r.RWORK, r.LENW, r.IWORK, r.LENIW);
    ASSERT_EQ(r.IERR, 0);
    ASSERT_EQ(t->lines.size(), static_cast<std::size_t>(r.IT + 3));
  }
  EXPECT_EQ(first.lines[0],
            " PRECONDITIONED BICONJUGATE GRADIENT SQUARED FOR N, ITOL =    16    2");
  EXPECT_EQ(first.lines[1], " ITER   ERROR ESTIMATE            ALPHA             BETA");
  EXPECT_EQ(first.lines[2], "    0    0.1000000E+01    0.0000000E+00    0.0000000E+00");
  // Iteration 0 of the second call repeats α and β of the last line of the first.
  EXPECT_EQ(second.lines[2].substr(22), first.lines.back().substr(22));
  EXPECT_EQ(second.lines[2].substr(0, 22), first.lines[2].substr(0, 22));
}

TEST(KrylovTrace, GmresAndBcgHeaders) {
  const auto m = convection_diffusion(3, 3, 1.0);
  const auto b = m.times(known_solution(m.n));
  LineqState lq;
  StringSink tg, tb;
  Call g(m, b), c(m, b);
  DSLUGM(m.n, g.B, g.XSOL, m.nz(), g.IRN, g.ICN, g.CO, 30, g.CLOSUR, g.ITMAX, g.IT, g.ERR, g.IERR,
         &tg, g.RWORK, g.LENW, g.IWORK, g.LENIW);
  DSLUBC(lq, m.n, c.B, c.XSOL, m.nz(), c.IRN, c.ICN, c.CO, c.CLOSUR, c.ITMAX, c.IT, c.ERR, c.IERR,
         &tb, c.RWORK, c.LENW, c.IWORK, c.LENIW);
  ASSERT_GE(tg.lines.size(), 3u);
  // N, ITOL, m, κ fill the fields in this order.
  EXPECT_EQ(tg.lines[0], " GENERALIZED MINIMUM RESIDUAL(  9  0) FOR N, ITOL =     9    9");
  EXPECT_EQ(tg.lines[1], " ITER   NATRAL ERR EST   ERROR ESTIMATE");
  EXPECT_EQ(tg.lines[2], "    0    0.1000000E+01    0.1000000E+01");
  EXPECT_EQ(tg.lines.size(), static_cast<std::size_t>(g.IT + 3));
  ASSERT_GE(tb.lines.size(), 3u);
  EXPECT_EQ(tb.lines[0], " PRECONDITIONED BICONJUGATE GRADIENT FOR N, ITOL =     9    1");
  EXPECT_EQ(tb.lines.size(), static_cast<std::size_t>(c.IT + 3));
}

// ------------------------------------------------------------ GMRES

// Restarted GMRES called directly with chosen control words on a column-form
// matrix, without preconditioning.
struct Gmres {
  i64 ITER = -1, IERR = -1, ITOL = 0;
  double ERR = -1, TOL = 1e-10;
  std::vector<double> x;
  std::vector<vk::SparseIndex> igwk = std::vector<vk::SparseIndex>(20, 0);
  std::vector<double> rgwk;
};

Gmres gmres(const System& m, const std::vector<double>& b, i64 maxl, i64 nrmax, i64 lrgw = 100000,
            i64 itol = 0) {
  std::vector<vk::SparseIndex> ia = m.row, ja = m.col;
  std::vector<double> a = m.val;
  ia.resize(ia.size() + 2);
  ja.resize(ja.size() + 2);
  a.resize(a.size() + 2);
  EXPECT_TRUE(DS2Y(m.n, m.nz(), ia, ja, a, 0));
  Gmres g;
  g.ITOL = itol;
  g.x.assign(static_cast<std::size_t>(m.n), 0.0);
  g.rgwk.assign(static_cast<std::size_t>(std::max<i64>(lrgw, 1)), 0.0);
  g.igwk[0] = maxl;
  g.igwk[1] = maxl;
  g.igwk[3] = -1;
  g.igwk[4] = nrmax;
  const std::vector<double> rw(1, 0.0);
  const std::vector<vk::SparseIndex> iw(1, 0);
  DGMRES(m.n, b, g.x, m.nz(), ia, ja, a, 0, DSMV, identity, g.ITOL, g.TOL, 100, g.ITER, g.ERR,
         g.IERR, nullptr, g.rgwk, lrgw, g.igwk, 20, rw, iw);
  return g;
}

TEST(Gmres, RestartsCarryTheResidualToConvergence) {
  const auto m = convection_diffusion(7, 6, 2.0);
  const auto b = m.times(known_solution(m.n));
  const auto ref = lapack_solve(m, b);
  const Gmres g = gmres(m, b, 4, 200);
  EXPECT_EQ(g.IERR, 0);
  EXPECT_GT(g.ITER, 4);  // more than one cycle
  EXPECT_LT(rel_diff(g.x, ref), 1e-8);
  EXPECT_EQ(g.igwk[5], 1 + m.n * (4 + 6) + 4 * (4 + 3));  // required area
  // Preconditioner solves: |M⁻¹b|, the first residual, one per step.
  EXPECT_EQ(g.igwk[6], 2 + g.ITER);
  EXPECT_LE(g.rgwk[0] / norm(b), 1e-10);  // last residual estimate
}

TEST(Gmres, ExhaustedRestartsGiveCodeOne) {
  const auto m = convection_diffusion(7, 6, 2.0);
  const auto b = m.times(known_solution(m.n));
  // -1: no restart at all; 2: two restarts, three cycles of m steps.
  for (auto [nrmax, cycles] : {std::pair<i64, i64>{-1, 1}, {2, 3}}) {
    const Gmres g = gmres(m, b, 3, nrmax);
    EXPECT_EQ(g.IERR, 1);
    EXPECT_EQ(g.ITER, 3 * cycles);
    EXPECT_EQ(g.igwk[6], 2 + 3 * cycles);
    // The iterate of the cycles done is kept, and better than the start.
    auto res = m.times(g.x);
    for (i64 i = 0; i < m.n; ++i) res[i] -= b[i];
    EXPECT_LT(norm(res), norm(b));
  }
}

TEST(Gmres, ShortWorkAreaAndInconsistentToleranceType) {
  const auto m = convection_diffusion(3, 3, 1.0);
  const auto b = m.times(known_solution(m.n));
  const i64 need = 1 + m.n * (5 + 6) + 5 * (5 + 3);
  const Gmres fits = gmres(m, b, 5, 10, need);
  EXPECT_EQ(fits.IERR, 0);
  const Gmres short_area = gmres(m, b, 5, 10, need - 1);
  EXPECT_EQ(short_area.IERR, -1);
  EXPECT_EQ(short_area.ERR, short_area.TOL);
  EXPECT_EQ(short_area.igwk[5], need);
  const Gmres bad_itol = gmres(m, b, 5, 10, need, 1);
  EXPECT_EQ(bad_itol.IERR, -2);
  EXPECT_EQ(bad_itol.ERR, bad_itol.TOL);
}

TEST(Gmres, MoreIterationsThanTheLimitAreReportedAsCodeTwo) {
  // k_max = 20 with K = 30: no restart is asked for, so ten are allowed, and
  // a solution that takes more than 20 iterations is still flagged.
  const auto m = convection_diffusion(30, 30, 0.5);
  const auto b = m.times(known_solution(m.n));
  Call r(m, b, 200000, 100000);
  r.ITMAX = 20;
  r.CLOSUR = 1e-12;
  r.solve(Solver::GMRES, m.n, m.nz());
  ASSERT_GT(r.IT, 20);
  EXPECT_EQ(r.IERR, 2);
  EXPECT_LE(r.ERR, 1e-12);
  EXPECT_LT(rel_diff(r.x(m.n), lapack_solve(m, b)), 1e-8);
}

}  // namespace
}  // namespace vk
