// Water and steam: the 1967 industrial formulation against the IAPWS tables,
// its thermodynamic consistency, the published check figures, the vapour-
// pressure lowering, the saturation-temperature iteration and the failures.
#include "eos/water.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "props_fixture.hpp"

namespace vk::test {
namespace {

using WaterTest = PropsTest;

std::string at(double t, double p) { return "T=" + std::to_string(t) + " P=" + std::to_string(p); }

// The 1967 and 1997 formulations agree to about 0.1 % over these tables,
// closer at low pressure and in the cold liquid. The bounds follow that
// agreement band by band, as tight as it allows, so that a slip in any
// coefficient that matters in this range shows; all are within the 0.2 % the
// simulator's use requires. Liquid energies are compared relative to
// max(|u|, u at 20 C), since u vanishes at the triple point.
constexpr double kTolPsat = 0.0015;
constexpr double kU20 = 83.9e3;  // J/kg, liquid water at 20 C
double tol_liquid_density(double t) { return t <= 200 ? 0.00035 : 0.0007; }
double tol_liquid_energy(double t) { return t <= 100 ? 0.0013 : 0.0003; }
double tol_vapour(double p) { return p <= 1e6 ? 0.0007 : p <= 5e6 ? 0.0015 : 0.002; }

// Largest deviation relative to its bound.
struct Worst {
  double ratio = 0, dev = 0;
  std::string where;
  void add(double d, double tol, const std::string& at) {
    if (!(std::abs(d) / tol <= ratio)) {
      ratio = std::abs(d) / tol;
      dev = d;
      where = at;
    }
  }
};

TEST_F(WaterTest, SaturationPressureMatchesIapws) {
  Worst w;
  for (const Row& r : read_table("iapws_saturation.txt")) {
    double ps = 0, psw = 0;
    ASSERT_TRUE(SAT(s, r.v[0], ps));
    ASSERT_TRUE(SATW(s, r.v[0], 1.0, psw));
    EXPECT_EQ(ps, psw);  // no lowering at SW = 1
    w.add(ps / r.v[1] - 1, kTolPsat, at(r.v[0], r.v[1]));
  }
  EXPECT_LE(w.ratio, 1.0) << w.dev << " at " << w.where;
  EXPECT_EQ(s.fl.IFAIL, 0);
}

TEST_F(WaterTest, LiquidDensityAndEnergyMatchIapws) {
  Worst wd, wu;
  const auto rows = read_table("iapws_liquid.txt");
  ASSERT_GT(rows.size(), 400u);
  for (const Row& r : rows) {
    double d = 0, u = 0;
    ASSERT_TRUE(COWAT(s, r.v[0], r.v[1], d, u)) << at(r.v[0], r.v[1]);
    wd.add(d / r.v[2] - 1, tol_liquid_density(r.v[0]), at(r.v[0], r.v[1]));
    wu.add((u - r.v[3]) / std::max(std::abs(r.v[3]), kU20), tol_liquid_energy(r.v[0]),
           at(r.v[0], r.v[1]));
  }
  EXPECT_LE(wd.ratio, 1.0) << wd.dev << " at " << wd.where;
  EXPECT_LE(wu.ratio, 1.0) << wu.dev << " at " << wu.where;
}

TEST_F(WaterTest, VapourDensityAndEnergyMatchIapws) {
  Worst wd, wu;
  const auto rows = read_table("iapws_vapour.txt");
  ASSERT_GT(rows.size(), 500u);
  for (const Row& r : rows) {
    double d = 0, u = 0;
    ASSERT_TRUE(SUPST(s, r.v[0], r.v[1], d, u)) << at(r.v[0], r.v[1]);
    wd.add(d / r.v[2] - 1, tol_vapour(r.v[1]), at(r.v[0], r.v[1]));
    wu.add(u / r.v[3] - 1, tol_vapour(r.v[1]), at(r.v[0], r.v[1]));
  }
  EXPECT_LE(wd.ratio, 1.0) << wd.dev << " at " << wd.where;
  EXPECT_LE(wu.ratio, 1.0) << wu.dev << " at " << wu.where;
}

TEST_F(WaterTest, ViscosityAndSurfaceTensionFollowIapws) {
  // The simple correlations agree with the IAPWS 2008 viscosity within 5 %
  // (liquid, 1-300 C) and 10 % (vapour), the surface tension within 0.3 % up
  // to 300 C and 1.5 % up to 350 C.
  Worst wl, wv, ws, wsc;
  for (const Row& r : read_table("iapws_transport.txt")) {
    if (r.kind == "L") {
      double ps = 0, vw = 0;
      ASSERT_TRUE(SAT(s, r.v[0], ps));
      ASSERT_TRUE(VISW(s, r.v[0], r.v[1], ps, vw));
      wl.add(vw / r.v[3] - 1, 0.05, at(r.v[0], r.v[1]));
    } else if (r.kind == "V") {
      double d = 0, u = 0, vs = 0;
      ASSERT_TRUE(SUPST(s, r.v[0], r.v[1], d, u));
      ASSERT_TRUE(VISS(s, r.v[0], r.v[1], d, vs));
      wv.add(vs / r.v[3] - 1, 0.10, at(r.v[0], r.v[1]));
    } else if (r.kind == "S" && r.v[0] <= 350) {
      double st = 0;
      ASSERT_TRUE(SIGMA(s, r.v[0], st));
      if (r.v[0] <= 300)
        ws.add(st / r.v[1] - 1, 0.003, at(r.v[0], 0));
      else
        wsc.add(st / r.v[1] - 1, 0.015, at(r.v[0], 0));
    }
  }
  for (const Worst* w : {&wl, &wv, &ws, &wsc})
    EXPECT_LE(w->ratio, 1.0) << w->dev << " at " << w->where;
}

// dh/dp = v - T dv/dT holds exactly for a formulation derived from one Gibbs
// function; it ties the volume and enthalpy equations of each sub-region
// together term by term.
TEST_F(WaterTest, VolumeAndEnthalpyEquationsAreConsistent) {
  struct Case {
    bool liquid;
    double t, p;
  };
  for (const Case c : {Case{true, 5, 1e6},
                       {true, 20, 1e5},
                       {true, 150, 5e6},
                       {true, 250, 1e7},
                       {true, 300, 2e7},
                       {false, 50, 5e3},
                       {false, 150, 1e5},
                       {false, 300, 5e6},
                       {false, 450, 1.5e7},
                       {false, 500, 2e7}}) {
    const auto hv = [&](double t, double p, double& v) {
      double d = 0, u = 0;
      EXPECT_TRUE(c.liquid ? COWAT(s, t, p, d, u) : SUPST(s, t, p, d, u));
      v = 1 / d;
      return u + p * v;
    };
    const double dp = c.p * 1e-4, dt = 1e-3;
    double v = 0, v1 = 0, v2 = 0;
    hv(c.t, c.p, v);
    const double dhdp = (hv(c.t, c.p + dp, v1) - hv(c.t, c.p - dp, v2)) / (2 * dp);
    hv(c.t + dt, c.p, v1);
    hv(c.t - dt, c.p, v2);
    const double rhs = v - (c.t + 273.15) * (v1 - v2) / (2 * dt);
    EXPECT_NEAR(dhdp / rhs, 1.0, 1e-6) << (c.liquid ? "liquid " : "vapour ") << at(c.t, c.p);
  }
}

// Clapeyron: dps/dT = (hv - hl)/(T (vv - vl)) links the saturation line to
// both sub-regions; the formulation meets it within 0.1 % up to 250 C and
// within 0.5 % up to 340 C.
TEST_F(WaterTest, SaturationLineObeysClapeyron) {
  for (double t : {1.01, 20.0, 60.0, 100.0, 150.0, 200.0, 250.0, 300.0, 340.0}) {
    double ps = 0, p1 = 0, p2 = 0, dl = 0, ul = 0, dv = 0, uv = 0;
    ASSERT_TRUE(SAT(s, t, ps) && SAT(s, t + 1e-3, p1) && SAT(s, t - 1e-3, p2));
    ASSERT_TRUE(COWAT(s, t, ps, dl, ul) && SUPST(s, t, ps, dv, uv));
    const double dpdt = (p1 - p2) / 2e-3;
    const double latent = (uv + ps / dv) - (ul + ps / dl);
    const double ratio = dpdt * (t + 273.15) * (1 / dv - 1 / dl) / latent;
    EXPECT_NEAR(ratio, 1.0, t <= 250 ? 1e-3 : 5e-3) << "T=" << t;
  }
}

TEST_F(WaterTest, InternalEnergiesIncreaseWithTemperature) {
  for (double p : {1e5, 1e6, 2e7}) {
    double u0 = -1e300;
    for (double t = 1; t <= 300; t += 1) {
      double ps = 0, d = 0, u = 0;
      ASSERT_TRUE(SAT(s, t, ps));
      if (ps > p) break;
      ASSERT_TRUE(COWAT(s, t, p, d, u));
      EXPECT_GT(u, u0) << at(t, p);
      u0 = u;
    }
  }
  for (double p : {1e3, 1e5, 1e7}) {
    double u0 = -1e300;
    for (double t = 1; t <= 500; t += 1) {
      double ps = 0, d = 0, u = 0;
      if (t <= 350) {
        ASSERT_TRUE(SAT(s, t, ps));
        if (ps < p) continue;  // not yet superheated
      }
      ASSERT_TRUE(SUPST(s, t, p, d, u));
      EXPECT_GT(u, u0) << at(t, p);
      u0 = u;
    }
  }
}

TEST_F(WaterTest, PublishedFigures) {
  double d = 0, u = 0, ps = 0, vw = 0, ts = 0;
  ASSERT_TRUE(COWAT(s, 20, 1e5, d, u));
  EXPECT_NEAR(d, 998.2, 0.5);
  ASSERT_TRUE(SAT(s, 20, ps));
  ASSERT_TRUE(VISW(s, 20, 1e5, ps, vw));
  EXPECT_NEAR(vw, 1.0e-3, 0.01e-3);
  ASSERT_TRUE(TSAT(s, 1.013e5, 0, ts));
  EXPECT_NEAR(ts, 100.0, 0.1);
  double p1 = 0;
  ASSERT_TRUE(SAT(s, ts, p1));
  EXPECT_NEAR(p1 / 1.013e5, 1.0, 1e-10);
}

// Values of the 1967 formulation's own tables, to their printed digits: its
// reference state (liquid at the triple point has zero internal energy), the
// saturated states at 100 C (where, on its temperature scale, the saturation
// pressure is one standard atmosphere), and the vapour at the triple point.
TEST_F(WaterTest, TableValuesOfTheFormulation) {
  double d = 0, u = 0, ps = 0;
  ASSERT_TRUE(COWAT(s, 0.01, 611.2, d, u));
  EXPECT_NEAR(u, 0.0, 0.05);
  EXPECT_NEAR(1 / d, 0.0010002, 0.5e-7);
  ASSERT_TRUE(SUPST(s, 0.01, 611.2, d, u));
  EXPECT_NEAR((u + 611.2 / d) / 1e3, 2501.6, 0.05);
  ASSERT_TRUE(SAT(s, 100, ps));
  EXPECT_NEAR(ps, 101325, 1.0);
  ASSERT_TRUE(COWAT(s, 100, ps, d, u));
  EXPECT_NEAR(1 / d, 0.0010437, 0.5e-7);
  EXPECT_NEAR((u + ps / d) / 1e3, 419.06, 0.005);
  ASSERT_TRUE(SUPST(s, 100, ps, d, u));
  EXPECT_NEAR(1 / d, 1.6730, 0.00005);
  EXPECT_NEAR((u + ps / d) / 1e3, 2676.0, 0.05);
}

TEST_F(WaterTest, VapourPressureLowering) {
  double ps = 0;
  ASSERT_TRUE(SAT(s, 80, ps));
  struct Case {
    double sw, factor, tol;
  };
  for (const Case c : {Case{1.0, 1.0, 0},
                       {0.02, 1.0, 0},
                       {0.5, 1.0, 0},
                       {0.01, 0.10, 2e-4},
                       {0.0, 1e-7, 0},
                       {-0.3, 1e-7, 0},
                       {0.0199999999, 1.0, 2e-4}}) {
    double p = 0;
    ASSERT_TRUE(SATW(s, 80, c.sw, p));
    if (c.tol == 0)
      EXPECT_EQ(p, ps * c.factor) << "SW=" << c.sw;
    else
      EXPECT_NEAR(p / ps, c.factor, c.tol) << "SW=" << c.sw;
  }
  // The factor rises monotonically from 1e-7 to its cap of 1.
  double last = 0;
  for (double sw = 0; sw <= 0.02; sw += 1e-4) {
    double p = 0;
    ASSERT_TRUE(SATW(s, 80, sw, p));
    EXPECT_GE(p, last) << "SW=" << sw;
    EXPECT_LE(p, ps);
    last = p;
  }
}

TEST_F(WaterTest, SaturationTemperatureInvertsSaturationPressure) {
  // Up to 460 C; beyond, at pressures above 60 MPa, the first step from the
  // estimate leaves the range of the saturation line.
  for (double t = 1.5; t < 460; t += 7.25) {
    double ps = 0, ts = 0, ts2 = 0;
    ASSERT_TRUE(SAT(s, t, ps));
    ASSERT_TRUE(TSAT(s, ps, 0, ts)) << t;
    EXPECT_NEAR(ts, t, 1e-6 * t);
    ASSERT_TRUE(TSAT(s, ps, std::min(t + 20, 499.0), ts2)) << t;  // with a starting value
    EXPECT_NEAR(ts2, t, 1e-6 * t);
  }
  EXPECT_EQ(s.fl.IFAIL, 0);
}

TEST_F(WaterTest, RangeLimitsOfTheSaturationLine) {
  double ps = 0;
  EXPECT_TRUE(SAT(s, 1.0, ps));
  EXPECT_TRUE(SAT(s, 500.0, ps));
  EXPECT_TRUE(SATW(s, 1.0, 0.5, ps));
  EXPECT_TRUE(SATW(s, 500.0, 0.5, ps));
  EXPECT_EQ(s.fl.IFAIL, 0);
  EXPECT_EQ(report(), "");

  for (double t : {0.999, 500.001, std::nan("")}) {
    s.fl.IFAIL = 0;
    double p = -7;
    EXPECT_FALSE(SAT(s, t, p));
    EXPECT_EQ(p, -7);  // output unchanged
    EXPECT_EQ(s.fl.IFAIL, 2);
    EXPECT_FALSE(SATW(s, t, 0.5, p));
    EXPECT_EQ(p, -7);
  }
  // One line each, in the formats of the two units.
  const std::string rep = report();
  EXPECT_NE(rep.find(" TEMPERATURE = 0.999000E+00  OUT OF RANGE IN SAT \n"), std::string::npos)
      << rep;
  EXPECT_NE(rep.find(" TEMPERATURE =  0.99900E+00  OUT OF RANGE IN SATW\n"), std::string::npos);
  EXPECT_NE(rep.find(" TEMPERATURE = 0.500001E+03  OUT OF RANGE IN SAT \n"), std::string::npos);
  EXPECT_NE(rep.find(" TEMPERATURE =  0.50000E+03  OUT OF RANGE IN SATW\n"), std::string::npos);
}

TEST_F(WaterTest, SaturationTemperatureFailures) {
  // Far below the triple point: the estimate is raised to 5 C, the iteration
  // falls below 1 C, SAT fails and its last iterate comes back.
  double ts = 0;
  EXPECT_FALSE(TSAT(s, 100.0, 0, ts));
  EXPECT_EQ(s.fl.IFAIL, 2);
  EXPECT_LT(ts, 1.0);
  EXPECT_NE(report().find("OUT OF RANGE IN SAT "), std::string::npos);
  // No saturation temperature for P <= 0, above the range, or NaN: a failure, never a hang.
  for (double p : {0.0, -1e5, 1e9, std::nan("")}) {
    s.fl.IFAIL = 0;
    EXPECT_FALSE(TSAT(s, p, 0, ts)) << p;
    EXPECT_EQ(s.fl.IFAIL, 2) << p;
  }
}

TEST_F(WaterTest, LiquidOutsideTheFormulationFails) {
  // At 350 C and 1 bar the sub-region 1 radicand is negative.
  double d = 5, u = 6;
  EXPECT_FALSE(COWAT(s, 350, 1e5, d, u));
  EXPECT_EQ(s.fl.IFAIL, 2);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(u, 6);
  EXPECT_EQ(report(), " TEMPERATURE = 0.350000E+03  OUT OF RANGE IN COWAT\n");
  // The flag is never cleared by a successful call.
  EXPECT_TRUE(COWAT(s, 20, 1e5, d, u));
  EXPECT_EQ(s.fl.IFAIL, 2);
}

TEST_F(WaterTest, ViscosityBranchesAndSurfaceTensionAtCriticalPoint) {
  // Vapour viscosity: the low-temperature line holds at exactly 350 C.
  double v = 0, vhi = 0;
  ASSERT_TRUE(VISS(s, 350, 0, 100, v));
  ASSERT_TRUE(VISS(s, 350.0000001, 0, 100, vhi));
  const double v1 = 0.407 * 350 + 80.4;
  EXPECT_NEAR(v, 1e-7 * (v1 + 100 * 0.207), 1e-15);
  EXPECT_NEAR(vhi, 1e-7 * (v1 + 35.3 + 6.765 + 0.1021), 1e-13);
  double st = 1;
  ASSERT_TRUE(SIGMA(s, 374.15, st));
  EXPECT_EQ(st, 0.0);
  ASSERT_TRUE(SIGMA(s, 374.149, st));
  EXPECT_GT(st, 0.0);
  EXPECT_LT(st, 1e-5);
}

// Every unit either returns true with finite outputs, or sets the failure
// flag and returns false: no NaN or infinity leaves a unit unflagged.
TEST_F(WaterTest, NoUnflaggedNonFiniteResults) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  const double temps[] = {-300,   -273.15, -133.15, -50, 0,   0.5, 20,
                          374.15, 400,     800,     1e6, nan, inf, -inf};
  const double pres[] = {-1e7, -1, 0, 1e-30, 1e3, 1e5, 1e8, 1e12, nan, inf};
  int flagged = 0;
  const auto check = [&](bool ok, std::initializer_list<double> outs, const std::string& what) {
    if (ok) {
      for (double o : outs) EXPECT_TRUE(std::isfinite(o)) << what;
    } else {
      EXPECT_EQ(s.fl.IFAIL, 2) << what;
      ++flagged;
    }
    s.fl.IFAIL = 0;
  };
  for (double t : temps) {
    double ps = 0, st = 0;
    check(SAT(s, t, ps), {ps}, "SAT " + std::to_string(t));
    check(SATW(s, t, 0.001, ps), {ps}, "SATW " + std::to_string(t));
    check(SIGMA(s, t, st), {st}, "SIGMA " + std::to_string(t));
    for (double p : pres) {
      const std::string w = at(t, p);
      double d = 0, u = 0, ts = 0, vw = 0, vs = 0;
      check(COWAT(s, t, p, d, u), {d, u}, "COWAT " + w);
      check(SUPST(s, t, p, d, u), {d, u}, "SUPST " + w);
      check(VISW(s, t, p, 1e5, vw), {vw}, "VISW " + w);
      check(VISS(s, t, p, p * 1e-5, vs), {vs}, "VISS " + w);
      check(TSAT(s, p, t, ts), {ts}, "TSAT " + w);
    }
  }
  EXPECT_GT(flagged, 0);
}

TEST_F(WaterTest, VapourUndefinedAtZeroPressureIsAFailure) {
  double d = 3, u = 4;
  EXPECT_FALSE(SUPST(s, 100, 0, d, u));
  EXPECT_EQ(s.fl.IFAIL, 2);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(report(),
            " TEMPERATURE = 0.100000E+03  PRESSURE = 0.000000E+00  OUT OF RANGE IN SUPST\n");
}

}  // namespace
}  // namespace vk::test
