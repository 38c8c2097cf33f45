// Sinks and sources: injection at constant and tabulated rates, production by
// mobility and by mass in place, wells on deliverability with the gravity
// correction over several layers, the diagnostic printout, the load-time
// checks, and mass and energy conservation of a closed element under
// injection through the assembly's Newton iteration.
#include "flow/qu.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "exec/main.hpp"
#include "flow/multi.hpp"
#include "lineq/lineq.hpp"
#include "state/state.hpp"
#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"
#include "support/sim_run.hpp"

namespace {

using vk::State;

// Toy secondary parameters from the primary variables (P, SG, unused, T):
// gas and aqueous phases with smooth properties, no NAPL.
struct Toy {
  double rho_l(double p, double t) const {
    return 1000.0 * (1 + 4.5e-10 * (p - 1e5) - 2e-4 * (t - 20));
  }
  double rho_g(double p, double t) const { return p * 0.029 / (8.314 * (t + 273.15)); }
  double mu_l(double t) const { return 1e-3 * (1 - 0.01 * (t - 20)); }
  double pc(double sg) const { return -2e4 * sg; }
  double xair_l = 0.001;  // air dissolved in the aqueous phase
};

struct QuFixture : ::testing::Test {
  std::unique_ptr<State> s = std::make_unique<State>();
  std::FILE* file = std::tmpfile();
  vk::Report report{file};
  Toy toy;

  QuFixture() { s->report = &report; }
  ~QuFixture() override { std::fclose(file); }

