// Time tables of generation rates (the three interpolation methods, interval
// conventions, a step outside the table) and wells against a wellhead
// pressure (bilinear wellbore table, the well-rate iteration and its
// failures).
#include "flow/tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "flow/qu.hpp"
#include "flow/wells.hpp"
#include "state/state.hpp"

namespace {

using vk::State;

// A fresh state whose report goes to a scratch file that the test can read.
struct Fixture : ::testing::Test {
  std::unique_ptr<State> s = std::make_unique<State>();
  std::FILE* file = std::tmpfile();
  vk::Report report{file};
  Fixture() { s->report = &report; }
  ~Fixture() override { std::fclose(file); }

  std::string printed() {
    report.flush();
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fseek(file, 0, SEEK_END);
    return text;
  }

  // Item 1 with a time table of the given points.
  void table(const std::vector<double>& t, const std::vector<double>& q,
             const std::vector<double>& h = {}) {
    auto& g = s->gen;
    g.GELEM(1) = "AA  1";
    g.GSORC(1) = "INJ 1";
    g.GTPOS(1) = 7;  // tables of other items before it
    g.GLTAB(1) = static_cast<std::int64_t>(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      g.GTTIME(8 + static_cast<std::int64_t>(i)) = t[i];
      g.GTRATE(8 + static_cast<std::int64_t>(i)) = q[i];
      if (!h.empty()) g.GTENTH(8 + static_cast<std::int64_t>(i)) = h[i];
    }
  }

