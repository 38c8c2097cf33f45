// The iterative solvers and the preprocessing on Newton systems taken from real simulations: a
// vertical section with a NAPL lens flooded with steam (three phases, non-isothermal) and a
// water-air section with hot water injected at its base (two phases, non-isothermal). Each
// system is solved by the banded direct solver for reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "eos/eos.hpp"
#include "exec/main.hpp"
#include "flow/multi.hpp"
#include "lineq/cpr.hpp"
#include "lineq/krylov.hpp"
#include "lineq/lineq.hpp"
#include "lineq/luband.hpp"
#include "lineq/preprocess.hpp"
#include "state/state.hpp"
#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"
#include "support/section_deck.hpp"
#include "support/sim_run.hpp"

namespace {

using i64 = std::int64_t;
using vktest::cell;
using vktest::Deck;
using vktest::fld;
using vktest::ival;
using vktest::left;
using vktest::num;

// A deck run in-process in a scratch directory; the state is kept.
struct SimRun : vktest::InProcessRun {
  explicit SimRun(const Deck& d) : InProcessRun(d, true, {}, "realjac") {}
};

// ELEME and CONNE of a vertical NX x NZ section (cells DX wide, DZ high, 1 m deep) numbered layer
// by layer from the top, with an inactive boundary element joined to the right-hand column.
void section_mesh(Deck& d, int nx, int nz, double dx, double dz,
                  const std::vector<std::string>& mat) {
  d.add("ELEME");
  for (int k = 1; k <= nz; ++k)
    for (int i = 1; i <= nx; ++i)
      d.add(cell(i, k) + fld("", 10) +
            left(mat[static_cast<std::size_t>((k - 1) * nx + i - 1)], 5) + num(dx * dz) +
            fld("", 20) + num((i - 0.5) * dx) + fld("", 10) + num(-(k - 0.5) * dz));
  d.add("BND 1" + fld("", 10) + "SAND " + num(0.0) + fld("", 20) + num(nx * dx) + fld("", 10) +
        num(-0.5 * nz * dz));
  d.add("");
  d.add("CONNE");
  const auto conne = [&](const std::string& a, const std::string& b, int isot, double d1, double d2,
                         double area, double beta) {
    d.add(a + b + fld("", 15) + ival(isot, 5) + num(d1) + num(d2) + num(area) + num(beta));
  };
  for (int k = 1; k <= nz; ++k)
    for (int i = 1; i <= nx; ++i) {
      if (i < nx) conne(cell(i, k), cell(i + 1, k), 1, dx / 2, dx / 2, dz, 0.0);
      if (k < nz) conne(cell(i, k), cell(i, k + 1), 3, dz / 2, dz / 2, dx, 1.0);
    }
  for (int k = 1; k <= nz; ++k) conne(cell(nx, k), "BND 1", 1, dx / 2, 1e-3, dz, 0.0);
  d.add("");
}

// Relative permeability and capillary pressure records of a domain (Stone, Parker).
void curves(Deck& d) {
  d.add(num(0) + num(0) + num(2.5));
  d.add(ival(6, 5) + fld("", 5) + num(0.15) + num(0.05) + num(0.01) + num(3.0));
  d.add(ival(9, 5) + fld("", 5) + num(0.0));
}

// Steam injected at the bottom of a section holding a NAPL lens in gas and water, solved by the
// banded direct solver.
Deck three_phase_deck(int nx, int nz, int steps) {
  Deck d = vktest::steam_flood(nx, nz, steps, 6);
  Deck solvr("");
  solvr.solver_direct();
  d.lines.insert(std::find(d.lines.begin(), d.lines.end(), "ELEME"), solvr.lines.begin() + 1,
                 solvr.lines.end());
  return d;
}

// Hot water injected at the bottom of a section of water and air.
Deck two_phase_deck(int nx, int nz, int steps) {
  Deck d("HOT WATER UNDER A WATER-AIR SECTION");
  d.add("START").multi(2, 3).add("ROCKS");
  d.add("SAND " + ival(2, 5) + num(2650.0) + num(0.35) + num(1e-12) + num(1e-12) + num(1e-12) +
        num(2.5) + num(1000.0));
  curves(d);
  d.add("");
  std::string mop(24, '0');
  mop[15] = '4';
  mop[20] = '6';
  d.param(8, 1, steps, 1000, mop, 0.0, 0.0, 100.0, 0.0, 9.81, {1.0e5, 0.7, 15.0}, 1e-5);
  d.solver_direct();
  section_mesh(d, nx, nz, 1.0, 0.5,
               std::vector<std::string>(static_cast<std::size_t>(nx * nz), "SAND "));
  d.add("GENER");
  d.add(cell(nx / 2, nz) + "INJ 1" + fld("", 15) + ival(1, 5) + fld("", 5) + "WATE " + num(5e-3) +
        num(3.0e5));
  d.add("");
  d.add("ENDCY");
  return d;
}

// One Newton system: the Jacobian in coordinate form and the right-hand side.
struct System {
  i64 n = 0, nz = 0;
  std::vector<vk::SparseIndex> irn, icn;
  std::vector<double> co, r;
};

// Takes the Newton system of the first iteration of the next time step from the state the run
// ended in.
System capture(vk::State& s) {
  s.ts.ITER = 1;
  s.ts.DELTEX = s.ts.DELT;
  s.ts.DELTW = s.ts.DELTEX * s.rp.FOR;
  std::fill_n(s.DX.data(), s.sz.NEL * s.sz.NKP1, 0.0);
  vk::EOS(s);
  EXPECT_EQ(s.fl.IFAIL, 0);
  vk::MULTI(s);
  System sys;
  sys.n = s.sz.NEQ * s.sz.NELA;
  sys.nz = s.NZ;
  for (i64 k = 1; k <= s.NZ; ++k) {
    sys.irn.push_back(s.IRN(k));
    sys.icn.push_back(s.ICN(k));
    sys.co.push_back(s.CO(k));
  }
  for (i64 i = 1; i <= sys.n; ++i) sys.r.push_back(s.R(i));
  return sys;
}

// Loads a system in coordinate form; a pattern kept by an earlier solution no longer holds.
void load(vk::State& s, const System& sys) {
  s.ls.pattern_kept = false;
  vk::allocate_linear_system(s);
  s.NZ = sys.nz;
  for (i64 k = 1; k <= sys.nz; ++k) {
    s.IRN(k) = sys.irn[static_cast<std::size_t>(k - 1)];
    s.ICN(k) = sys.icn[static_cast<std::size_t>(k - 1)];
    s.CO(k) = sys.co[static_cast<std::size_t>(k - 1)];
  }
  for (i64 i = 1; i <= sys.n; ++i) s.R(i) = sys.r[static_cast<std::size_t>(i - 1)];
}

// Solves the system held in the state with the banded direct solver.
std::vector<double> banded(vk::State& s, i64 n) {
  i64 kl = 0, ku = 0;
  for (i64 k = 1; k <= s.NZ; ++k) {
    kl = std::max<i64>(kl, s.IRN(k) - s.ICN(k));
    ku = std::max<i64>(ku, s.ICN(k) - s.IRN(k));
  }
  const i64 ldab = 2 * kl + ku + 1;
  vk::OneBased<double> ab(static_cast<std::size_t>(ldab * n)), b(static_cast<std::size_t>(n));
  vk::OneBased<vk::SparseIndex> ipiv(static_cast<std::size_t>(n));
  for (i64 i = 1; i <= n; ++i) b(i) = s.R(i);
  i64 info = 0;
  vk::LUBAND(s, n, s.NZ, kl, ku, ldab, ab, n, b, ipiv, info);
  EXPECT_EQ(info, 0);
  return std::vector<double>(b.data(), b.data() + n);
}

// Largest deviation of x from the reference, per kind of unknown (pressure, saturation or mass
// fraction, temperature) relative to the largest reference value of that kind.
double scaled_error(const std::vector<double>& x, const std::vector<double>& ref, i64 neq) {
  double worst = 0.0;
  for (i64 m = 0; m < neq; ++m) {
    double dev = 0.0, scale = 0.0;
    for (std::size_t k = static_cast<std::size_t>(m); k < ref.size();
         k += static_cast<std::size_t>(neq)) {
      dev = std::max(dev, std::fabs(x[k] - ref[k]));
      scale = std::max(scale, std::fabs(ref[k]));
    }
    worst = std::max(worst, dev / scale);
  }
  return worst;
}

// A problem run for a few steps with the banded solver, its next Newton system, and the banded
// solution of that system.
struct Problem {
  std::unique_ptr<SimRun> run;
  System sys;
  std::vector<double> ref;
  vk::State& s() const { return *run->s; }
};

Problem make_problem(const Deck& d) {
  Problem p;
  p.run = std::make_unique<SimRun>(d);
  EXPECT_EQ(p.run->status, 0);
  p.sys = capture(p.s());
  load(p.s(), p.sys);
  p.ref = banded(p.s(), p.sys.n);
  return p;
}

// Solves the system through LINEQ with the given solver, options and tolerance; returns the
// Newton correction (DX with WNR = 1) and the failure flag (the solver's error code).
std::vector<double> through_lineq(vk::State& s, const System& sys, i64 matslv, const char* z,
                                  const char* o, double closur, i64& ifail) {
  load(s, sys);
  s.rp.MATSLV = matslv;
  s.rp.ZPROCS = z;
  s.rp.OPROCS = o;
  s.rp.CLOSUR = closur;
  s.rp.WNR = 1.0;
  s.rp.MOP[17] = 9;
  s.ls.NMAXIT = sys.n;  // RITMAX = 1
  std::fill_n(s.DX.data(), s.sz.NEL * s.sz.NKP1, 0.0);
  vk::LINEQ(s);
  ifail = s.fl.IFAIL;
  std::vector<double> x;
  for (i64 e = 1; e <= s.sz.NELA; ++e)
    for (i64 m = 1; m <= s.sz.NEQ; ++m) x.push_back(s.DX((e - 1) * s.sz.NKP1 + m));
  return x;
}

class RealJacobian : public testing::Test {
 protected:
  // Steam has reached the NAPL lens after 12 steps; after 30 steps the hot water has displaced the
  // gas from the lower part of the water-air section (single-phase aqueous elements).
  static void SetUpTestSuite() {
    problems = new std::vector<Problem>;
    problems->push_back(make_problem(three_phase_deck(10, 6, 12)));
    problems->push_back(make_problem(two_phase_deck(12, 8, 30)));
  }
  static void TearDownTestSuite() {
    delete problems;
    problems = nullptr;
  }
  static std::vector<Problem>* problems;
};
std::vector<Problem>* RealJacobian::problems = nullptr;

// Elements whose state-1 saturations show exactly the phases of the mask (1 gas, 2 aqueous,
// 4 NAPL).
int elements_in(const vk::State& s, int mask) {
  int count = 0;
  for (i64 e = 1; e <= s.sz.NELA; ++e) {
    const i64 b = (e - 1) * s.sz.NEQP1 * s.sz.NSPS;
    int present = 0;
    for (i64 ph = 0; ph < s.sz.NPH; ++ph)
      if (s.PAR(b + ph * s.sz.NBNK + 1) > 0.0) present |= 1 << ph;
    if (present == mask) ++count;
  }
  return count;
}

TEST_F(RealJacobian, ProblemsHoldSeveralPhaseConditionsAndFitTheBand) {
  const vk::State& three = (*problems)[0].s();
  EXPECT_EQ(three.sz.NEQ, 4);
  EXPECT_GT(elements_in(three, 7), 0);  // gas, water and NAPL in the lens
  EXPECT_GT(elements_in(three, 3), 0);  // gas and water around it
  double tmax = 0.0;
  for (i64 e = 1; e <= three.sz.NELA; ++e) tmax = std::max(tmax, three.X(e * three.sz.NKP1));
  EXPECT_GT(tmax, 100.0);  // steam
  const vk::State& two = (*problems)[1].s();
  EXPECT_EQ(two.sz.NEQ, 3);
  EXPECT_GT(elements_in(two, 2), 0);  // water only where the hot water displaced the gas
  EXPECT_GT(elements_in(two, 3), 0);
  for (const Problem& p : *problems) {
    const vk::State& s = p.s();
    EXPECT_EQ(s.ts.KCYC, s.rp.MCYC);
    EXPECT_GE(p.sys.n, 200);
    EXPECT_LE(p.sys.n, 400);
    EXPECT_LE(2 * s.ls.KL + s.ls.KU + 1, s.dims.LENW / p.sys.n);
  }
}

// Zeros put on the main diagonal of three elements at different equations: the Newton system of
// a phase condition without the corresponding derivative, which the Z-preprocessing is made for.
System with_zeros(const System& sys, i64 neq) {
  System z = sys;
  const i64 nela = sys.n / neq;
  const i64 picks[3][2] = {{5, 2}, {nela / 2, 1}, {nela - 1, neq}};
  for (const auto& pk : picks) {
    const i64 row = (pk[0] - 1) * neq + pk[1];
    for (std::size_t k = 0; k < static_cast<std::size_t>(sys.n * neq); ++k)
      if (z.irn[k] == row && z.icn[k] == row) z.co[k] = 0.0;
  }
  return z;
}

struct Options {
  const char *z, *o;
  bool zeros;  // on the system with zeros on the main diagonal
};
// The default options on the system as assembled, every Z option on the system with zeros, every
// O option on the system as assembled, and Z and O together.
const Options kOptions[] = {
    {"Z1", "O0", false}, {"Z1", "O0", true},  {"Z2", "O0", true},  {"Z3", "O0", true},
    {"Z4", "O0", true},  {"Z0", "O1", false}, {"Z0", "O2", false}, {"Z0", "O3", false},
    {"Z0", "O4", false}, {"Z2", "O3", true},
};

// Preprocessed as LINEQ does it, the system keeps its solution up to rounding: the banded
// solution of the transformed system is that of the original one.
TEST_F(RealJacobian, PreprocessingLeavesTheSolutionUnchanged) {
  for (const Problem& p : *problems) {
    vk::State& s = p.s();
    const i64 neq = s.sz.NEQ, n = p.sys.n;
    const System zeros = with_zeros(p.sys, neq);
    load(s, zeros);
    const auto zref = banded(s, n);
    for (const Options& c : kOptions) {
      SCOPED_TRACE(testing::Message()
                   << "NEQ " << neq << " " << c.z << " " << c.o << (c.zeros ? " with zeros" : ""));
      const System& sys = c.zeros ? zeros : p.sys;
      load(s, sys);
      if (!s.ls.maps_built) {
        vk::ELINDX(s);
        vk::REASSN(s);
      }
      const i64 zcode = c.z[1] - '0', ocode = c.o[1] - '0';
      if (c.zeros && zcode > 0) vk::MTRXIN(s, zcode);
      if (ocode == 4) vk::MTRXIN(s, 4);
      if (ocode >= 1 && ocode <= 3) vk::MTRXPR(s, ocode);
      // The options did act: no zero is left on the main diagonal, and entries changed.
      i64 left_zero = 0, changed = 0;
      for (i64 k = 1; k <= s.NZ; ++k) {
        if (s.IRN(k) == s.ICN(k) && s.CO(k) == 0.0) ++left_zero;
        if (s.CO(k) != sys.co[static_cast<std::size_t>(k - 1)]) ++changed;
      }
      EXPECT_EQ(left_zero, 0);
      if (c.zeros || ocode > 0) {
        EXPECT_GT(changed, 0);
      }
      EXPECT_EQ(s.CO(s.ls.NZCAP + 1), 0.0);
      EXPECT_LT(scaled_error(banded(s, n), c.zeros ? zref : p.ref, neq), 1e-9);
    }
  }
}

// Through LINEQ, each iterative solver after each preprocessing option converges and agrees with
// the banded solution to the requested tolerance, times an allowance for the conditioning: the
// estimates are residuals (of the preconditioned or of the preprocessed system), and after the
// elimination of O1 and O2 the rows of an element differ in scale by orders of magnitude.
TEST_F(RealJacobian, EveryIterativeSolverAgreesWithTheBandedSolution) {
  constexpr double kConditioning = 1e3;
  for (const Problem& p : *problems) {
    vk::State& s = p.s();
    const i64 neq = s.sz.NEQ;
    const System zeros = with_zeros(p.sys, neq);
    load(s, zeros);
    const auto zref = banded(s, p.sys.n);
    std::vector<i64> solvers = {2, 3, 4, 5};
    if (vk::cpr_available()) solvers.push_back(7);
    for (const Options& c : kOptions)
      for (double closur : {1e-6, 1e-10})
        for (i64 matslv : solvers) {
          SCOPED_TRACE(testing::Message() << "NEQ " << neq << " " << c.z << " " << c.o
                                          << (c.zeros ? " with zeros" : "") << " CLOSUR " << closur
                                          << " MATSLV " << matslv);
          i64 ifail = -1;
          const auto x = through_lineq(s, c.zeros ? zeros : p.sys, matslv, c.z, c.o, closur, ifail);
          EXPECT_EQ(ifail, 0);
          EXPECT_LT(scaled_error(x, c.zeros ? zref : p.ref, neq), kConditioning * closur);
        }
  }
}

// Every variant of the pressure-aware solver (Krylov iteration, pressure weights, multigrid,
// second stage) agrees with the banded solution like the default variant, in few iterations.
TEST_F(RealJacobian, EveryVariantOfTheCprSolverAgreesWithTheBandedSolution) {
  if (!vk::cpr_available()) GTEST_SKIP() << "built without PETSc";
  using vk::CprAmg, vk::CprKrylov, vk::CprSmoother, vk::CprWeights;
  const vk::CprOptions variants[] = {
      {CprKrylov::kGmres, CprWeights::kQuasiImpes, CprAmg::kBoomerAmg, CprSmoother::kBlockIlu},
      {CprKrylov::kBicgstab, CprWeights::kQuasiImpes, CprAmg::kBoomerAmg, CprSmoother::kBlockIlu},
      {CprKrylov::kGmres, CprWeights::kTrueImpes, CprAmg::kBoomerAmg, CprSmoother::kBlockIlu},
      {CprKrylov::kGmres, CprWeights::kQuasiImpes, CprAmg::kGamg, CprSmoother::kBlockIlu},
      {CprKrylov::kGmres, CprWeights::kQuasiImpes, CprAmg::kBoomerAmg, CprSmoother::kScalarIlu},
      {CprKrylov::kBicgstab, CprWeights::kTrueImpes, CprAmg::kGamg, CprSmoother::kScalarIlu},
  };
  constexpr double kClosur = 1e-8;
  for (const Problem& p : *problems) {
    vk::State& s = p.s();
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      SCOPED_TRACE(testing::Message() << "NEQ " << s.sz.NEQ << " variant " << v);
      s.cpr.opt = variants[v];
      const i64 its = s.ls.ITC;
      i64 ifail = -1;
      const auto x = through_lineq(s, p.sys, 7, "Z1", "O0", kClosur, ifail);
      EXPECT_EQ(ifail, 0);
      EXPECT_LT(scaled_error(x, p.ref, s.sz.NEQ), 1e3 * kClosur);
      EXPECT_LE(s.ls.ITC - its, 30);
    }
    s.cpr.opt = vk::CprOptions{};
  }
}