  std::string printed() {
    report.flush();
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  // n elements of 2 m3 (the last `inactive` of them inactive), DELTW = 10 s.
  void mesh(int n, int inactive = 0) {
    auto& z = s->sz;
    z.NEL = n;
    z.NELA = n - inactive;
    s->ts.DELTW = 10.0;
    s->ts.DELTEX = 10.0;
    s->ts.ITER = 1;
    s->dom.POR[1] = 0.25;
    s->dom.DROK[1] = 2600;
    s->dom.SPH[1] = 900;
    for (int e = 1; e <= n; ++e) {
      s->el.ELEM(e) = vk::Name5("AA " + std::to_string(10 + e));
      s->el.VOL(e) = 2.0;
      s->el.IMAT(e) = 1;
      s->el.PHI(e) = 0.25;
      s->el.TREF(e) = 20;
      s->el.PREF(e) = 1e5;
      const auto l = (e - 1) * z.NKP1;
      s->X(l + 1) = 3e5;
      s->X(l + 2) = 0.3;
      s->X(l + 4) = 40.0;
      s->DELX(l + 1) = 1e-1;
      s->DELX(l + 2) = 1e-7;
      s->DELX(l + 3) = 1e-7;
      s->DELX(l + 4) = 1e-5;
    }
    s->PAR.assign(static_cast<std::size_t>(n * z.NEQP1 * z.NSPS), 0.0);
    s->R.fill(0.0);
    s->CO.assign(static_cast<std::size_t>(n * z.NEQ * z.NEQ + 1), 0.0);
  }

  double& par(int n, int m, int j, int slot) {
    const auto& z = s->sz;
    return s->PAR((n - 1) * z.NEQP1 * z.NSPS + (m - 1) * z.NSPS + (j - 1) * z.NBNK + slot);
  }

  // PAR of every element and state from X+DX (+DELX of the incremented one).
  void evaluate() {
    const auto& z = s->sz;
    for (int n = 1; n <= z.NEL; ++n)
      for (int m = 1; m <= z.NEQP1; ++m) {
        double v[5] = {};
        for (int k = 1; k <= z.NKP1; ++k) {
          const auto l = (n - 1) * z.NKP1 + k;
          v[k] = s->X(l) + s->DX(l) + (m == k + 1 ? s->DELX(l) : 0.0);
        }
        const double p = v[1], sg = v[2], t = v[z.NKP1];
        for (int j = 1; j <= 3; ++j)
          for (int q = 1; q <= z.NBNK; ++q) par(n, m, j, q) = 0.0;
        if (sg > 0) {
          par(n, m, 1, 1) = sg;
          par(n, m, 1, 2) = sg * sg;
          par(n, m, 1, 3) = 1.8e-5;
          par(n, m, 1, 4) = toy.rho_g(p, t);
          par(n, m, 1, 5) = 2.5e6 + 1.9e3 * t;
          par(n, m, 1, 7) = 0.01 + 1e-3 * t;
          par(n, m, 1, 8) = 0.99 - 1e-3 * t;
        } else {
          par(n, m, 1, 3) = 1.0;
        }
        par(n, m, 2, 1) = 1 - sg;
        par(n, m, 2, 2) = (1 - sg) * (1 - sg);
        par(n, m, 2, 3) = toy.mu_l(t);
        par(n, m, 2, 4) = toy.rho_l(p, t);
        par(n, m, 2, 5) = 4186.0 * t;
        par(n, m, 2, 6) = toy.pc(sg);
        par(n, m, 2, 7) = 1 - toy.xair_l;
        par(n, m, 2, 8) = toy.xair_l;
        par(n, m, 3, 3) = 1.0;
        s->PAR((n - 1) * z.NEQP1 * z.NSPS + (m - 1) * z.NSPS + z.NSPS - 1) = t;
      }
  }

  // Item j of type code ktyp in element n.
  void item(int j, int n, std::int64_t ktyp, const char* type, double v1, double v2 = 0.0) {
    auto& g = s->gen;
    g.GELEM(j) = n > 0 ? s->el.ELEM(n) : vk::Name5("ZZ 99");
    g.GSORC(j) = vk::Name5("SRC" + std::to_string(10 + j));
    g.GTYPE(j) = type;
    g.GNEL(j) = n;
    g.GKTYP(j) = ktyp;
    g.GLTAB(j) = 1;
    g.GRATE(j) = v1;
    g.GENTH(j) = v2;
    if (ktyp == s->sz.NKP1 + 1) {
      g.PI(j) = v1;
      g.PWB(j) = v2;
    }
    s->sz.NOGN = std::max<std::int64_t>(s->sz.NOGN, j);
  }

  // Time table of item j (enthalpies when given).
  void table(int j, const std::vector<double>& t, const std::vector<double>& q,
             const std::vector<double>& h = {}) {
    auto& g = s->gen;
    std::int64_t pos = 0;
    for (int i = 1; i < j; ++i) pos += std::abs(g.GLTAB(i)) > 1 ? std::abs(g.GLTAB(i)) : 0;
    g.GTPOS(j) = pos;
    g.GLTAB(j) = static_cast<std::int64_t>(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      g.GTTIME(pos + 1 + static_cast<std::int64_t>(i)) = t[i];
      g.GTRATE(pos + 1 + static_cast<std::int64_t>(i)) = q[i];
      if (!h.empty()) g.GTENTH(pos + 1 + static_cast<std::int64_t>(i)) = h[i];
    }
  }

  void clear() {
    s->R.fill(0.0);
    s->CO.fill(0.0);
  }

  // -dR/dx of element 1 by central differences of QU's residuals, against
  // the diagonal block that QU assembled.
  void expect_jacobian_matches_differences(double rel) {
    const auto& z = s->sz;
    clear();
    evaluate();
    vk::QU(*s);
    std::vector<double> co(static_cast<std::size_t>(z.NEQ * z.NEQ));
    for (int k = 0; k < z.NEQ * z.NEQ; ++k) co[static_cast<std::size_t>(k)] = s->CO(k + 1);
    const double steps[] = {1.0, 1e-5, 1e-5, 1e-3};
    for (int l = 1; l <= z.NEQ; ++l) {
      std::vector<double> rp(static_cast<std::size_t>(z.NEQ)), rm(static_cast<std::size_t>(z.NEQ));
      for (int sign : {1, -1}) {
        s->DX(l) = sign * steps[l - 1];
        clear();
        evaluate();
        vk::QU(*s);
        for (int k = 1; k <= z.NEQ; ++k)
          (sign > 0 ? rp : rm)[static_cast<std::size_t>(k - 1)] = s->R(k);
      }
      s->DX(l) = 0.0;
      for (int k = 1; k <= z.NEQ; ++k) {
        const double fd =
            (rp[static_cast<std::size_t>(k - 1)] - rm[static_cast<std::size_t>(k - 1)]) /
            (2 * steps[l - 1]);
        const double jac = -co[static_cast<std::size_t>((k - 1) * z.NEQ + (l - 1))];
        EXPECT_NEAR(jac, fd, rel * std::fabs(fd) + 1e-14) << "row " << k << " column " << l;
      }
    }
    clear();
    evaluate();
  }
};

// ---------------------------------------------------------------- injection

TEST_F(QuFixture, ConstantInjectionOfComponentsAndHeat) {
  mesh(2, 1);
  evaluate();
  const auto nkp1 = s->sz.NKP1;
  item(1, 1, 1, "WATE ", 0.3, 1.2e5);
  item(2, 1, nkp1, "HEAT ", 500.0);
  item(3, 1, 2, "AIR  ", 0.01, 3e5);
  item(4, 2, 1, "WATE ", 7.0, 1e5);  // inactive element
  item(5, 0, 1, "WATE ", 9.0, 1e5);  // unknown element
  vk::QU(*s);
  const double fac = 10.0 / 2.0;
  EXPECT_DOUBLE_EQ(s->R(1), -0.3 * fac);
  EXPECT_DOUBLE_EQ(s->R(2), -0.01 * fac);
  EXPECT_EQ(s->R(3), 0.0);
  EXPECT_DOUBLE_EQ(s->R(4), -(0.3 * 1.2e5 + 500 + 0.01 * 3e5) * fac);
  for (int k = 5; k <= 8; ++k) EXPECT_EQ(s->R(k), 0.0);
  for (int k = 1; k <= 32; ++k) EXPECT_EQ(s->CO(k), 0.0) << k;  // fixed rates: no derivatives
  EXPECT_EQ(s->gen.GRATEA(1), 0.3);
  EXPECT_EQ(s->gen.GRATEA(2), 500.0);
  EXPECT_EQ(s->gen.GRATEA(4), 0.0);

  // Isothermal (NEQ = NK): heat items add nothing, injections no energy term.
  s->sz.NEQ = 3;
  s->derive_sizes();
  mesh(2, 1);
  evaluate();
  vk::QU(*s);
  EXPECT_DOUBLE_EQ(s->R(1), -0.3 * fac);
  EXPECT_DOUBLE_EQ(s->R(2), -0.01 * fac);
  for (int k = 3; k <= 6; ++k) EXPECT_EQ(s->R(k), 0.0) << k;
}

TEST_F(QuFixture, TabulatedRatesAndEnthalpies) {
  mesh(1);
  evaluate();
  const auto nkp1 = s->sz.NKP1;
  s->rp.MOP[12] = 0;
  s->ts.SUMTIM = 40.0;  // step from 40 s to 50 s: mid-step at 45 s
  item(1, 1, 1, "COM1E", 0, 0);
  table(1, {0, 100}, {0.0, 1.0}, {1e5, 2e5});
  item(2, 1, nkp1, "HEAT ", 0);
  table(2, {0, 90}, {0.0, 900.0});
  vk::QU(*s);
  ASSERT_EQ(s->fl.IFAIL, 0);
  const double fac = 5.0;
  EXPECT_DOUBLE_EQ(s->gen.GRATE(1), 0.45);
  EXPECT_DOUBLE_EQ(s->gen.GENTH(1), 1.45e5);
  EXPECT_DOUBLE_EQ(s->gen.GRATE(2), 450.0);
  EXPECT_DOUBLE_EQ(s->gen.GRATEA(2), 450.0);
  EXPECT_DOUBLE_EQ(s->R(1), -0.45 * fac);
  EXPECT_DOUBLE_EQ(s->R(4), -(0.45 * 1.45e5 + 450.0) * fac);

  // A step past the end of the heat table: IFAIL = 3, items after it untouched.
  item(3, 1, 2, "AIR  ", 1.0);
  clear();
  s->ts.SUMTIM = 85.0;
  vk::QU(*s);
  EXPECT_EQ(s->fl.IFAIL, 3);
  EXPECT_DOUBLE_EQ(s->R(1), -s->gen.GRATE(1) * fac);  // the first item was applied
  EXPECT_EQ(s->R(2), 0.0);                            // the third was never reached
  EXPECT_DOUBLE_EQ(s->gen.GRATE(2), 450.0);
  EXPECT_NE(printed().find("EXCEED GENERATION TIME TABLE AT ELEMENT AA 11 (SOURCE SRC12)"),
            std::string::npos);
}

// ---------------------------------------------------------------- production

TEST_F(QuFixture, ProductionByMobilityAndByMassInPlace) {
  mesh(1);
  evaluate();
  item(1, 1, 1, "MASS ", -0.5);
  const double fac = 5.0, sg = 0.3, p = 3e5, t = 40.0;
  const double rg = toy.rho_g(p, t), rl = toy.rho_l(p, t);
  const double hg = 2.5e6 + 1.9e3 * t, hl = 4186.0 * t;
  const double xg = 0.01 + 1e-3 * t;
  struct Case {
    int mop9;
    double fg, fl;  // unnormalised phase factors
  } cases[] = {
      {0, sg * sg * rg / 1.8e-5, (1 - sg) * (1 - sg) * rl / toy.mu_l(t)},
      {1, sg * rg, (1 - sg) * rl},
  };
  for (const auto& c : cases) {
    s->rp.MOP[9] = c.mop9;
    clear();
    vk::QU(*s);
    const double fg = c.fg / (c.fg + c.fl), fl = c.fl / (c.fg + c.fl);
    EXPECT_NEAR(s->gen.FF(1), fg, 1e-6 * fg) << c.mop9;  // last state: T incremented
    EXPECT_NEAR(s->gen.FF(2), fl, 1e-6) << c.mop9;
    EXPECT_EQ(s->gen.FF(3), 0.0);
    EXPECT_NEAR(s->gen.GENTH(1), fg * hg + fl * hl, 1e-6 * hg);
    // Residuals of state 1: every component and the heat leave with the fluid.
    EXPECT_NEAR(s->R(1), 0.5 * fac * (xg * fg + 0.999 * fl), 1e-12);
    EXPECT_NEAR(s->R(2), 0.5 * fac * ((1 - xg) * fg + 0.001 * fl), 1e-12);
    EXPECT_NEAR(s->R(4), 0.5 * fac * (fg * hg + fl * hl), 1e-6);
    EXPECT_EQ(s->gen.GRATEA(1), -0.5);
    expect_jacobian_matches_differences(2e-4);
  }
  // With a table-option character only the component of the item's type
  // leaves, with the item's own enthalpy.
  s->gen.GTYPE(1) = "MASSX";
  s->gen.GENTH(1) = 1e5;
  clear();
  vk::QU(*s);
  EXPECT_DOUBLE_EQ(s->R(1), 0.5 * fac);
  EXPECT_EQ(s->R(2), 0.0);
  EXPECT_DOUBLE_EQ(s->R(4), 0.5 * fac * 1e5);
}

TEST_F(QuFixture, ProductionFromSinglePhaseLiquidAndWithoutMobilePhase) {
  mesh(1);
  s->X(2) = 0.0;  // no gas
  evaluate();
  item(1, 1, 1, "MASS ", -0.2);
  for (int mop9 : {0, 1}) {
    s->rp.MOP[9] = mop9;
    clear();
    vk::QU(*s);
    EXPECT_EQ(s->gen.FF(1), 0.0);
    EXPECT_DOUBLE_EQ(s->gen.FF(2), 1.0);
    EXPECT_DOUBLE_EQ(s->R(1), 0.2 * 5.0 * 0.999);
    EXPECT_NEAR(s->gen.GENTH(1), 4186.0 * 40, 0.1);  // of the last state, T incremented
  }
  // No phase can move: fractions and produced enthalpy stay 0.
  for (int m = 1; m <= s->sz.NEQP1; ++m) par(1, m, 2, 2) = 0.0;
  s->rp.MOP[9] = 0;
  clear();
  vk::QU(*s);
  for (int np = 1; np <= 3; ++np) EXPECT_EQ(s->gen.FF(np), 0.0);
  EXPECT_EQ(s->gen.GENTH(1), 0.0);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(s->R(k), 0.0);
}

// ------------------------------------------------------- wells on deliverability

TEST_F(QuFixture, DeliverabilityWellProducesUntilPressureFallsToBottomHole) {
  mesh(1);
  evaluate();
  const auto delv = s->sz.NKP1 + 1;
  const double pi = 2e-12, pwb = 2.2e5;
  item(1, 1, delv, "DELV ", pi, pwb);
  vk::QU(*s);
  const double p = 3e5, t = 40.0, sg = 0.3;
  const double fg = sg * sg * toy.rho_g(p, t) / 1.8e-5 * (p - pwb) * pi;
  const double fl =
      (1 - sg) * (1 - sg) * toy.rho_l(p, t) / toy.mu_l(t) * (p + toy.pc(sg) - pwb) * pi;
  EXPECT_NEAR(s->gen.GRATE(1), -(fg + fl), 1e-6 * (fg + fl));
  EXPECT_DOUBLE_EQ(s->gen.GRATEA(1), s->gen.GRATE(1));
  EXPECT_NEAR(s->R(1), 5.0 * (fg * (0.01 + 1e-3 * t) + fl * 0.999), 1e-9);
  expect_jacobian_matches_differences(2e-4);

  // The aqueous phase pressure below PWB: only gas flows. Both below: nothing.
  s->gen.PWB(1) = 2.97e5;
  clear();
  vk::QU(*s);
  EXPECT_EQ(s->gen.FF(2), 0.0);
  EXPECT_NEAR(s->gen.FF(1), 1.0, 1e-15);
  EXPECT_GT(s->R(1), 0.0);
  s->gen.PWB(1) = 3.5e5;
  clear();
  vk::QU(*s);
  EXPECT_EQ(s->gen.GRATE(1), 0.0);
  EXPECT_EQ(s->gen.GENTH(1), 0.0);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(s->R(k), 0.0);
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(s->CO(k), 0.0);
}

TEST_F(QuFixture, GravityCorrectionOverThreeLayers) {
  mesh(4);
  const auto delv = s->sz.NKP1 + 1;
  // Bottom two layers hold liquid only, the top layer gas and liquid.
  s->X(2) = s->X(6) = 0.0;
  evaluate();
  const double pi = 1e-12, ptop = 1.5e5;
  item(1, 1, delv, "DELV ", pi, 9e9);  // bottom; bottom-hole pressures below the top
  item(2, 2, delv, "DELV ", pi, 9e9);  // are computed
  item(3, 3, delv, "DELV ", pi, ptop);
  for (int j = 1; j <= 3; ++j) s->gen.GLTAB(j) = 3;  // as a generated sequence writes them
  s->gen.DELZ(1) = 2.0;
  s->gen.DELZ(2) = 4.0;
  s->gen.DELZ(3) = 6.0;
  item(4, 4, delv, "DELV ", pi, 1.1e5);  // a well of its own, next in the list
  vk::QU(*s);

  const double p = 3e5, t = 40.0, sg = 0.3, g = 9.80665;
  const double rl = toy.rho_l(p, t), rg = toy.rho_g(p, t), ml = 1 / toy.mu_l(t);
  const double cl1 = p * ml * pi, cl2 = 2 * cl1;  // cumulative liquid capacities
  const double cl3 = cl2 + p * (1 - sg) * (1 - sg) * ml * pi, cg3 = p * sg * sg / 1.8e-5 * pi;
  const double gamma12 = g * rl;
  const double gamma3 = g * (rl * cl3 + rg * cg3) / (cl3 + cg3);
  const double pwb2 = ptop + 0.5 * (gamma12 * 4.0 + gamma3 * 6.0);
  const double pwb1 = pwb2 + 0.5 * (gamma12 * 2.0 + gamma12 * 4.0);
  EXPECT_NEAR(s->gen.PWB(2), pwb2, 1e-9 * pwb2);
  EXPECT_NEAR(s->gen.PWB(1), pwb1, 1e-9 * pwb1);
  EXPECT_EQ(s->gen.PWB(3), ptop);
  EXPECT_EQ(s->gen.PWB(4), 1.1e5);  // not taken for a layer of the well before it
  EXPECT_NEAR(s->flow.CL(2), cl2, 1e-12 * cl2);
  // The bottom layer produces with its corrected pressure.
  const double q1 = rl * ml * (p - pwb1) * pi;
  EXPECT_NEAR(-s->gen.GRATE(1), q1, 1e-6 * q1);

  // Later iterations of the step keep the corrected pressures.
  s->ts.ITER = 2;
  s->gen.PWB(3) = 2e5;
  vk::QU(*s);
  EXPECT_NEAR(s->gen.PWB(1), pwb1, 1e-9 * pwb1);
}

// ---------------------------------------------------------------- printout

TEST_F(QuFixture, DiagnosticPrintout) {
  mesh(1);
  evaluate();
  item(1, 1, 1, "WATE ", 0.3, 1.2e5);
  item(2, 1, 1, "MASS ", -0.5);
  s->ts.KCYC = 4;
  s->ts.ITER = 2;
  s->rp.MOP[4] = 2;
  vk::QU(*s);
  std::string out = printed();
  EXPECT_NE(
      out.find("\n QQQQQQQQQQ SUBROUTINE QU QQQQQQQQQQQQQQQQQQQQ --- [KCYC,ITER] = [   4,  2]\n"
               " ELEMENT AA 11   SOURCE SRC11   ---   FLOW RATE = 0.300000E+00   SPECIFIC "
               "ENTHALPY = 0.120000E+06\n"
               " FNP1 = 0.000000E+00   FNP2 = 0.000000E+00   FNP3 = 0.000000E+00   FNP4 = \n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find(" ELEMENT AA 11   SOURCE SRC12   ---   FLOW RATE = -.500000E+00"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find(" M= 1"), std::string::npos);
  s->rp.MOP[4] = 5;
  vk::QU(*s);
  out = printed();
  EXPECT_NE(out.find(" M= 1 NP=2 K=0.490000E+00 VIS=0.800000E-03 D="), std::string::npos) << out;
  EXPECT_NE(out.find(" M= 5 NP=3 K=0.000000E+00 VIS=0.100000E+01 D=0.000000E+00 FF=0.000000E+00"),
            std::string::npos)
      << out;
}

// ---------------------------------------------------------------- load-time checks

struct LoadCase {
  const char* what;
  std::vector<std::string> message;  // pieces of the expected report
};

TEST_F(QuFixture, LoadTimeChecksRefuseUnusableTables) {
  const auto nkp1 = s->sz.NKP1;
  auto fresh = [&] {
    s = std::make_unique<State>();
    s->report = &report;
    std::fflush(file);
    std::rewind(file);
    ASSERT_EQ(ftruncate(fileno(file), 0), 0);
    mesh(1);
    item(1, 1, 1, "WATEE", 0.0);
    table(1, {0, 10, 20}, {1, 2, 3}, {1e5, 1e5, 1e5});
    item(2, 1, nkp1 + 2, "F12  ", 1e-12);
    auto& g = s->gen;
    g.NWTAB = 1;
    g.WPOS.raw() = {0};
    g.WNG.raw() = {2};
    g.WNH.raw() = {2};
    g.WFLO.raw() = {0, 10, 1e5, 2e5, 1e5, 1.1e5, 2e5, 2.1e5};
    g.WTAB(2) = 1;
  };
  // Good data pass silently.
  fresh();
  EXPECT_TRUE(vk::validate_generation(*s));
  EXPECT_EQ(s->fl.NOSIM, 0);
  EXPECT_EQ(printed(), "");

  struct Case {
    const char* what;
    void (*spoil)(State&);
    const char* message;
  } cases[] = {
      {"equal times", [](State& st) { st.gen.GTTIME(3) = 10; },
       " TIME TABLE OF SOURCE *SRC11* AT ELEMENT *AA 11*: TIME    3 ( 1.00000E+01) DOES NOT EXCEED "
       "THE TIME BEFORE IT ( 1.00000E+01); THE TIMES MUST INCREASE STRICTLY\n"},
      {"one wellbore rate", [](State& st) { st.gen.WNG(1) = 1; },
       " WELLBORE PRESSURE TABLE *F12  * OF SOURCE *SRC12* AT ELEMENT *AA 11* HAS    1 RATES AND   "
       " 2 "
       "ENTHALPIES; AT LEAST 2 OF EACH ARE NEEDED\n"},
      {"decreasing rates", [](State& st) { st.gen.WFLO(2) = -1; },
       " WELLBORE PRESSURE TABLE *F12  * OF SOURCE *SRC12* AT ELEMENT *AA 11*: RATE    2 "
       "(-1.00000E+00) "
       "DOES NOT EXCEED THE ONE BEFORE IT; THEY MUST INCREASE STRICTLY\n"},
      {"equal enthalpies", [](State& st) { st.gen.WFLO(4) = 1e5; },
       ": ENTHALPY    2 ( 1.00000E+05) DOES NOT EXCEED"},
      {"unknown interpolation", [](State& st) { st.rp.MOP[12] = 3; },
       " MOP(12) =  3 CHOOSES NO INTERPOLATION OF GENERATION RATES (0, 1 OR 2 ARE AVAILABLE), BUT "
       "SOURCE *SRC11* AT ELEMENT *AA 11* HAS A TIME TABLE\n"},
      {"F-type code without a table", [](State& st) { st.gen.WTAB(2) = 0; },
       " SOURCE *SRC12* AT ELEMENT *AA 11* OF TYPE *F12  * HAS NO WELLBORE PRESSURE TABLE\n"},
  };
  for (const auto& c : cases) {
    fresh();
    c.spoil(*s);
    EXPECT_FALSE(vk::validate_generation(*s)) << c.what;
    EXPECT_EQ(s->fl.NOSIM, 1) << c.what;
    const std::string out = printed();
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
    EXPECT_NE(out.find("\n\n ----------------- SKIP FLOW SIMULATION -----------------\n"),
              std::string::npos)
        << c.what;
  }
}

TEST_F(QuFixture, VolumetricItemsWarnOnceAndAddNothing) {
  mesh(1);
  evaluate();
  const auto nkp1 = s->sz.NKP1;
  item(1, 1, 1, "MASS ", -0.5);  // leaves its terms in the work array
  item(2, 1, nkp1 + 3, "VOL. ", -1.0);
  item(3, 1, nkp1 + 3, "VOL. ", -2.0);
  EXPECT_TRUE(vk::validate_generation(*s));
  const std::string out = printed();
  EXPECT_NE(
      out.find(" WWWWW WARNING WWWWW:   2 GENERATION ITEM(S) OF TYPE \"VOL.\", THE FIRST SOURCE "
               "*SRC12* AT ELEMENT *AA 11*, HAVE NO EFFECT IN THIS BUILD\n"),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find("WARNING", out.find("WARNING") + 1), std::string::npos);
  vk::QU(*s);
  std::vector<double> with(s->R.data(), s->R.data() + 4);
  s->sz.NOGN = 1;
  clear();
  vk::QU(*s);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(s->R(k), with[static_cast<std::size_t>(k - 1)]) << k;
}

// ---------------------------------------------------------------- conservation

// One closed element of liquid water, advanced through Newton iterations of
// the assembly: the water and the energy in place rise by exactly the
// injected amounts.
TEST_F(QuFixture, ClosedElementGainsExactlyWhatIsInjected) {
  mesh(1);
  auto& z = s->sz;
  s->X(2) = 0.0;
  s->X(1) = 1e5;
  s->X(4) = 20.0;
  toy.xair_l = 0.0;  // pure water: the air balance stays empty
  s->CO.assign(0, 0.0);
  vk::allocate_linear_system(*s);  // the whole linear system for the assembly
  s->rp.RE2 = 1.0;
  const auto nkp1 = z.NKP1;
  item(1, 1, 1, "WATEE", 0.0);
  table(1, {0, 35, 1000}, {0.2, 0.5, 0.5}, {1e5, 3e5, 3e5});
  item(2, 1, nkp1, "HEAT ", 2e3);
  s->rp.MOP[12] = 2;

  auto in_place = [&](int k) {
    s->ts.ITER = 1;
    evaluate();
    vk::MULTI(*s);  // DOLD: accumulation per volume at the current state
    return s->DOLD(k) * s->el.VOL(1);
  };
  const double water0 = in_place(1), energy0 = in_place(4);
  double water_in = 0, energy_in = 0;
  for (int step = 0; step < 6; ++step) {
    s->ts.SUMTIM = 10.0 * step;
    s->ts.DELTEX = s->ts.DELTW = 10.0;
    for (int k = 1; k <= z.NEQ; ++k) s->DX(k) = 0.0;
    for (s->ts.ITER = 1; s->ts.ITER <= 12; ++s->ts.ITER) {
      evaluate();
      vk::MULTI(*s);
      ASSERT_EQ(s->fl.IFAIL, 0);
      if (s->ts.RMAX <= 1e-13) break;
      // Newton step: CO dx = R with CO = -dR/dx (4x4, Gaussian elimination).
      double a[4][5];
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) a[r][c] = s->CO(r * 4 + c + 1);
        a[r][4] = s->R(r + 1);
      }
      a[2][2] = 1.0;  // the toy has no VOC: its balance and variable stay idle
      for (int c = 0; c < 4; ++c)
        for (int r = c + 1; r < 4; ++r) {
          const double f = a[r][c] / a[c][c];
          for (int k = c; k < 5; ++k) a[r][k] -= f * a[c][k];
        }
      for (int r = 3; r >= 0; --r) {
        for (int k = r + 1; k < 4; ++k) a[r][4] -= a[r][k] * a[k][4];
        a[r][4] /= a[r][r];
      }
      for (int k = 1; k <= 4; ++k) s->DX(k) += a[k - 1][4];
    }
    ASSERT_LE(s->ts.RMAX, 1e-13) << "step " << step;
    water_in += s->gen.GRATEA(1) * 10.0;
    energy_in += (s->gen.GRATEA(1) * s->gen.GENTH(1) + s->gen.GRATEA(2)) * 10.0;
    for (int k = 1; k <= 4; ++k) {
      s->X(k) += s->DX(k);
      s->DX(k) = 0.0;
    }
  }
  // 10 s steps over a rate that rises from 0.2 to 0.5 kg/s at 35 s.
  EXPECT_NEAR(water_in, 35 * 0.2 + 25 * 0.5, 1e-12);
  EXPECT_NEAR(in_place(1) - water0, water_in, 1e-9 * water0);
  EXPECT_NEAR(in_place(4) - energy0, energy_in, 1e-9 * energy0);
  EXPECT_GT(s->X(1), 1e5);
  EXPECT_GT(s->X(4), 20.0);
}

// ---------------------------------------------------------------- whole runs

// A deck run in-process with files put beside it; the state is kept.
struct DeckRun : vktest::InProcessRun {
  explicit DeckRun(const vktest::Deck& d,
                   const std::vector<std::pair<std::string, std::string>>& files = {})
      : InProcessRun(d, true, files, "qu") {}
};

// Water and energy in place from state 1 of PAR.
std::vector<double> inventory(const State& s) {
  const auto& z = s.sz;
  std::vector<double> m(static_cast<std::size_t>(z.NKP1), 0.0);
  for (int n = 1; n <= z.NELA; ++n) {
    const auto b = (n - 1) * z.NEQP1 * z.NSPS;
    const double phi = s.el.PHI(n), v = s.el.VOL(n), p = s.X((n - 1) * z.NKP1 + 1);
    const auto ma = static_cast<std::size_t>(s.el.IMAT(n));
    for (int j = 1; j <= z.NPH; ++j) {
      const auto q = b + (j - 1) * z.NBNK;
      const double sat = s.PAR(q + 1), rho = s.PAR(q + 4), h = s.PAR(q + 5);
      for (int k = 1; k <= z.NK; ++k)
        m[static_cast<std::size_t>(k - 1)] += v * phi * sat * rho * s.PAR(q + z.NB + k);
      m[static_cast<std::size_t>(z.NK)] += v * phi * sat * (rho * h - p);
    }
    m[static_cast<std::size_t>(z.NK)] +=
        v * (1 - s.dom.POR[ma]) * s.dom.DROK[ma] * s.dom.SPH[ma] * s.PAR(b + z.NSPS - 1);
  }
  return m;
}

// Three closed elements of water, non-isothermal: a water injection with its
// enthalpy and a heater, with MCYC steps of 100 s.
vktest::Deck closed_row(int mcyc) {
  vktest::Deck d("CLOSED ROW WITH INJECTION");
  d.add("START").multi(2, 3).rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000);
  d.param(8, 1, mcyc, 1000, "000000000000000000000006", 0.0, 0.0, 100.0, 0.0, 0.0,
          {1e6, 50.0, 20.0}, 1e-9);
  d.solver_direct();
  d.row(3, 1.0, 1.0, false);
  d.add("GENER");
  d.add("A1  1INJ 1" + vktest::fld("", 15) + vktest::ival(1, 5) + vktest::fld("", 5) + "WATE " +
        vktest::num(2e-3) + vktest::num(3e5));
  d.add("A1  3HTR 1" + vktest::fld("", 15) + vktest::ival(1, 5) + vktest::fld("", 5) + "HEAT " +
        vktest::num(500.0));
  d.add("");
  return d.add("ENDCY");
}

TEST(QuRun, ClosedSystemGainsExactlyTheInjectedWaterAndHeat) {
  DeckRun r0(closed_row(0)), r(closed_row(10));
  ASSERT_EQ(r0.status, 0) << r0.printed();
  ASSERT_EQ(r.status, 0) << r.printed();
  ASSERT_DOUBLE_EQ(r.s->ts.SUMTIM, 1000.0);
  const auto m0 = inventory(*r0.s), m1 = inventory(*r.s);
  const double water = 2e-3 * 1000, heat = (2e-3 * 3e5 + 500.0) * 1000;
  EXPECT_NEAR(m1[0] - m0[0], water, 1e-9 * m0[0] * static_cast<double>(r.s->ts.ITERC));
  EXPECT_NEAR(m1[2] - m0[2], heat, 1e-9 * m0[2] * static_cast<double>(r.s->ts.ITERC));
  EXPECT_NEAR(m1[1], m0[1], 1e-12);  // no air
}

TEST(QuRun, DeliverabilityWellDrawsTheElementDownToItsBottomHolePressure) {
  vktest::Deck d("DELIVERABILITY");
  d.add("START").multi(2, 2).rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000);
  d.param(8, 1, 40, 1000, "000000000000000400000006", 0.0, 0.0, 10.0, 0.0, 0.0, {2e6, 50.0, 20.0},
          1e-9);
  d.solver_direct();
  d.row(1, 1.0, 1.0, false);
  d.add("GENER");
  d.add("A1  1WEL 1" + vktest::fld("", 15) + vktest::ival(1, 5) + vktest::fld("", 5) + "DELV " +
        vktest::num(1e-12) + vktest::num(1.5e6));
  d.add("");
  d.add("ENDCY");
  DeckRun r(d);
  ASSERT_EQ(r.status, 0) << r.printed();
  const double p = r.s->X(1);
  EXPECT_GE(p, 1.5e6);
  EXPECT_LT(p - 1.5e6, 1e-6 * 5e5);  // the drawdown has decayed away
  EXPECT_LE(r.s->gen.GRATE(1), 0.0);
  EXPECT_GT(r.s->gen.GRATE(1), -1e-9);
}