  void step(double t0, double t1) {
    s->ts.SUMTIM = t0;
    s->ts.DELTEX = t1 - t0;
  }
};

using TableTest = Fixture;

TEST_F(TableTest, FindlIntervalConventions) {
  table({0, 10, 20, 30, 40}, {0, 0, 0, 0, 0});
  struct Case {
    double tt;
    std::int64_t it;
  } cases[] = {{0, 1}, {5, 1}, {10, 2}, {19.999, 2}, {20, 3}, {30, 4}, {35, 4}, {40, 4}};
  for (const auto& c : cases) {
    std::int64_t it = -1;
    EXPECT_TRUE(vk::FINDL(*s, 7, 5, c.tt, it)) << c.tt;
    EXPECT_EQ(it, c.it) << c.tt;
  }
  // Two points: everything inside is interval 1.
  for (double tt : {0.0, 3.0, 10.0}) {
    std::int64_t it = -1;
    EXPECT_TRUE(vk::FINDL(*s, 7, 2, tt, it));
    EXPECT_EQ(it, 1);
  }
  EXPECT_EQ(printed(), "");
  std::int64_t it = -1;
  EXPECT_FALSE(vk::FINDL(*s, 7, 5, 40.5, it));
  EXPECT_FALSE(vk::FINDL(*s, 7, 5, -1.0, it));
  EXPECT_FALSE(vk::FINDL(*s, 7, 5, std::nan(""), it));
  EXPECT_EQ(it, -1);
  const std::string out = printed();
  EXPECT_NE(out.find(" 0.405000E+02 IS OUTSIDE THE RANGE  ( 0.0000E+00, 0.4000E+02)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("-.100000E+01 IS OUTSIDE THE RANGE"), std::string::npos) << out;
}

TEST_F(TableTest, LinearInterpolationOfRatesAndEnthalpies) {
  table({0, 100, 300}, {10, 20, 0}, {1e5, 3e5, 5e5});
  EXPECT_DOUBLE_EQ(vk::QINTER(*s, 7, 1, 25.0), 12.5);
  EXPECT_DOUBLE_EQ(vk::QINTER(*s, 7, 2, 250.0), 5.0);
  EXPECT_DOUBLE_EQ(vk::HINTER(*s, 7, 1, 50.0), 2e5);
  EXPECT_DOUBLE_EQ(vk::HINTER(*s, 7, 2, 300.0), 5e5);
}

// Rate and enthalpy for one step under each MOP(12) method.
struct TtabCase {
  const char* what;
  int mop12;
  double t0, t1;
  char itab;
  double gx, ex;  // expected
};

TEST_F(TableTest, ThreeInterpolationMethods) {
  // (0 s, 10 kg/s), (100 s, 20 kg/s), (1000 s, 20 kg/s) with enthalpies.
  const std::vector<double> t{0, 100, 1000}, q{10, 20, 20}, h{1e5, 2e5, 3e5};
  const TtabCase cases[] = {
      {"mean of the interpolated ends", 0, 50, 150, 'T', (15.0 + 20.0) / 2, (1.5e5 + 2.0556e5) / 2},
      {"mean of the interval-start values", 1, 50, 350, 'T', (10.0 + 20.0) / 2, 1.5e5},
      {"exact average of the step rate", 2, 50, 150, 'T', 15.0, (500 * 1e5 + 1000 * 2e5) / 1500.0},
      {"within one interval", 2, 120, 900, 'T', 20.0, 2e5},
      {"several intervals, no enthalpies", 2, 50, 350, ' ', (50 * 10 + 250 * 20) / 300.0, 0.0},
      {"one interval, no enthalpies", 2, 10, 60, ' ', 10.0, -7.0},  // enthalpy left as it was
      {"step ending exactly at the last time", 0, 900, 1000, ' ', 20.0, -7.0},
  };
  table(t, q, h);
  for (const auto& c : cases) {
    s->rp.MOP[12] = c.mop12;
    step(c.t0, c.t1);
    double gx = -1.0, ex = -7.0;
    s->fl.IFAIL = 0;
    vk::TTAB(*s, 1, 3, c.itab, 1, gx, ex);
    EXPECT_EQ(s->fl.IFAIL, 0) << c.what;
    EXPECT_NEAR(gx, c.gx, 1e-12 * std::fabs(c.gx)) << c.what;
    EXPECT_NEAR(ex, c.ex, 1e-4 * std::fabs(c.ex)) << c.what;
  }
  EXPECT_EQ(printed(), "");
}

TEST_F(TableTest, RampGivesTheRateAtMidStepAndStepsAreAveragedExactly) {
  table({0, 1000}, {0, 4}, {0, 8e5});
  s->rp.MOP[12] = 0;
  step(130, 410);
  double gx = 0, ex = 0;
  vk::TTAB(*s, 1, 2, 'X', 1, gx, ex);
  EXPECT_DOUBLE_EQ(gx, 4.0 * 270 / 1000);
  EXPECT_DOUBLE_EQ(ex, 8e5 * 270 / 1000);
  // The exact average of a step spanning four intervals of a step function.
  table({0, 10, 20, 30, 40}, {1, 2, 4, 8, 16});
  s->rp.MOP[12] = 2;
  step(5, 35);
  vk::TTAB(*s, 1, 5, ' ', 1, gx, ex);
  EXPECT_DOUBLE_EQ(gx, (5 * 1 + 10 * 2 + 10 * 4 + 5 * 8) / 30.0);
}

TEST_F(TableTest, StepBeyondTheTableFailsAndLeavesTheRate) {
  table({0, 100, 1000}, {10, 20, 20});
  s->ts.KCYC = 12;
  for (int mop12 : {0, 1, 2}) {
    s->rp.MOP[12] = mop12;
    step(900, 1000.0000001);
    s->fl.IFAIL = 0;
    double gx = -1.0, ex = -2.0;
    vk::TTAB(*s, 1, 3, 'T', 1, gx, ex);
    EXPECT_EQ(s->fl.IFAIL, 3);
    EXPECT_EQ(gx, -1.0);
    EXPECT_EQ(ex, -2.0);
  }
  const std::string out = printed();
  EXPECT_NE(out.find(" 0.100000E+04 IS OUTSIDE THE RANGE  ( 0.0000E+00, 0.1000E+04)\n"
                     " AT KCYC =   12 EXCEED GENERATION TIME TABLE AT ELEMENT AA  1 (SOURCE INJ 1) "
                     "-- WILL REDUCE DELTE\n"),
            std::string::npos)
      << out;
  // A step that starts before the table fails on its start time.
  step(-1, 10);
  s->fl.IFAIL = 0;
  double gx = 0, ex = 0;
  vk::TTAB(*s, 1, 3, ' ', 1, gx, ex);
  EXPECT_EQ(s->fl.IFAIL, 3);
}

// ---------------------------------------------------------------- wells

// Wellbore table: rates G, enthalpies H, pressures PT(i,k) = f(G(i), H(k)).
template <class F>
void wellbore_table(State& s, std::int64_t item, const std::vector<double>& g,
                    const std::vector<double>& h, F f, bool new_table = true) {
  auto& gen = s.gen;
  if (new_table) {
    const auto p0 = static_cast<std::int64_t>(gen.WFLO.raw().size());
    ++gen.NWTAB;
    gen.WPOS.raw().push_back(p0);
    gen.WNG.raw().push_back(static_cast<std::int64_t>(g.size()));
    gen.WNH.raw().push_back(static_cast<std::int64_t>(h.size()));
    for (double x : g) gen.WFLO.raw().push_back(x);
    for (double x : h) gen.WFLO.raw().push_back(x);
    for (double gi : g)
      for (double hk : h) gen.WFLO.raw().push_back(f(gi, hk));
  }
  gen.WTAB(item) = gen.NWTAB;
}

// Bilinear in each cell, with a kink at G = 10 and H = 2e5.
double pwb_of(double g, double h) {
  return 2e5 + 1e4 * g + 0.05 * h + 1e-3 * g * h + (g > 10 ? 5e3 * (g - 10) : 0.0);
}

using WellTest = Fixture;

TEST_F(WellTest, BilinearTableReproducesPiecewiseBilinearPressures) {
  const std::vector<double> g{0, 5, 10, 20}, h{1e5, 2e5, 4e5};
  wellbore_table(*s, 1, g, h, pwb_of);
  struct Case {
    double g, h, dpdg;
  } cases[] = {
      {2.5, 1.5e5, 1e4 + 1e-3 * 1.5e5},  {0, 1e5, 1e4 + 1e-3 * 1e5},
      {10, 2e5, 1e4 + 1e-3 * 2e5},        // an interior rate ends its interval
      {15, 3e5, 1e4 + 1e-3 * 3e5 + 5e3},  // beyond the kink
      {20, 4e5, 1e4 + 1e-3 * 4e5 + 5e3}, {7.5, 4e5, 1e4 + 1e-3 * 4e5},
  };
  for (const auto& c : cases) {
    double pwb = 0, dpdg = 0;
    EXPECT_TRUE(vk::WF(*s, 1, c.g, c.h, pwb, dpdg));
    EXPECT_NEAR(pwb, pwb_of(c.g, c.h), 1e-9 * pwb) << c.g << " " << c.h;
    EXPECT_NEAR(dpdg, c.dpdg, 1e-9 * c.dpdg) << c.g << " " << c.h;
  }
  EXPECT_EQ(s->fl.IFAIL, 0);
  // Outside the rates or the enthalpies: message, IFAIL = 3, results untouched.
  for (auto [gg, hh] : {std::pair{-0.1, 2e5}, {20.5, 2e5}, {5.0, 0.5e5}, {5.0, 4.1e5}}) {
    s->fl.IFAIL = 0;
    double pwb = -1, dpdg = -2;
    EXPECT_FALSE(vk::WF(*s, 1, gg, hh, pwb, dpdg));
    EXPECT_EQ(s->fl.IFAIL, 3);
    EXPECT_EQ(pwb, -1);
    EXPECT_EQ(dpdg, -2);
  }
  const std::string out = printed();
  EXPECT_NE(out.find(" &&& WF &&&   G = -.100000E+00 IS OUTSIDE THE RANGE (0.000000E+00,"
                     "0.200000E+02)   &&&&&&&&&&\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" &&& WF &&&   H = 0.410000E+06 IS OUTSIDE THE RANGE (0.100000E+06,"
                     "0.400000E+06)   &&&&&&&&&&\n"),
            std::string::npos)
      << out;
}

// One element of single-phase liquid with a wellhead-pressure well.
struct WellElement : Fixture {
  double rho = 990.0, mu = 5e-4, kr = 0.8, h = 2.5e5, p = 6e5;
  void setup(double pi, double pressure = 6e5) {
    p = pressure;
    auto& z = s->sz;
    z.NEL = z.NELA = 1;
    z.NOGN = 1;
    s->el.ELEM(1) = "AA  1";
    s->el.VOL(1) = 4.0;
    s->ts.DELTW = 20.0;
    auto& g = s->gen;
    g.GELEM(1) = "AA  1";
    g.GSORC(1) = "WEL 1";
    g.GTYPE(1) = "F12  ";
    g.GNEL(1) = 1;
    g.GKTYP(1) = z.NKP1 + 2;
    g.PI(1) = pi;
    s->X(1) = p;
    s->DELX(1) = 100.0;
    for (int l = 2; l <= 4; ++l) s->DELX(l) = 1e-6;
    s->PAR.assign(static_cast<std::size_t>(z.NEQP1 * z.NSPS), 0.0);
    for (std::int64_t m = 1; m <= z.NEQP1; ++m) {
      const std::int64_t b = (m - 1) * z.NSPS;
      for (std::int64_t np = 1; np <= 3; ++np) s->PAR(b + (np - 1) * z.NBNK + 3) = 1.0;  // absent
      const std::int64_t q = b + z.NBNK;  // aqueous phase
      s->PAR(q + 1) = 1.0;
      s->PAR(q + 2) = kr;
      s->PAR(q + 3) = mu;
      s->PAR(q + 4) = rho;
      s->PAR(q + 5) = h;
      s->PAR(q + z.NB + 1) = 0.99;
      s->PAR(q + z.NB + 2) = 0.01;
    }
  }
};

TEST_F(WellElement, WellheadPressureWellSatisfiesTableAndInflow) {
  setup(4e-12);
  // PWB = 2e5 + a*G + c*H in the range of the solution.
  const double a = 3e4, c = 0.1;
  wellbore_table(*s, 1, {0, 4, 8, 50}, {1e5, 3e5},
                 [&](double g, double hh) { return 2e5 + a * g + c * hh; });
  s->gen.GWELL0(1) = 10.0;
  vk::PHASF(*s, 1, 0, 0, s->ts.DELTW / 4.0);
  ASSERT_EQ(s->fl.IFAIL, 0) << printed();
  const double mob = kr * rho / mu * s->gen.PI(1);
  // G = (P - PWB(G)) * PI * mobility, solved for G.
  const double g = (p - 2e5 - c * h) * mob / (1 + a * mob);
  EXPECT_NEAR(s->gen.GRATE(1), -g, 1e-9 * g);
  EXPECT_NEAR(s->gen.GWELL0(1), g, 1e-9 * g);
  EXPECT_NEAR(s->gen.PWB(1), 2e5 + a * g + c * h, 1e-3);
  EXPECT_NEAR(s->gen.GENTH(1), h, 1e-6);
  EXPECT_DOUBLE_EQ(s->gen.FF(2), 1.0);
  EXPECT_EQ(s->gen.FF(1), 0.0);
  // Source terms: the produced water and air, and the produced enthalpy.
  const double fac = 5.0;
  const auto& Q = s->flow.Q;
  EXPECT_NEAR(Q(1, 1), 0.99 * g * fac, 1e-9 * g);
  EXPECT_NEAR(Q(2, 1), 0.01 * g * fac, 1e-9 * g);
  EXPECT_NEAR(Q(4, 1), h * g * fac, 1e-9 * h * g);
  // The state with the pressure incremented produces at dG/dP more.
  const double dgdp = mob / (1 + a * mob);
  EXPECT_NEAR((Q(1, 2) - Q(1, 1)) / s->DELX(1), 0.99 * dgdp * fac, 1e-4 * dgdp * fac);
  EXPECT_NEAR(Q(1, 3), Q(1, 1), 1e-12 * g);
}

TEST_F(WellElement, IterationStartsInsideATableOfSmallRates) {
  // Rates up to 2 kg/s only: from the usual start of 10 the first
  // interpolation would leave the table and fail every step.
  setup(4e-12, 3e5);
  const double a = 3e4, c = 0.1;
  auto pwb = [&](double g, double hh) { return 2e5 + a * g + c * hh; };
  wellbore_table(*s, 1, {0, 0.5, 1, 2}, {1e5, 3e5}, pwb);
  ASSERT_DOUBLE_EQ(vk::wellbore_start_rate(*s, 1), 1.0);  // the middle of the rates
  s->gen.GWELL0(1) = vk::wellbore_start_rate(*s, 1);
  vk::PHASF(*s, 1, 0, 0, 5.0);
  ASSERT_EQ(s->fl.IFAIL, 0) << printed();
  const double mob = kr * rho / mu * s->gen.PI(1);
  const double g = (p - 2e5 - c * h) * mob / (1 + a * mob);
  EXPECT_NEAR(s->gen.GWELL0(1), g, 1e-9 * g);
  // A table that reaches 10 keeps the usual start.
  wellbore_table(*s, 1, {0, 4, 8, 50}, {1e5, 3e5}, pwb);
  EXPECT_DOUBLE_EQ(vk::wellbore_start_rate(*s, 1), 10.0);
}

TEST_F(WellElement, IterationPrintoutAtMop4Level5) {
  setup(4e-12);
  wellbore_table(*s, 1, {0, 50}, {1e5, 3e5}, [](double g, double) { return 2e5 + 3e4 * g; });
  s->gen.GWELL0(1) = 10.0;
  s->rp.MOP[4] = 5;
  vk::PHASF(*s, 1, 0, 0, 5.0);
  const std::string out = printed();
  EXPECT_NE(out.find(" M= 1 NP=2 KR=0.800000E+00 VIS=0.500000E-03 D=0.990000E+03 FF=0.158400E+07 "
                     "FFS=0.158400E+07 EGFFS=0.396000E+12\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" IG= 1   PWB=0.500000E+06   GWELL=0.100000E+02   GRES="), std::string::npos)
      << out;
  EXPECT_NE(out.find(" IG= 2 "), std::string::npos);  // a linear table converges at once
  EXPECT_EQ(out.find(" IG= 3 "), std::string::npos);
}

TEST_F(WellElement, ElementBelowTheTablePressureFailsTheStep) {
  // The drawdown is negative at every rate of the table: the iteration moves
  // to negative rates, below the first table rate.
  setup(4e-12, 1.5e5);
  wellbore_table(*s, 1, {0, 50}, {1e5, 3e5}, [](double g, double) { return 2e5 + 3e4 * g; });
  s->gen.GWELL0(1) = 10.0;
  s->gen.PWB(1) = -9.0;
  s->ts.KCYC = 3;
  vk::PHASF(*s, 1, 0, 0, 5.0);
  EXPECT_EQ(s->fl.IFAIL, 3);
  EXPECT_EQ(s->gen.PWB(1), -9.0);  // no state-1 result was stored
  EXPECT_EQ(s->gen.GWELL0(1), 10.0);
  const std::string out = printed();
  EXPECT_NE(out.find(" &&& WF &&&   G = -"), std::string::npos) << out;
  EXPECT_NE(out.find(" AT KCYC =    3 EXCEED *WFLO* TABLE DATA AT ELEMENT AA  1 (SOURCE WEL 1) -- "
                     "WILL REDUCE DELTEX\n"),
            std::string::npos)
      << out;
}

TEST_F(WellElement, NonConvergingIterationFailsAfterTwentyOneEvaluations) {
  // A wellbore curve that falls with the rate and then stays flat, such that
  // inflow and delivery never meet: with PI * mobility = 1e-6 the residual is
  // 1 + |G - 10|, and Newton's steps alternate between G = 9 and G = 11.
  setup(1e-6 / (kr * rho / mu), 2e7);
  wellbore_table(*s, 1, {0, 10, 20}, {1e5, 3e5},
                 [](double g, double) { return g <= 10 ? (31 - 2 * g) * 1e6 : 1.1e7; });
  s->gen.GWELL0(1) = 12.0;
  s->ts.KCYC = 7;
  s->rp.MOP[4] = 5;
  vk::PHASF(*s, 1, 0, 0, 5.0);
  EXPECT_EQ(s->fl.IFAIL, 3);
  const std::string out = printed();
  EXPECT_NE(out.find(" IG=21 "), std::string::npos) << out;
  EXPECT_EQ(out.find(" IG=22 "), std::string::npos) << out;
  EXPECT_NE(out.find(" AT KCYC =    7, ELEMENT AA  1 (SOURCE WEL 1) NO CONVERGENCE FOR PWB = "
                     "0.110000E+08   GRES = -.900000E+01   GWEL = 0.110000E+02\n"),
            std::string::npos)
      << out;
}

TEST_F(WellElement, ItemsSharingATableKeepTheirOwnWellData) {
  setup(4e-12);
  auto& z = s->sz;
  z.NOGN = 2;
  auto& g = s->gen;
  g.GELEM(2) = "AA  1";
  g.GSORC(2) = "WEL 2";
  g.GTYPE(2) = "F12  ";
  g.GNEL(2) = 1;
  g.GKTYP(2) = z.NKP1 + 2;
  g.PI(2) = 2e-12;
  auto pwb = [](double gg, double) { return 2e5 + 3e4 * gg; };
  wellbore_table(*s, 1, {0, 50}, {1e5, 3e5}, pwb);
  wellbore_table(*s, 2, {0, 50}, {1e5, 3e5}, pwb, false);
  s->CO.assign(16, 0.0);
  s->ts.ITER = 1;
  vk::QU(*s);  // first call: both wells start from 10
  ASSERT_EQ(s->fl.IFAIL, 0) << printed();
  EXPECT_EQ(g.WTAB(1), g.WTAB(2));
  const double mob = kr * rho / mu;
  for (int j : {1, 2}) {
    const double m = mob * g.PI(j), rate = (p - 2e5) * m / (1 + 3e4 * m);
    EXPECT_NEAR(g.GWELL0(j), rate, 1e-9 * rate) << j;
    EXPECT_NEAR(g.GRATEA(j), -rate, 1e-9 * rate) << j;
    EXPECT_NEAR(g.PWB(j), 2e5 + 3e4 * rate, 1e-4) << j;
  }
  EXPECT_NE(g.GWELL0(1), g.GWELL0(2));
  // Both produce: the water balance of the element gains both rates.
  EXPECT_NEAR(s->R(1), 0.99 * 5.0 * (g.GWELL0(1) + g.GWELL0(2)), 1e-9);
}

}  // namespace