// y = A*x on the coordinate form.
std::vector<double> product(const System& sys, const std::vector<double>& x) {
  std::vector<double> y(static_cast<std::size_t>(sys.n), 0.0);
  for (std::size_t k = 0; k < sys.co.size(); ++k)
    y[static_cast<std::size_t>(sys.irn[k] - 1)] +=
        sys.co[k] * x[static_cast<std::size_t>(sys.icn[k] - 1)];
  return y;
}
double norm2(const std::vector<double>& v) {
  double q = 0;
  for (double a : v) q += a * a;
  return std::sqrt(q);
}

// The drivers called directly: the error estimate each reports, recomputed from the returned
// solution and the original matrix, is the one its tolerance type defines (|b - A*x|/|b| for
// DSLUBC and DLUSTB, |M^-1 (A*x - b)|/|M^-1 b| for DSLUCS and DSLUGM), and it meets the
// tolerance.
TEST_F(RealJacobian, ReportedErrorIsTheErrorOfTheReturnedSolution) {
  for (const Problem& p : *problems) {
    vk::State& s = p.s();
    const i64 n = p.sys.n;
    const auto un = static_cast<std::size_t>(n);
    for (i64 matslv : {2, 3, 4, 5}) {
      SCOPED_TRACE(testing::Message() << "NEQ " << s.sz.NEQ << " MATSLV " << matslv);
      load(s, p.sys);
      std::vector<double> rwork(static_cast<std::size_t>(p.sys.nz) + 40 * un + 1000);
      std::vector<vk::SparseIndex> iwork(static_cast<std::size_t>(p.sys.nz) + 4 * un + 40);
      std::vector<double> x(un, 0.0);
      vk::Span1<double> rw(rwork), xs(x);
      vk::Span1<vk::SparseIndex> iw(iwork);
      vk::Span1<const double> b(p.sys.r);
      const double tol0 = 1e-8;
      double tol = tol0, err = -1.0;
      i64 it = 0, ierr = -1;
      const i64 lw = rw.size(), liw = iw.size();
      switch (matslv) {
        case 2:
          vk::DSLUBC(s.lq, n, b, xs, s.NZ, s.IRN, s.ICN, s.CO, tol, n, it, err, ierr, nullptr, rw,
                     lw, iw, liw);
          break;
        case 3:
          vk::DSLUCS(s.lq, n, b, xs, s.NZ, s.IRN, s.ICN, s.CO, tol, n, it, err, ierr, nullptr, rw,
                     lw, iw, liw);
          break;
        case 4:
          vk::DSLUGM(n, b, xs, s.NZ, s.IRN, s.ICN, s.CO, 30, tol, n, it, err, ierr, nullptr, rw, lw,
                     iw, liw);
          break;
        default:
          vk::DLUSTB(n, b, xs, s.NZ, s.IRN, s.ICN, s.CO, tol, n, it, err, ierr, nullptr, rw, lw, iw,
                     liw);
          break;
      }
      EXPECT_EQ(ierr, 0);
      EXPECT_EQ(tol, tol0);
      EXPECT_GT(it, 1);
      EXPECT_LE(err, tol0);
      std::vector<double> res = product(p.sys, x);
      for (std::size_t i = 0; i < un; ++i) res[i] = p.sys.r[i] - res[i];
      double recomputed = norm2(res) / norm2(p.sys.r);
      if (matslv == 3 || matslv == 4) {
        // The factors stay in the work space after the call.
        std::vector<double> mr(un), mb(un);
        vk::DSLUI(n, vk::Span1<const double>(res), vk::Span1<double>(mr), s.NZ, s.IRN, s.ICN, s.CO,
                  0, rw, iw);
        vk::DSLUI(n, b, vk::Span1<double>(mb), s.NZ, s.IRN, s.ICN, s.CO, 0, rw, iw);
        recomputed = norm2(mr) / norm2(mb);
      }
      EXPECT_NEAR(recomputed, err, 1e-2 * err);
      EXPECT_LT(scaled_error(x, p.ref, s.sz.NEQ), 1e3 * tol0);
    }
  }
}

}  // namespace
