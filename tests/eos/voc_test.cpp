// Organic compound and gas mixture: the benzene parameter set of the examples
// against measured properties, the limiting forms of the correlations, and
// the failures.
#include "eos/voc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "common/errors.hpp"
#include "eos/water.hpp"
#include "props_fixture.hpp"

namespace vk::test {
namespace {

// Reads the CHEMP block of examples/chemp_benzene.dat as the deck reader
// does: seven records of (8E10.4) after the keyword record.
void load_benzene(State& s) {
  std::ifstream in(std::string(VESKAR_SOURCE_DIR) + "/examples/chemp_benzene.dat");
  ASSERT_TRUE(in.good());
  std::string line;
  while (std::getline(in, line) && line.rfind("CHEMP", 0) != 0) {
  }
  ASSERT_EQ(line.substr(0, 5), "CHEMP");
  static const Format k8("(8E10.4)");
  Chemp& c = s.chemp;
  double* rec[7][5] = {{&c.TCRIT, &c.PCRIT, &c.ZCRIT, &c.OMEGA, &c.DIPOLM},
                       {&c.TBOIL, &c.VPA, &c.VPB, &c.VPC, &c.VPD},
                       {&c.AMO, &c.CPA, &c.CPB, &c.CPC, &c.CPD},
                       {&c.RHOREF, &c.TDENRF, &c.DIFV0, &c.TDIFRF, &c.TEXPO},
                       {&c.VLOA, &c.VLOB, &c.VLOC, &c.VLOD, &c.VOLCRT},
                       {&c.SOLA, &c.SOLB, &c.SOLC, &c.SOLD, nullptr},
                       {&c.OCK, &c.FOX, &c.ALAM, nullptr, nullptr}};
  for (auto& r : rec) {
    ASSERT_TRUE(std::getline(in, line));
    double v[8] = {};
    read_record(line, k8, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    for (int k = 0; k < 5; ++k)
      if (r[k]) *r[k] = v[k];
  }
  c.given = true;
}

class VocTest : public PropsTest {
 protected:
  void SetUp() override { load_benzene(s); }
};

TEST_F(VocTest, BenzeneExampleMatchesMeasuredProperties) {
  EXPECT_EQ(s.chemp.TCRIT, 562.2);
  EXPECT_EQ(s.chemp.CPC, -3.017e-4);
  EXPECT_EQ(s.chemp.SOLA, 4.11e-4);
  // Measured at 25 C: vapour pressure 12.69 kPa, liquid density 873.6 kg/m3,
  // viscosity 0.604 cP.
  double ps = 0, d = 0, u = 0, mu = 0;
  ASSERT_TRUE(SATO(s, 25, ps));
  EXPECT_NEAR(ps / 12.69e3, 1.0, 0.03);
  ASSERT_TRUE(COWATO(s, 25, 1e5, d, u));
  EXPECT_NEAR(d / 873.6, 1.0, 0.02);
  ASSERT_TRUE(VISO(s, 25, mu));
  EXPECT_NEAR(mu / 0.604e-3, 1.0, 0.03);
  // Normal boiling point: the vapour pressure is one atmosphere.
  ASSERT_TRUE(SATO(s, 353.2 - 273.15, ps));
  EXPECT_NEAR(ps / 101325, 1.0, 0.02);
}

TEST_F(VocTest, HenrysConstantIsVapourPressureOverSolubility) {
  double hc = 0, ps = 0;
  ASSERT_TRUE(HCO(s, 25, hc));
  ASSERT_TRUE(SATO(s, 25, ps));
  // Water saturated with liquid benzene holds the measured mole fraction.
  EXPECT_NEAR(ps / hc, 4.11e-4, 1e-12);
  // Measured Henry's constant 5.55e-3 atm m3/mol, on the mole-fraction basis
  // times the molar concentration of water (997 kg/m3 / 0.018015 kg/mol).
  EXPECT_NEAR(hc / (5.55e-3 * 101325 * 997 / 0.018015), 1.0, 0.05);
}

TEST_F(VocTest, HeatOfVaporizationAtTheBoilingPoint) {
  // Vapour minus liquid enthalpy at the normal boiling point: measured 30.72 kJ/mol.
  const double t = 353.2 - 273.15, p = 101325;
  double dl = 0, ul = 0, dg = 0, ug = 0;
  ASSERT_TRUE(COWATO(s, t, p, dl, ul));
  ASSERT_TRUE(SUPSTO(s, t, p, p, dg, ug));
  const double dh = (ug + p / dg) - (ul + p / dl);  // J/kg
  EXPECT_NEAR(dh * 78.114e-3 / 30.72e3, 1.0, 0.02);
  // The vapour is an ideal gas at its partial pressure.
  EXPECT_NEAR(dg, p * 78.114 / (8314.56 * (t + 273.15)), 1e-12);
}

TEST_F(VocTest, LiquidDensityAndEnthalpy) {
  double d = 0, u = 0;
  // At the reference temperature the Rackett density is the reference density.
  ASSERT_TRUE(COWATO(s, 289.0 - 273.15, 0, d, u));
  EXPECT_NEAR(d, 885.0, 1e-9);
  // The liquid enthalpy integrates the Rowlinson-Bondi heat capacity from
  // 0 C. With a zero acentric factor and a constant ideal-gas heat capacity
  // the integral is analytic: C (T - T0) - 0.45 R Tc ln((1 - T/Tc)/(1 - T0/Tc)).
  Chemp& c = s.chemp;
  c.OMEGA = 0;
  c.CPB = c.CPC = c.CPD = 0;
  for (double t : {25.0, 80.0}) {
    const double tk = t + 273.15, t0 = 273.15, tc = c.TCRIT;
    const double h = (c.CPA + 8.314 * 1.45) * (tk - t0) -
                     0.45 * 8.314 * tc * std::log((1 - tk / tc) / (1 - t0 / tc));
    ASSERT_TRUE(COWATO(s, t, 2e5, d, u));
    EXPECT_NEAR((u + 2e5 / d) / (h * 1000 / c.AMO), 1.0, 1e-4) << t;
  }
  // A cubic ideal-gas heat capacity is integrated exactly.
  c.CPA = 0;
  c.CPD = 1e-6;
  double u1 = 0, u2 = 0;
  ASSERT_TRUE(COWATO(s, 100, 0, d, u1));
  c.CPD = 2e-6;
  ASSERT_TRUE(COWATO(s, 100, 0, d, u2));
  const double quartic = 1e-6 * (std::pow(373.15, 4) - std::pow(273.15, 4)) / 4 * 1000 / c.AMO;
  EXPECT_NEAR((u2 - u1) / quartic, 1.0, 1e-9);
}

TEST_F(VocTest, VaporPressureRange) {
  const double tc = s.chemp.TCRIT - 273.15;
  double ps = 0;
  ASSERT_TRUE(SATO(s, tc - 1e-6, ps));
  EXPECT_LT(ps, 1e5 * s.chemp.PCRIT);
  EXPECT_NEAR(ps / (1e5 * s.chemp.PCRIT), 1.0, 1e-5);
  EXPECT_EQ(report(), "");
  for (double t : {tc, tc + 10, 0.0, -5.0, std::nan("")}) {
    s.fl.IFAIL = 0;
    double p = -3;
    EXPECT_FALSE(SATO(s, t, p)) << t;
    EXPECT_EQ(p, -3);
    EXPECT_EQ(s.fl.IFAIL, 2);
  }
  const std::string rep = report();
  EXPECT_NE(rep.find(" TEMPERATURE =  0.28905E+03  OUT OF RANGE IN SATO\n"), std::string::npos)
      << rep;
  EXPECT_NE(rep.find(" TEMPERATURE =  0.00000E+00  OUT OF RANGE IN SATO\n"), std::string::npos);
}

TEST_F(VocTest, HenrysConstantFailures) {
  // A failed vapour pressure leaves HC as it was (the flag is already set).
  double hc = 7;
  EXPECT_FALSE(HCO(s, -1, hc));
  EXPECT_EQ(hc, 7);
  EXPECT_EQ(s.fl.IFAIL, 2);
  EXPECT_EQ(report(), " TEMPERATURE = -0.10000E+01  OUT OF RANGE IN SATO\n");
  // A solubility polynomial that is not positive gives no Henry's constant.
  s.fl.IFAIL = 0;
  s.chemp.SOLA = 1e-4;
  s.chemp.SOLB = -1e-5;  // zero at 10 C
  EXPECT_TRUE(HCO(s, 5, hc));
  EXPECT_FALSE(HCO(s, 10, hc));
  EXPECT_FALSE(HCO(s, 20, hc));
  EXPECT_EQ(s.fl.IFAIL, 2);
  EXPECT_NE(report().find("OUT OF RANGE IN HCO"), std::string::npos);
}

TEST_F(VocTest, VapourWithoutPartialPressure) {
  double d = 9, u = 9;
  ASSERT_TRUE(SUPSTO(s, 25, 1e5, 0, d, u));
  EXPECT_EQ(d, 0);
  EXPECT_EQ(u, 0);
  // No compound at all (no CHEMP block): zero vapour, and no liquid
  // reference state is evaluated.
  s.chemp = Chemp{};
  ASSERT_TRUE(SUPSTO(s, 25, 1e5, 0, d, u));
  EXPECT_EQ(s.eos.icall_cowato, 0);
  EXPECT_EQ(s.fl.IFAIL, 0);
}

TEST_F(VocTest, LiquidViscosityFromOneReferencePoint) {
  Chemp& c = s.chemp;
  c.VLOA = c.VLOB = 0;
  c.VLOC = 0.604;
  c.VLOD = 298.15;
  double mu = 0;
  ASSERT_TRUE(VISO(s, 25, mu));
  EXPECT_NEAR(mu, 0.001 * std::pow(0.604, 1.0000038), 1e-15);
  ASSERT_TRUE(VISO(s, 50, mu));
  EXPECT_NEAR(mu / 0.436e-3, 1.0, 0.03);  // measured at 50 C
}

TEST_F(VocTest, WaterAirViscosityLimits) {
  double v = 0, vs = 0;
  // Air at 20 C: 1.8e-5 Pa s.
  ASSERT_TRUE(VISCO(s, 20, 1e5, 1.0, 0, v));
  EXPECT_NEAR(v, 1.81e-5, 0.02e-5);
  // Without air the mixture rule returns the vapour viscosity.
  ASSERT_TRUE(VISCO(s, 150, 2e5, 0.0, 1.1, v));
  ASSERT_TRUE(VISS(s, 150, 2e5, 1.1, vs));
  EXPECT_NEAR(v / vs, 1.0, 1e-12);
  // Between the two the mixture stays between the pure gases here.
  double va = 0;
  ASSERT_TRUE(VISCO(s, 150, 2e5, 1.0, 1.1, va));
  ASSERT_TRUE(VISCO(s, 150, 2e5, 0.5, 1.1, v));
  EXPECT_GT(v, std::min(va, vs));
  EXPECT_LT(v, std::max(va, vs));
}

TEST_F(VocTest, ZeroCelsiusStopsTheGasViscosity) {
  double v = 0;
  EXPECT_THROW(VISCO(s, 0.0, 1e5, 0.5, 0.001, v), Stop);
  EXPECT_NE(report().find("NOT ACCEPTED IN VISCO"), std::string::npos);
  EXPECT_TRUE(VISCO(s, 1e-9, 1e5, 0.5, 0.001, v));
}

TEST_F(VocTest, GasMixtureViscosityLimits) {
  double dv = 0, uv = 0, ps = 0, vwa = 0, vg = 0;
  ASSERT_TRUE(SAT(s, 60, ps));
  ASSERT_TRUE(SUPST(s, 60, ps, dv, uv));
  // No VOC: the water-air value unchanged.
  ASSERT_TRUE(VISCO2(s, 60, 1e5, 0.7, 0.0, dv, vg));
  ASSERT_TRUE(VISCO(s, 60, 1e5, 0.7, dv, vwa));
  EXPECT_EQ(vg, vwa);
  // Growing VOC fractions tend to the pure-VOC viscosity, which is reached
  // continuously.
  double vo = 0, vnear = 0;
  ASSERT_TRUE(VISCO2(s, 60, 1e5, 0.0, 1.0, dv, vo));
  ASSERT_TRUE(VISCO2(s, 60, 1e5, 0.5e-9, 1.0 - 1e-9, dv, vnear));
  EXPECT_NEAR(vnear / vo, 1.0, 1e-7);
  // Benzene vapour, non-polar, near 25 C: about 7e-6 Pa s.
  ASSERT_TRUE(VISCO2(s, 25, 1e5, 0.0, 1.0, dv, vo));
  EXPECT_NEAR(vo, 7.3e-6, 0.6e-6);
  // No air: the pseudo-component is pure water vapour; a trace of air changes little.
  double v0 = 0, v1 = 0;
  ASSERT_TRUE(VISCO2(s, 60, 1e5, 0.0, 0.3, dv, v0));
  ASSERT_TRUE(VISCO2(s, 60, 1e5, 1e-9, 0.3, dv, v1));
  EXPECT_NEAR(v1 / v0, 1.0, 1e-7);
  EXPECT_EQ(s.fl.IFAIL, 0);
}

TEST_F(VocTest, GasMixtureViscosityFailure) {
  s.chemp.AMO = -100;  // 1 + AMO/Mwa < 0
  double vg = 4;
  EXPECT_FALSE(VISCO2(s, 60, 1e5, 0.5, 0.2, 0.1, vg));
  EXPECT_EQ(vg, 4);
  EXPECT_EQ(s.fl.IFAIL, 2);
  EXPECT_EQ(report(), " FAILURE IN VISCO2 \n");
}

// Every unit either returns true with finite outputs or sets the flag: also
// for a compound whose parameters leave the correlations' domain.
TEST_F(VocTest, NoUnflaggedNonFiniteResults) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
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
  const Chemp benzene = s.chemp;
  Chemp odd = benzene;
  odd.OMEGA = 4;     // negative Rackett base
  odd.ZCRIT = 0.35;  // negative base of the polarity factor
  odd.DIPOLM = 2;
  odd.VLOA = odd.VLOB = 0;
  odd.VLOC = -1;  // no reference viscosity
  odd.SOLA = 0;
  for (const Chemp& c : {benzene, odd, Chemp{}}) {
    s.chemp = c;
    for (double t : {-300.0, -10.0, 0.0, 25.0, 150.0, 288.0, 289.05, 400.0, nan, inf}) {
      for (double p : {-1e5, 0.0, 1e5, 1e8, nan}) {
        const std::string w = "T=" + std::to_string(t) + " P=" + std::to_string(p);
        double a = 0, b = 0;
        check(SATO(s, t, a), {a}, "SATO " + w);
        check(COWATO(s, t, p, a, b), {a, b}, "COWATO " + w);
        check(SUPSTO(s, t, p, 0.1 * p, a, b), {a, b}, "SUPSTO " + w);
        check(VISO(s, t, a), {a}, "VISO " + w);
        check(HCO(s, t, a), {a}, "HCO " + w);
        for (double xa : {0.0, 0.5, 1.0, 1.5, nan})
          for (double xo : {0.0, 0.3, 1.0, -0.2}) {
            if (t == 0.0) continue;  // stops the run
            check(VISCO2(s, t, p, xa, xo, 0.05, a), {a}, "VISCO2 " + w);
          }
      }
    }
  }
  EXPECT_GT(flagged, 0);
}

}  // namespace
}  // namespace vk::test