TEST(QuRun, WellheadPressureWellMeetsItsTableAndTheInflow) {
  // Wellbore table F12: bottom-hole pressure 1.2 MPa + 2e4 Pa per kg/s.
  std::string table = "FLOWING BOTTOMHOLE PRESSURES OF WELL F12\n" + vktest::ival(3, 5) +
                      vktest::ival(2, 5) + "\n" + vktest::num(0.0) + vktest::num(5.0) +
                      vktest::num(20.0) + "\n" + vktest::num(5e4) + vktest::num(2e5) + "\n";
  for (double g : {0.0, 5.0, 20.0})
    table += vktest::num(1.2e6 + 2e4 * g) + vktest::num(1.2e6 + 2e4 * g) + "\n";
  vktest::Deck d("WELLHEAD PRESSURE");
  d.add("START").multi(2, 3).rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000);
  d.param(8, 1, 10, 1000, "000000000000000000000006", 0.0, 0.0, 100.0, 0.0, 0.0, {2e6, 50.0, 20.0},
          1e-9);
  d.solver_direct();
  d.row(1, 1e5, 1.0, false);
  d.add("GENER");
  d.add("A1  1WEL 1" + vktest::fld("", 15) + vktest::ival(1, 5) + vktest::fld("", 5) + "F12  " +
        vktest::num(1e-12));
  d.add("");
  d.add("ENDCY");
  DeckRun r(d, {{"F12", table}});
  ASSERT_EQ(r.status, 0) << r.printed();
  const State& s = *r.s;
  ASSERT_EQ(s.ts.KCYC, 10);
  const double g = -s.gen.GRATE(1), pwb = s.gen.PWB(1), p = s.X(1);
  const double mob = r.par(1, 2, 2) * r.par(1, 2, 4) / r.par(1, 2, 3);
  EXPECT_GT(g, 0.5);
  EXPECT_NEAR(pwb, 1.2e6 + 2e4 * g, 1e-9 * pwb);      // on the table
  EXPECT_NEAR(g, (p - pwb) * 1e-12 * mob, 1e-6 * g);  // the inflow
  EXPECT_NEAR(s.gen.GWELL0(1), g, 1e-9 * g);          // next start value
  // The flowing enthalpy is that of the last state evaluated (T incremented).
  EXPECT_NEAR(s.gen.GENTH(1), r.par(1, 2, 5), 1e-7 * s.gen.GENTH(1));
}

