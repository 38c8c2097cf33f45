// The three-phase equation of state: phase recognition, primary-variable
// switching with the Newton iterate, the secondary-parameter layout of every
// state, the first-call checks and the failure exits.
#include "eos/eos.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "eos/voc.hpp"
#include "eos/water.hpp"
#include "state/state.hpp"

namespace vk {
namespace {

constexpr double kEps = 1.0e-6;
constexpr double kDfac = 1.0e-8;

// Trichloroethylene (C2HCl3), published constants: critical point, acentric
// factor and dipole moment, four-coefficient vapour-pressure equation,
// ideal-gas heat capacity, liquid density 1464 kg/m3 at 20 C, viscosity
// 0.545 cP at 25 C, water solubility 1100 mg/l (mole fraction 1.5e-4),
// organic-carbon partition coefficient 0.126 m3/kg.
Chemp trichloroethylene() {
  Chemp c;
  c.TCRIT = 572.0;
  c.PCRIT = 50.5;
  c.ZCRIT = 0.265;
  c.OMEGA = 0.213;
  c.DIPOLM = 0.9;
  c.TBOIL = 360.4;
  c.VPA = -7.38190;
  c.VPB = 1.94817;
  c.VPC = -3.03294;
  c.VPD = -5.34536;
  c.AMO = 131.389;
  c.CPA = 30.17;
  c.CPB = 0.2287;
  c.CPC = -2.229e-4;
  c.CPD = 8.244e-8;
  c.RHOREF = 1464.0;
  c.TDENRF = 293.15;
  c.DIFV0 = 7.9e-6;
  c.TDIFRF = 298.15;
  c.TEXPO = 1.8;
  c.VLOA = 0.0;
  c.VLOB = 0.0;
  c.VLOC = 0.545;
  c.VLOD = 298.15;
  c.VOLCRT = 256.0;
  c.SOLA = 1.5e-4;
  c.OCK = 0.126;
  c.FOX = 0.001;
  c.given = true;
  return c;
}

// The report, one record per line.
class Capture : public Report {
 public:
  Capture() : Report(nullptr) {}
  void put(std::string_view r) override { lines.emplace_back(r); }
  bool has(std::string_view text) const { return find(text) >= 0; }
  // Index of the first line containing text, or -1.
  long find(std::string_view text, long from = 0) const {
    for (long i = from; i < static_cast<long>(lines.size()); ++i) {
      if (lines[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
    }
    return -1;
  }
  std::vector<std::string> lines;
};

// A problem of n elements of one domain (Stone three-phase relative
// permeability, linear capillary pressure) with the compound above.
class Eos {
 public:
  Eos(i64 nk, i64 neq, i64 n) : sp(std::make_unique<State>()), s(*sp) {
    s.report = &rep;
    s.sz.NK = nk;
    s.sz.NEQ = neq;
    s.derive_sizes();
    s.sz.NEL = s.sz.NELA = n;
    s.sz.NM = 1;
    s.rp.DFAC = kDfac;
    s.rp.IRP = Curve{6, {0.1, 0.05, 0.01, 3.0}};
    s.rp.ICP = Curve{1, {1.0e4, 0.1, 1.0}};
    s.chemp = trichloroethylene();
    for (i64 i = 1; i <= n; ++i) {
      s.el.ELEM(i) = Name5("A1  " + std::to_string(i % 10));
      s.el.IMAT(i) = 1;
    }
  }
  // Primary variables of element n (X3 omitted with NK = 2: pass P, X2, T).
  void set(i64 n, std::initializer_list<double> v) {
    i64 k = 1;
    for (double x : v) s.X(L(n) + k++) = x;
  }
  void init() {
    s.ts.KC = 0;
    s.ts.ITER = 0;
    EOS(s);
  }
  // A Newton iteration of a later time step with the given changes of element n.
  void iterate(i64 n, std::initializer_list<double> dx) {
    i64 k = 1;
    for (double d : dx) s.DX(L(n) + k++) = d;
    s.ts.KC = 1;
    s.ts.KCYC = 1;
    s.ts.ITER = 1;
    EOS(s);
  }
  i64 L(i64 n) const { return (n - 1) * s.sz.NKP1; }
  double xx(i64 n, i64 k) const { return s.X(L(n) + k) + s.DX(L(n) + k); }
  double dx(i64 n, i64 k) const { return s.DX(L(n) + k); }
  double x(i64 n, i64 k) const { return s.X(L(n) + k); }
  // Value i of state block M of element n.
  double par(i64 n, i64 M, i64 i) const {
    return s.PAR(((n - 1) * s.sz.NEQP1 + (M - 1)) * s.sz.NSPS + i);
  }
  // Slot j of phase p (1 gas, 2 aqueous, 3 NAPL) in state M.
  double ph(i64 n, i64 M, i64 p, i64 j) const { return par(n, M, (p - 1) * s.sz.NBNK + j); }
  double sat(i64 n, i64 p) const { return ph(n, 1, p, 1); }
  double temp(i64 n, i64 M) const { return par(n, M, s.sz.NSPS - 1); }
  double pair(i64 n) const { return par(n, 1, s.sz.NSPS); }
  double psat(double T, double SW = 1.0) {
    double p = 0;
    EXPECT_TRUE(SATW(s, T, SW, p));
    return p;
  }
  double psato(double T) {
    double p = 0;
    EXPECT_TRUE(SATO(s, T, p));
    return p;
  }
  double hco(double T) {
    double h = 0;
    EXPECT_TRUE(HCO(s, T, h));
    return h;
  }
  // Aqueous air mass fraction from mole fractions of air and VOC.
  double xaw(double xa, double xo) const {
    const double amo = s.chemp.AMO;
    return 28.96 * xa / (28.96 * xa + amo * xo + 18.016 * (1 - xa - xo));
  }
  // Which phases are present in state 1: bit 1 gas, 2 aqueous, 4 NAPL.
  int phases(i64 n) const {
    return (sat(n, 1) > 0 ? 1 : 0) | (sat(n, 2) > 0 ? 2 : 0) | (sat(n, 3) > 0 ? 4 : 0);
  }

  Capture rep;
  std::unique_ptr<State> sp;
  State& s;
};

constexpr int kAq = 2, kAqGas = 3, kAqNapl = 6, kThree = 7;

// ------------------------------------------------------------ transitions

// Each phase change at state 1 rewrites the primary variables of the new
// condition and moves the Newton iterate (DX) with them.
struct Transition {
  const char* name;
  std::array<double, 4> x0;  // initial P, X2, X3, T
  int before;
  std::array<double, 4> dx;  // iterate
  int after;
  const char* message;
  // Expected primary variables after the switch.
  std::function<std::array<double, 4>(Eos&)> expect;
};

TEST(EosTransitions, EachPhaseChangeSwitchesThePrimaryVariables) {
  constexpr double T = 20;
  const std::vector<Transition> cases = {
      {"aqueous -> aqueous + gas",
       {1e5, 50 + 1e-5, 0, T},
       kAq,
       {-0.5e5, 0, 0, 0},
       kAqGas,
       "$$$$$$$$ (7) GAS  PHASE EVOLVES AT ELEMENT A1  1 ****** PX  = 0.500000E+05",
       [](Eos&) {
         return std::array<double, 4>{0.5e5, 1 - kEps, 0, T};
       }},
      {"aqueous -> aqueous + NAPL",
       {1e5, 50 + 1e-6, 1e-5, T},
       kAq,
       {0, 0, 2.9e-4, 0},
       kAqNapl,
       "$$$$$$$$ (7) NAPL EVOLVES AT ELEMENT A1  1",
       [](Eos&) {
         return std::array<double, 4>{1e5, 1 - kEps, 50 + 1e-6, T};
       }},
      {"aqueous + gas -> aqueous",
       {1e5, 0.6, 0.01, T},
       kAqGas,
       {0, 0.45, 0, 0},
       kAq,
       "@@@@@@@ (9) GAS  PHASE DISAPPEARS AT ELEMENT A1  1 *** SW = 0.10500000E+01",
       [](Eos& f) {
         // Dissolved gases at partial pressures just below the gas pressure.
         const double pvo = 1e5 * 0.01;
         const double xmolow = pvo * (1 - kEps) / f.hco(T);
         const double xa = (1e5 - pvo - f.psat(T)) * 1e-10 * (1 - kEps);
         return std::array<double, 4>{1e5, f.xaw(xa, xmolow) + 50, xmolow, T};
       }},
      {"aqueous + gas -> three-phase",
       {1e5, 0.6, 0.01, T},
       kAqGas,
       {0, 0, 0.11, 0},
       kThree,
       "$$$$$$$$ (9) NAPL EVOLVES AT ELEMENT A1  1 ****** PVO = 0.120000E+05",
       [](Eos&) {
         return std::array<double, 4>{1e5, 0.6, 0.4 * (1 - kEps) + 10, T};
       }},
      {"three-phase -> aqueous + gas",
       {1e5, 0.5, 10.3, T},
       kThree,
       {0, 0.25, 0, 0},
       kAqGas,
       "@@@@@@@ (10) NAPL DISAPPEARS AT ELEMENT A1  1 *** SW = 0.75000000E+00         SG = "
       "0.30000000E+00",
       [](Eos& f) {
         return std::array<double, 4>{1e5 * (1 - kEps), 0.75, f.psato(T) / 1e5 * (1 - kEps), T};
       }},
      {"three-phase -> aqueous + NAPL",
       {1e5, 0.5, 10.3, T},
       kThree,
       {0, 0, -0.35, 0},
       kAqNapl,
       "@@@@@@@ (10) GAS  PHASE DISAPPEARS AT ELEMENT A1  1 *** SW = 0.50000000E+00     SO = "
       "0.55000000E+00",
       [](Eos& f) {
         // Air just below the partial pressure left by the two vapours; the
         // dissolved VOC at its solubility.
         const double xa = (1e5 - f.psato(T) - f.psat(T, 0.5)) * 1e-10 * (1 - kEps);
         return std::array<double, 4>{1e5, 0.5, f.xaw(xa, 1.5e-4) + 50, T};
       }},
      {"aqueous + NAPL -> aqueous",
       {1e5, 0.7, 50 + 1e-6, T},
       kAqNapl,
       {0, 0.35, 0, 0},
       kAq,
       "@@@@@@@ (8) NAPL DISAPPEARS AT ELEMENT A1  1 *** SW = 0.10500000E+01",
       [](Eos&) {
         // The dissolved VOC just below the solubility of the compound.
         return std::array<double, 4>{1e5, 50 + 1e-6, 1.5e-4 * (1 - kEps), T};
       }},
      {"aqueous + NAPL -> three-phase",
       {1e5, 0.7, 50 + 1e-5, T},
       kAqNapl,
       {-0.4e5, 0, 0, 0},
       kThree,
       "$$$$$$$$ (8) GAS  PHASE EVOLVES AT ELEMENT A1  1 ****** PX = 0.600000E+05",
       [](Eos&) {
         return std::array<double, 4>{0.6e5, 0.7, 10 + kEps, T};
       }},
      {"aqueous + gas, VOC mole fraction beyond 1 -> three-phase",
       {1e5, 0.6, 0.01, T},
       kAqGas,
       {0, 0, 1.19, 0},
       kThree,
       " >>>>EXCESSIVE VOC MOLAR FRACTION INCREASE :  XX(3)=0.120000E+01 ===(9)= NAPL APPEARS AT "
       "ELEMENT *A1  1*",
       [](Eos&) {
         return std::array<double, 4>{1e5, 0.6, 0.4 + 10 - kEps, T};
       }},
      {"aqueous, VOC mole fraction reaching 1 -> aqueous + NAPL",
       {1e5, 50 + 1e-6, 1e-5, T},
       kAq,
       {0, 0, 1.0 - 1e-5, 0},
       kAqNapl,
       " >>>>EXCESSIVE VOC MOLAR FRACTION INCREASE :  XX(3)=0.100000E+01 ===(7)= NAPL APPEARS AT "
       "ELEMENT *A1  1*",
       // X3 (now XAW+50) reads below 50 and is clipped to "no dissolved air".
       [](Eos&) {
         return std::array<double, 4>{1e5, 1 - kEps, 50, T};
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Eos f(3, 4, 1);
    f.s.rp.MOP[5] = 3;
    f.set(1, {tc.x0[0], tc.x0[1], tc.x0[2], tc.x0[3]});
    f.init();
    ASSERT_EQ(f.phases(1), tc.before);
    f.iterate(1, {tc.dx[0], tc.dx[1], tc.dx[2], tc.dx[3]});
    ASSERT_EQ(f.s.fl.IFAIL, 0);
    EXPECT_EQ(f.phases(1), tc.after);
    EXPECT_TRUE(f.rep.has(tc.message)) << tc.message;
    const auto want = tc.expect(f);
    for (i64 k = 1; k <= 4; ++k) {
      const double w = want[static_cast<std::size_t>(k - 1)];
      EXPECT_NEAR(f.xx(1, k), w, 1e-12 * std::max(1.0, std::abs(w))) << "X" << k;
      // The iterate moves with the switch: X + DX is the new variable.
      EXPECT_DOUBLE_EQ(f.dx(1, k), f.s.em.XX[static_cast<std::size_t>(k)] - f.x(1, k));
    }
    // The saturations stored for the next call identify the new condition
    // from the new variables.
    const double sw = f.sat(1, 2);
    if (tc.after == kAq) {
      EXPECT_EQ(sw, 1.0);
    } else {
      EXPECT_NEAR(sw, f.xx(1, 2), 1e-13);
    }
    if (tc.after == kThree) {
      EXPECT_NEAR(f.sat(1, 1), f.xx(1, 3) - 10, 1e-13);
    }
    // The next iteration with the same variables changes nothing.
    const std::array<double, 4> before{f.xx(1, 1), f.xx(1, 2), f.xx(1, 3), f.xx(1, 4)};
    f.s.ts.ITER = 2;
    EOS(f.s);
    EXPECT_EQ(f.phases(1), tc.after);
    for (i64 k = 1; k <= 4; ++k) EXPECT_EQ(f.xx(1, k), before[static_cast<std::size_t>(k - 1)]);
  }
}

// Three-phase: the gas pressure is the sum of the air partial pressure and
// the two saturated vapour pressures; water holds air by Henry's law and the
// VOC at its solubility; the gas VOC density is that of an ideal gas at its
// vapour pressure.
TEST(EosThreePhase, LocalEquilibrium) {
  Eos f(3, 4, 1);
  const double P = 2e5, T = 60;
  f.set(1, {P, 0.4, 10.35, T});
  f.init();
  ASSERT_EQ(f.phases(1), kThree);
  const double psat = f.psat(T, 0.4), psato = f.psato(T);
  EXPECT_NEAR(f.pair(1), P - psat - psato, 1e-9 * P);
  const i64 nb = f.s.sz.NB;
  // Aqueous mole fractions from the mass fractions.
  const double amo = f.s.chemp.AMO;
  const double nw = f.ph(1, 1, 2, nb + 1) / 18.016, na = f.ph(1, 1, 2, nb + 2) / 28.96,
               no = f.ph(1, 1, 2, nb + 3) / amo;
  EXPECT_NEAR(no / (nw + na + no), 1.5e-4, 1e-12);
  EXPECT_NEAR(na / (nw + na + no), f.pair(1) * 1e-10, 1e-14);
  const double tk = T + 273.15;
  EXPECT_NEAR(f.ph(1, 1, 1, 4) * f.ph(1, 1, 1, nb + 3), psato * amo / (8314.56 * tk), 1e-12);
  EXPECT_NEAR(f.ph(1, 1, 1, 4) * f.ph(1, 1, 1, nb + 2), f.pair(1) * 28.96 / (8314.56 * tk), 1e-12);
  // NAPL: VOC with dissolved air, no water.
  EXPECT_EQ(f.ph(1, 1, 3, nb + 1), 0.0);
  EXPECT_GT(f.ph(1, 1, 3, nb + 2), 0.0);
  EXPECT_NEAR(f.ph(1, 1, 3, 4), 1400.0, 15.0);  // liquid TCE at 60 C: about 1.40 g/cm3
  EXPECT_NEAR(f.sat(1, 3), 1 - 0.4 - 0.35, 1e-13);
}

// ------------------------------------------------------------ every state

struct Option {
  i64 nk, neq;
};

// For every option, condition and state: saturations sum to 1, the mass
// fractions of each present phase sum to 1, temperatures and densities are
// finite and positive, only state 1 carries PAIR (>= 0), and state K+1 is
// state 1 with variable K moved by DELX.
TEST(EosStates, InvariantsOfEveryConditionAndState) {
  for (const Option o : {Option{3, 4}, Option{3, 3}, Option{2, 3}, Option{2, 2}}) {
    SCOPED_TRACE("NK = " + std::to_string(o.nk) + ", NEQ = " + std::to_string(o.neq));
    std::vector<std::vector<double>> init;
    if (o.nk == 3) {
      init = {{1e5, 50 + 1e-5, 1e-5, 20}, {3e5, 50, 0, 120},          // aqueous
              {1e5, 0.6, 0.01, 20},       {1e5, 0.01, 0.02, 45},      // aqueous + gas
              {5e5, 0.3, 0.0, 150},                                   //
              {1e5, 0.7, 50 + 1e-6, 20},  {5e5, 0.2, 50 + 2e-5, 90},  // aqueous + NAPL
              {1e5, 0.5, 10.3, 20},       {2e5, 0.015, 10.9, 70}};    // three-phase
    } else {
      init = {
          {1e5, 50 + 1e-5, 20}, {3e5, 50, 120}, {1e5, 0.6, 20}, {1e5, 0.01, 45}, {5e5, 0.3, 150}};
    }
    const i64 n = static_cast<i64>(init.size());
    Eos f(o.nk, o.neq, n);
    if (o.nk == 2) f.s.chemp = Chemp{};  // no compound data needed
    for (i64 i = 1; i <= n; ++i) {
      const auto& v = init[static_cast<std::size_t>(i - 1)];
      for (i64 k = 1; k <= f.s.sz.NKP1; ++k) f.s.X(f.L(i) + k) = v[static_cast<std::size_t>(k - 1)];
    }
    f.init();
    ASSERT_EQ(f.s.fl.IFAIL, 0);
    ASSERT_EQ(f.s.PAR.size(), n * f.s.sz.NEQP1 * f.s.sz.NSPS);
    const Sizes& z = f.s.sz;
    for (i64 i = 1; i <= n; ++i) {
      SCOPED_TRACE("element " + std::to_string(i));
      const int present = f.phases(i);
      EXPECT_GE(f.pair(i), 0.0);
      EXPECT_TRUE(std::isfinite(f.pair(i)));
      for (i64 M = 1; M <= z.NEQP1; ++M) {
        double ssum = 0;
        for (i64 p = 1; p <= 3; ++p) {
          const double S = f.ph(i, M, p, 1);
          ssum += S;
          for (i64 j = 1; j <= z.NBNK; ++j) EXPECT_TRUE(std::isfinite(f.ph(i, M, p, j)));
          if (S > 0) {
            double fsum = 0;
            for (i64 k = 1; k <= z.NK; ++k) fsum += f.ph(i, M, p, z.NB + k);
            EXPECT_NEAR(fsum, 1.0, 1e-12) << "phase " << p << " state " << M;
            EXPECT_GT(f.ph(i, M, p, 4), 0.0);  // density
            EXPECT_GT(f.ph(i, M, p, 3), 0.0);  // viscosity
          } else {
            EXPECT_EQ(f.ph(i, M, p, 3), 1.0);
            EXPECT_EQ(f.ph(i, M, p, 4), 0.0);
            EXPECT_EQ(f.ph(i, M, p, 5), 0.0);
          }
          EXPECT_EQ(f.ph(i, M, 1, 6), 0.0);  // gas pressure is the reference
          EXPECT_EQ((S > 0), ((present >> (p - 1)) & 1) == 1) << "same phases in every state";
        }
        EXPECT_NEAR(ssum, 1.0, 1e-12);
        const double T = f.temp(i, M);
        EXPECT_TRUE(std::isfinite(T));
        EXPECT_GT(T, 0.0);
      }
      // The increments: relative for pressure and temperature, DFAC for the rest.
      const double T = f.xx(i, z.NKP1);
      for (i64 K = 1; K <= z.NEQ; ++K) {
        const double d = f.s.DELX(f.L(i) + K);
        const double want = (K == 1 || K == z.NKP1) ? kDfac * f.xx(i, K) + 1e-10 : kDfac;
        EXPECT_DOUBLE_EQ(d, want) << "DELX " << K;
        EXPECT_EQ(f.temp(i, K + 1), K == z.NKP1 ? T + d : T) << "temperature of state " << K + 1;
      }
      // The incremented pressure raises the gas (or aqueous) density.
      const i64 p = (present & 1) ? 1 : 2;
      EXPECT_GT(f.ph(i, 2, p, 4), f.ph(i, 1, p, 4));
    }
  }
}

// ------------------------------------------------------------ first call

TEST(EosFirstCall, GasEvolvingFromInitialWaterStopsTheRun) {
  Eos f(3, 4, 2);
  f.s.rp.MOP[5] = 3;
  f.set(1, {1e5, 50, 0, 20});
  f.set(2, {2000, 50, 0, 20});  // below the vapour pressure of water (2339 Pa)
  EXPECT_THROW(f.init(), Stop);
  const long gas = f.rep.find(
      "$$$$$$$$ (7) GAS  PHASE EVOLVES AT ELEMENT A1  2 ****** PX  = "
      "0.200000E+04    PBUB  = 0.233");
  ASSERT_GE(gas, 0);
  EXPECT_EQ(f.rep.lines[static_cast<std::size_t>(gas + 1)],
            " !!!!!!!!!!! ERRONEOUS DATA INITIALIZATION !!!!!!!!!!           STOP "
            "EXECUTION----------");
}

TEST(EosFirstCall, InitialFailuresStopTheRun) {
  struct Case {
    const char* name;
    i64 nk, neq;
    std::vector<double> x;
    const char* before;  // line printed before the stop
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      // Dissolved VOC beyond its solubility: the NAPL appearance passes
      // through the failure line.
      {"NAPL in initial water",
       3,
       4,
       {1e5, 50, 1e-3, 20},
       " +++++++++ CANNOT FIND PARAMETERS AT ELEMENT *A1  1*          XX(M) ="},
      {"three-phase values with NK = 2",
       2,
       3,
       {1e5, 5, 20},
       " +++++++++ CANNOT FIND PARAMETERS AT ELEMENT *A1  1*          XX(M) = 0.100000E+06 "
       "0.500000E+01 0.200000E+02"},
      {"NaN temperature", 3, 4, {1e5, 0.5, 0.0, nan}, "CANNOT FIND PARAMETERS AT ELEMENT *A1  1*"},
      {"pressure beyond 1e8 Pa",
       3,
       4,
       {1.5e8, 50, 0, 20},
       "CANNOT FIND PARAMETERS AT ELEMENT *A1  1*"},
      {"temperature beyond the steam table",
       3,
       3,
       {1e5, 50, 0, 600},
       "CANNOT FIND PARAMETERS AT ELEMENT *A1  1*"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Eos f(tc.nk, tc.neq, 1);
    for (i64 k = 1; k <= f.s.sz.NKP1; ++k) f.s.X(k) = tc.x[static_cast<std::size_t>(k - 1)];
    try {
      f.init();
      ADD_FAILURE() << "no stop";
    } catch (const Stop& e) {
      EXPECT_EQ(e.status, kExitStop);
    }
    const long at = f.rep.find(tc.before);
    ASSERT_GE(at, 0);
    EXPECT_EQ(f.rep.find("ERRONEOUS DATA INITIALIZATION", at), at + 1);
  }
}

TEST(EosFirstCall, LowThreePhasePressureIsRaisedToTheVapourPressures) {
  Eos f(3, 4, 1);
  f.set(1, {5000, 0.5, 10.3, 20});
  f.init();
  const double psum = f.psato(20) + f.psat(20, 0.5);
  ASSERT_EQ(f.s.fl.IFAIL, 0);
  const long at = f.rep.find(" THREE-PHASE CONDITIONS SPECIFIED AT ELEMENT *A1  1* ARE ERRONEOUS");
  ASSERT_GE(at, 0);
  const auto& l2 = f.rep.lines[static_cast<std::size_t>(at + 1)];
  EXPECT_EQ(l2.rfind(" AT T = 0.200000E+02 DEG.C,   SATURATION PRESSURE PSATT = ", 0), 0u);
  EXPECT_NE(l2.find("PA EXCEEDS TOTAL PRESSURE P =  0.5000000000000E+04 PA"), std::string::npos);
  EXPECT_EQ(f.rep.lines[static_cast<std::size_t>(at + 2)],
            " ACTION TAKEN: SET P = PSAT   ---   EXECUTION CONTINUES");
  EXPECT_DOUBLE_EQ(f.x(1, 1), psum);
  EXPECT_DOUBLE_EQ(f.s.el.PREF(1), psum);
  EXPECT_EQ(f.s.el.TREF(1), 20.0);
  EXPECT_EQ(f.phases(1), kThree);
  EXPECT_GE(f.pair(1), 0.0);
  EXPECT_LT(f.pair(1), 1e-6);
}

TEST(EosFirstCall, DescriptionDomainDefaultsAndReferences) {
  Eos f(3, 4, 2);
  f.s.sz.NELA = 1;
  f.s.dom.XKD6[1] = 0;
  f.set(1, {1e5, 0.6, 0.01, 20});
  f.set(2, {2e5, 50, 0, 30});
  f.init();
  const auto& L = f.rep.lines;
  const long head = f.rep.find(
      " *                    ORLA: EQUATION OF STATE FOR 3-PHASE MIXTURES OF "
      "WATER, AIR, AND A VOLATILE ORGANIC COMPOUND (VOC)");
  ASSERT_GE(head, 2);
  EXPECT_EQ(L[static_cast<std::size_t>(head - 2)], "\f");
  EXPECT_EQ(L[static_cast<std::size_t>(head)].size(), 132u);
  EXPECT_EQ(L[static_cast<std::size_t>(head)].back(), '*');
  EXPECT_EQ(L[static_cast<std::size_t>(head - 1)], " " + std::string(131, '*'));
  EXPECT_TRUE(f.rep.has("    OPTIONS SELECTED ARE: (NK,NEQ,NPH,NB) = (3,4,3, 6)"));
  const long nk = f.rep.find("NK  =  3   - NUMBER OF FLUID COMPONENTS");
  ASSERT_GE(nk, 0);
  EXPECT_EQ(L[static_cast<std::size_t>(nk)],
            std::string(27, ' ') + "NK  =  3   - NUMBER OF FLUID COMPONENTS");
  EXPECT_EQ(
      L[static_cast<std::size_t>(nk + 3)],
      std::string(27, ' ') +
          "NB  =  6   - NUMBER OF SECONDARY PARAMETERS (OTHER THAN COMPONENT MASS FRACTIONS)");
  for (const char* t :
       {"   AVAILABLE OPTIONS ARE: (NK,NEQ,NPH,NB) = ", "  P - PRESSURE", "T - TEMPERATURE",
        "XMOLOG - MOLE FRACTION OF VOC IN GAS PHASE",
        "XMOLOW - MOLE FRACTION OF VOC IN AQUEOUS PHASE",
        "  XAW - MASS FRACTION OF AIR IN AQUEOUS PHASE", "SG - GAS PHASE SATURATION",
        "SW - AQUEOUS PHASE SATURATION", "# 1  -  WATER", "# 4  -  HEAT",
        "SINGLE-PHASE AQUEOUS       P, XAW+50,   XMOLOW,  T",
        "3-PHASE: AQ. + GAS +NAPL   P,     SW,    SG+10,  T",
        " NOTE: WHEN NK=2 IS SPECIFIED, THE THIRD PRIMARY VARIABLE",
        "       IS OMITTED; VARIABLES (X1, X2, X4) ARE USED.",
        " CHOICES BY WAY OF THE MOP-ARRAY ARE AS FOLLOWS.",
        " MOP(19) = 0 *** ALLOWS CONVERSION OF PRIMARY VARIABLES DURING INITIALIZATION",
        " PROPERTIES OF VOLATILE ORGANIC COMPOUND"}) {
    EXPECT_TRUE(f.rep.has(t)) << t;
  }
  const long voc = f.rep.find("TCRIT       PCRIT       ZCRIT       OMEGA      DIPOLM");
  ASSERT_GE(voc, 0);
  EXPECT_EQ(L[static_cast<std::size_t>(voc + 1)],
            "  0.57200E+03 0.50500E+02 0.26500E+00 0.21300E+00 0.90000E+00");
  EXPECT_EQ(L[static_cast<std::size_t>(voc + 3)],
            "  0.36040E+03-0.73819E+01 0.19482E+01-0.30329E+01-0.53454E+01");
  const long ock = f.rep.find("OCK         FOX        ALAM");
  ASSERT_GE(ock, 0);
  EXPECT_EQ(L[static_cast<std::size_t>(ock + 1)], "  0.12600E+00 0.10000E-02 0.00000E+00");
  // Domain defaults: curves from RPCAP, organic carbon from CHEMP.
  EXPECT_EQ(f.s.dom.RP[1].type, 6);
  EXPECT_EQ(f.s.dom.RP[1].p[3], 3.0);
  EXPECT_EQ(f.s.dom.CP[1].type, 1);
  EXPECT_EQ(f.s.dom.CP[1].p[0], 1.0e4);
  EXPECT_EQ(f.s.dom.XKD6[1], 0.001);
  // Reference pressure and temperature; inactive elements evaluated too.
  EXPECT_EQ(f.s.el.PREF(2), 2e5);
  EXPECT_EQ(f.s.el.TREF(2), 30.0);
  EXPECT_EQ(f.phases(2), kAq);
  // Later calls print nothing of this, and leave the inactive element alone.
  const auto n0 = L.size();
  const double rho2 = f.ph(2, 1, 2, 4);
  f.s.DX(f.L(2) + 4) = 50;
  f.iterate(1, {1000, 0, 0, 0});
  EXPECT_EQ(L.size(), n0);
  EXPECT_EQ(f.ph(2, 1, 2, 4), rho2);
  EXPECT_EQ(f.temp(2, 1), 30.0);
}

TEST(EosFirstCall, Mop19ConvertsWaterAirConditions) {
  Eos f(3, 4, 2);
  f.s.rp.MOP[19] = 1;
  f.set(1, {1e5, 0.5, 25});
  f.set(2, {1e5, 50 + 1e-6, 25});
  f.init();
  EXPECT_TRUE(f.rep.has(" MOP(19) = 1 *** ALLOWS CONVERSION"));
  for (i64 n = 1; n <= 2; ++n) {
    EXPECT_EQ(f.x(n, 3), 0.0);
    EXPECT_EQ(f.x(n, 4), 25.0);
    EXPECT_EQ(f.s.el.TREF(n), 25.0);
    EXPECT_EQ(f.temp(n, 1), 25.0);
  }
  EXPECT_EQ(f.phases(1), kAqGas);
  EXPECT_EQ(f.phases(2), kAq);
  EXPECT_EQ(f.ph(1, 1, 1, f.s.sz.NB + 3), 0.0);  // no VOC in the gas
}

TEST(EosFirstCall, RefusesWhatTheModuleCannotEvaluate) {
  {
    Eos f(3, 4, 1);
    f.s.chemp = Chemp{};
    f.set(1, {1e5, 50, 0, 20});
    try {
      f.init();
      ADD_FAILURE() << "no stop";
    } catch (const Stop& e) {
      EXPECT_EQ(e.status, kExitInput);
    }
    EXPECT_TRUE(
        f.rep.has("NK = 3: THE VOLATILE ORGANIC COMPOUND NEEDS ITS PROPERTIES, BUT THE "
                  "INPUT DECK HAS NO BLOCK *CHEMP*"));
  }
  {
    Eos f(1, 2, 1);
    try {
      f.init();
      ADD_FAILURE() << "no stop";
    } catch (const Stop& e) {
      EXPECT_EQ(e.status, kExitInput);
    }
    EXPECT_TRUE(f.rep.has(" +++ OPTIONS (NK,NEQ,NPH,NB) = ( 1, 2, 3, 6) ARE NOT AVAILABLE"));
  }
}

// ------------------------------------------------------------ later calls

TEST(EosFailure, BadIterateSetsTheFlagAndStopsTheLoop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::array<double, 4> dx;
    i64 ifail;
  };
  for (const Case& tc :
       {Case{"NaN saturation", {0, nan, 0, 0}, 5}, Case{"infinite temperature", {0, 0, 0, inf}, 5},
        Case{"pressure of 1.5e8 Pa", {1.5e8 - 1e5, 0, 0, 0}, 5},
        Case{"temperature beyond the vapour-pressure range", {0, 0, 0, 600}, 2}}) {
    SCOPED_TRACE(tc.name);
    Eos f(3, 4, 3);
    for (i64 n = 1; n <= 3; ++n) f.set(n, {1e5, 0.5, 10.3, 20});
    f.init();
    const double pair3 = f.pair(3);
    f.s.DX(f.L(3) + 1) = 5000;  // would change element 3
    f.iterate(2, {tc.dx[0], tc.dx[1], tc.dx[2], tc.dx[3]});
    EXPECT_EQ(f.s.fl.IFAIL, tc.ifail);
    EXPECT_TRUE(f.rep.has(" +++++++++ CANNOT FIND PARAMETERS AT ELEMENT *A1  2*"));
    EXPECT_FALSE(f.rep.has("ERRONEOUS DATA INITIALIZATION"));
    EXPECT_EQ(f.pair(3), pair3) << "elements after the failing one are left as they were";
  }
}

TEST(EosFailure, NonFiniteSecondaryParameterIsAFailure) {
  Eos f(3, 4, 1);
  f.set(1, {1e5, 0.7, 50 + 1e-6, 20});
  f.init();
  f.s.chemp.VLOC = std::numeric_limits<double>::quiet_NaN();  // NAPL viscosity undefined
  f.iterate(1, {100, 0, 0, 0});
  EXPECT_NE(f.s.fl.IFAIL, 0);
  EXPECT_TRUE(f.rep.has("CANNOT FIND PARAMETERS AT ELEMENT *A1  1*"));
}

TEST(EosNk2, NaplConditionsAreInconsistent) {
  Eos f(2, 3, 1);
  f.set(1, {1e5, 0.6, 20});
  f.init();
  ASSERT_EQ(f.phases(1), kAqGas);
  f.s.PAR(1) = 0;  // stored gas saturation 0: aqueous + NAPL
  f.iterate(1, {0, 0, 0});
  EXPECT_EQ(f.s.fl.IFAIL, 2);
  EXPECT_TRUE(
      f.rep.has(" +++ 2-PHASE AQUEOUS/NAPL CONDITIONS ARE ENCOUNTERED; THIS IS INCONSISTENT "
                "WITH NK = 2, ONLY WATER AND AIR PRESENT"));
  f.s.fl.IFAIL = 0;
  f.s.PAR(1) = 0.2;
  f.s.PAR(2 * f.s.sz.NBNK + 1) = 0.2;  // gas and NAPL stored: three-phase
  f.iterate(1, {0, 0, 0});
  EXPECT_EQ(f.s.fl.IFAIL, 2);
  EXPECT_TRUE(f.rep.has(" +++ 3-PHASE AQUEOUS/GAS/NAPL CONDITIONS ARE ENCOUNTERED"));
}

TEST(EosNk2, WaterAirPhaseChanges) {
  Eos f(2, 3, 1);
  f.s.chemp = Chemp{};
  f.set(1, {1e5, 0.6, 20});
  f.init();
  f.iterate(1, {0, 0.5, 0});  // SW 1.1: the gas dissolves
  ASSERT_EQ(f.s.fl.IFAIL, 0);
  EXPECT_EQ(f.phases(1), kAq);
  const double xa = (1e5 - f.psat(20)) * 1e-10 * (1 - kEps);
  EXPECT_NEAR(f.xx(1, 2) - 50, f.xaw(xa, 0), 1e-13);
  EXPECT_EQ(f.xx(1, 3), 20.0);
  f.iterate(1, {-0.2e5, f.dx(1, 2), 0});  // lower pressure: gas again
  ASSERT_EQ(f.s.fl.IFAIL, 0);
  EXPECT_EQ(f.phases(1), kAqGas);
  EXPECT_NEAR(f.xx(1, 2), 1 - kEps, 1e-15);
}

// A negative air partial pressure in the aqueous + gas condition: the
// pressure drops to the vapour pressures; non-isothermal runs first move the
// temperature to the boiling point at the pressure left to water vapour.
TEST(EosAqueousGas, NegativeAirPartialPressure) {
  for (const i64 neq : {4, 3}) {
    SCOPED_TRACE("NEQ = " + std::to_string(neq));
    Eos f(3, neq, 1);
    f.s.rp.MOP[5] = 4;
    f.set(1, {1e5, 0.6, 0.01, 20});
    f.init();
    f.iterate(1, {-0.98e5, 0, 0, 0});  // P = 2000 Pa
    ASSERT_EQ(f.s.fl.IFAIL, 0);
    EXPECT_TRUE(
        f.rep.has(" PAIR   @ #9 *** element *A1  1* --- PX=0.2000000E+04 SW=0.6000000E+00"));
    EXPECT_EQ(f.pair(1), 0.0);
    const double pvo = 2000 * 0.01;
    if (neq == 4) {
      const double T = f.xx(1, 4);
      double ps = 0;
      ASSERT_TRUE(SAT(f.s, T, ps));
      EXPECT_NEAR(ps, 2000 - pvo, 1e-6 * 2000);
      EXPECT_LT(T, 20.0);
      EXPECT_DOUBLE_EQ(f.temp(1, 1), T);
      EXPECT_NEAR(f.xx(1, 1), pvo + ps, 1e-6);
    } else {
      EXPECT_EQ(f.xx(1, 4), 20.0);
      EXPECT_EQ(f.dx(1, 4), 0.0);
      EXPECT_NEAR(f.xx(1, 1), pvo + f.psat(20, 0.6), 1e-9);
    }
  }
}

// After a time-step reduction the condition follows from the primary
// variables, not from the saturations of the failed iterate.
TEST(EosReevaluation, ConditionFromThePrimaryVariables) {
  Eos f(3, 4, 1);
  f.set(1, {1e5, 0.6, 0.01, 20});
  f.init();
  f.iterate(1, {0, 0.45, 0, 0});  // the gas dissolved in the iterate
  ASSERT_EQ(f.phases(1), kAq);
  f.s.ts.ITER = 0;
  f.s.ts.IREDO = 1;
  EOS(f.s);
  EXPECT_EQ(f.phases(1), kAqGas);
  EXPECT_DOUBLE_EQ(f.sat(1, 2), 0.6);
}

TEST(EosDiagnostics, PrintoutLevels) {
  Eos f(3, 4, 1);
  f.s.rp.MOP[5] = 9;
  f.set(1, {1e5, 0.5, 10.3, 20});
  f.init();
  f.rep.lines.clear();
  f.iterate(1, {0, 0, 0, 0});
  EXPECT_TRUE(f.rep.has(" %%%%%%%%%% E O S %%%%%%%%%% E O S %%%%%%%%%%  [KCYC,ITER] = [   1,  1]"));
  EXPECT_TRUE(f.rep.has(" PRIMARY VARIABLES"));
  EXPECT_TRUE(
      f.rep.has(" AT ELEMENT *A1  1* ---   0.10000000000000E+06  0.50000000000000E+00  "
                "0.10300000000000E+02  0.20000000000000E+02"));
  const long el = f.rep.find(" ELEMENT A1  1");
  ASSERT_GE(el, 0);
  // State 5 (temperature incremented) as difference quotients: dT/dT = 1
  // in slot 28, the 8th value of the third line of its block.
  std::vector<std::string> blocks;
  long at = el + 1;
  for (int m = 1; m <= 5; ++m) {
    while (f.rep.lines[static_cast<std::size_t>(at)].empty()) ++at;
    blocks.push_back(f.rep.lines[static_cast<std::size_t>(at + 2)]);
    at += 3;
  }
  EXPECT_EQ(blocks[4].substr(7 * 13, 13), " 0.100000E+01");
  EXPECT_EQ(blocks[1].substr(7 * 13, 13), " 0.000000E+00");
}

}  // namespace
}  // namespace vk