// Exponential integral E1(u) for small u by its series.
double e1(double u) {
  double sum = -0.57721566490153286 - std::log(u), term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= -u / k;
    sum -= term / k;
  }
  return sum;
}

// Constant-rate pumping from a well in a confined aquifer of water: the
// drawdown at the observation radii follows the Theis solution.
TEST(QuRun, RadialPumpingTestMatchesTheis) {
  const double h = 10.0, rw = 0.1, rmax = 1e4, k = 1e-12, phi = 0.2, q = 1.0, tmax = 2e4;
  const int nr = 99;
  // Radii of the element boundaries: the well element out to rw, then rings
  // growing in geometric progression; centres at the geometric mean.
  std::vector<double> rb(nr + 1), rc(nr + 1);
  rb[0] = 0.0;
  for (int i = 1; i <= nr; ++i) rb[i] = rw * std::pow(rmax / rw, (i - 1.0) / (nr - 1.0));
  rc[1] = 0.5 * rw;
  for (int i = 2; i <= nr; ++i) rc[i] = std::sqrt(rb[i - 1] * rb[i]);
  const double pi = 3.14159265358979;

  vktest::Deck d("THEIS");
  d.add("START").multi(2, 2).rocks("SAND ", 2650, phi, k, 2.0, 1000);
  d.param(8, 1, 400, 1000, "000000000000000400000006", 0.0, tmax, 1.0, 200.0, 0.0,
          {1e6, 50.0, 20.0}, 1e-9);
  d.solver_direct();
  auto name = [](int i) { return "A1 " + vktest::ival(i, 2); };
  d.add("ELEME");
  for (int i = 1; i <= nr; ++i)
    d.add(name(i) + vktest::fld("", 10) + "SAND " +
          vktest::num(pi * (rb[i] * rb[i] - rb[i - 1] * rb[i - 1]) * h) + vktest::fld("", 20) +
          vktest::num(rc[i]));
  d.add("");
  d.add("CONNE");
  for (int i = 1; i < nr; ++i)
    d.add(name(i) + name(i + 1) + vktest::fld("", 15) + vktest::ival(1, 5) +
          vktest::num(rb[i] - rc[i]) + vktest::num(rc[i + 1] - rb[i]) +
          vktest::num(2 * pi * rb[i] * h) + vktest::num(0.0));
  d.add("");
  d.add("GENER");
  d.add(name(1) + "PMP 1" + vktest::fld("", 15) + vktest::ival(1, 5) + vktest::fld("", 5) +
        "MASS " + vktest::num(-q));
  d.add("");
  d.add("ENDCY");
  DeckRun r(d);
  ASSERT_EQ(r.status, 0) << r.printed();
  const State& s = *r.s;
  ASSERT_DOUBLE_EQ(s.ts.SUMTIM, tmax);
  ASSERT_EQ(s.sz.NELA, nr);

  // Water properties of the run: density, viscosity, relative permeability,
  // and the compressibility from the densities of two elements.
  const int far = nr;
  const double rho = r.par(far, 2, 4), mu = r.par(far, 2, 3), kr = r.par(far, 2, 2);
  const double pw = s.X(1), pf = s.X((far - 1) * s.sz.NKP1 + 1);
  const double cw = (r.par(far, 2, 4) - r.par(1, 2, 4)) / (rho * (pf - pw));
  ASSERT_GT(cw, 3e-10);
  ASSERT_LT(cw, 6e-10);
  const double scale = q * mu / (4 * pi * k * kr * h * rho);
  for (double robs : {10.0, 30.0, 100.0, 300.0}) {
    int i = 2;
    while (rc[i] < robs) ++i;
    const double u = rc[i] * rc[i] * phi * mu * cw / (4 * k * kr * tmax);
    const double theis = scale * e1(u);
    const double drawdown = 1e6 - s.X((i - 1) * s.sz.NKP1 + 1);
    EXPECT_NEAR(drawdown, theis, 0.01 * theis) << "r = " << rc[i] << " u = " << u;
  }
  // Everything pumped came out of storage.
  EXPECT_NEAR(s.gen.GRATEA(1), -q, 1e-12);
}

}  // namespace
