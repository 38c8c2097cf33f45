// Characteristic curves: every relative-permeability and capillary-pressure
// type against values worked from its definition, with the cases at the
// type's boundaries; bounds, end points and continuity; the stop on an
// unsupported capillary-pressure type.
#include "eos/relp_pcap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/errors.hpp"
#include "eos/water.hpp"
#include "props_fixture.hpp"

namespace vk::test {
namespace {

// Parameters are copied from index 0, so p[k] here is CP(k+1) or RP(k+1) in the case texts and
// messages. Entries beyond the given list keep the defaults of Curve, and the list must not be
// longer than the array p.
Curve curve(std::int64_t type, std::vector<double> p) {
  Curve c;
  c.type = type;
  for (std::size_t k = 0; k < p.size(); ++k) c.p[k] = p[k];
  return c;
}

// Both helpers overwrite the curve of domain 3 on each call, so cases do not depend on one
// another.
class CurvesTest : public PropsTest {
 protected:
  // ASSERT_TRUE needs a function returning void, hence the results by reference. A failed
  // assertion leaves only this helper: the calling test goes on with whatever values its variables
  // hold.
  void relp(const Curve& c, double sw, double sg, double& krw, double& krg, double& krn) {
    s.dom.RP[3] = c;
    ASSERT_TRUE(RELP(s, sw, sg, krw, krg, krn, 3));
  }
  void pcap(const Curve& c, double t, double sw, double sg, double dw, double& pcw, double& pcn) {
    s.dom.CP[3] = c;
    ASSERT_TRUE(PCAP(s, t, sw, sg, dw, pcw, pcn, 3));
  }
};

// The NAPL saturation is not stored; it is 1 - sw - sg. The row SW = 0.5, SG = 0.2 therefore means
// SN = 0.3.
struct KrCase {
  std::int64_t type;
  std::vector<double> rp;
  double sw, sg, krw, krg, krn;
  const char* what;
};

TEST_F(CurvesTest, RelativePermeabilityTypes) {
  // Linear curves: krw = (SW - p[0])/(p[2] - p[0]) and krg = (SG - p[1])/(p[3] - p[1]), cut to [0,
  // 1]. At SW = SG = 0.5 that is 0.4/0.8 = 0.5 and 0.45/0.75 = 0.6. With p[4] = 1 the liquid curve
  // takes SN and serves the NAPL.
  const std::vector<double> lin{0.1, 0.05, 0.9, 0.8, 0};
  // Swr, Snr, Sgr and exponent. At SW = 0.5, SG = 0.2: krw = (0.3/0.8)^2 = 0.140625, krg =
  // (0.15/0.8)^2 = 0.03515625, and krn = (0.2/0.5)(0.7/0.4)(0.5*0.5/0.8)^2 = 0.7 * 0.09765625 =
  // 0.068359375. At SN = Snr + 0.0025 the same formula gives 0.00051697, of which half is
  // expected.
  const std::vector<double> stone{0.2, 0.1, 0.05, 2};
  // Corey's scaled saturation is (SW - 0.2)/0.5 here: SW = 0.45 gives 0.5, so krw = 0.5^4 = 0.0625
  // and krg = 0.5^2 * (1 - 0.5^2) = 0.1875. At SW = 0.1 it is -0.2, hence krg = 1.44 * 0.96 =
  // 1.3824, above 1. The fixed curves follow krw = (SW - 0.16)^2/0.64 and krn = (0.8 - SW)^2/0.64
  // with no gas flow, so SW = 0.48 gives 0.16 for both.
  const KrCase cases[] = {
      {1, lin, 0.5, 0.5, 0.5, 0.6, 0, "linear"},
      {1, lin, 0.3, 0.7, 0.25, 0.65 / 0.75, 0, "linear"},
      {1, lin, 0.95, 0.05, 1, 0, 0, "linear at the upper and lower end points"},
      {1, lin, 0.1, 0.8, 0, 1, 0, "linear at the lower and upper end points"},
      {1, {0.1, 0.05, 0.9, 0.8, 1}, 0.2, 0.3, 0, 0.25 / 0.75, 0.5, "liquid curve to the NAPL"},
      {2, {3}, 0.5, 0.5, 0.125, 1, 0, "power of the liquid saturation"},
      {2, {3}, 1, 0, 1, 1, 0, "power, no gas"},
      {3, {0.2, 0.3}, 0.45, 0.55, 0.0625, 0.1875, 0, "Corey"},
      {3, {0.2, 0.3}, 0.1, 0.5, 0.0016, 1.3824, 0, "Corey below the residual liquid, unclamped"},
      {3, {0.2, 0.3}, 0.71, 0.29, 1, 0, 0, "Corey below the residual gas"},
      {3, {0.2, 0.3}, 0.2, 0.8, 0, 1, 0, "Corey at 1 - residual liquid"},
      {4, {0.2, 0.3}, 0.45, 0.55, 0.0625, 0.9375, 0, "Corey, complementary gas"},
      {4, {0.2, 0.3}, 0.71, 0.29, 1, 0, 0, "Corey, complementary gas, below residual gas"},
      {4, {0.2, 0.3}, 0.2, 0.8, 0, 1, 0, "Corey, complementary gas, at 1 - residual liquid"},
      {5, {}, 0.3, 0.2, 1, 1, 1, "perfectly mobile"},
      {6, stone, 0.5, 0.2, 0.140625, 0.03515625, 0.068359375, "Stone"},
      {6,
       {0.2, 0.1, 0.05, 3.9},
       0.5,
       0.2,
       0.052734375,
       0.006591796875,
       0.0213623046875,
       "Stone, exponent truncated to 3"},
      {6, stone, 0.5, 0.3975, 0.140625, 0.188681640625, 0.000258483886718745,
       "Stone, SN = Snr + 0.0025: half the Stone value"},
      {6, stone, 0.5, 0.4, 0.140625, 0.19140625, 0, "Stone, SN = Snr"},
      {6, stone, 0.2, 0.5, 0, 0.31640625, 0.04, "Stone, SW = Swr"},
      {6, stone, 0.5, 0.05, 0.140625, 0, 0.155517578125, "Stone, SG = Sgr"},
      {7,
       {0.5, 0.1, 1.0},
       0.55,
       0.45,
       0.0126919956848691,
       0.987308004315131,
       0,
       "van Genuchten-Mualem"},
      {7, {0.5, 0.1, 1.0}, 1.0, 0, 1, 0, 0, "van Genuchten-Mualem, full"},
      {7, {0.5, 0.1, 1.0}, 0.1, 0.9, 0, 1, 0, "van Genuchten-Mualem, residual"},
      {7, {0.5, 0.1, 0.9}, 0.95, 0.05, 1, 0, 0, "van Genuchten-Mualem, above the maximum"},
      {8, {0.2, 0.8, 1.0, -1.0, 0.0}, 0.5, 0.5, 0.125, 0.5, 0, "cubic"},
      {8, {0.2, 0.8, 1.0, -1.0, 0.0}, 0.1, 0.9, 0, 1, 0, "cubic, clamped low"},
      {8, {0.2, 0.8, 1.0, -1.0, 0.0}, 0.9, 0.1, 1, 0, 0, "cubic, clamped high"},
      {9,
       {0.1, 2.0},
       0.3999,
       0.3001,
       0.0018884005656584,
       0.320750149549792,
       0.02250956289588,
       "Parker"},
      {10, stone, 0.5, 0.2, 0.140625, 0.4375, 0.068359375, "Stone, complementary gas"},
      {10, stone, 0.5, 0.05, 0.140625, 0, 0.155517578125, "Stone, complementary gas, SG = Sgr"},
      {0, {}, 0.48, 0.3, 0.16, 0, 0.16, "type 0: fixed curves"},
      {11, {}, 0.48, 0.3, 0.16, 0, 0.16, "type 11: fixed curves"},
      {12, {0.3}, 0.48, 0.3, 0.16, 0, 0.16, "type 12: fixed curves"},
      {13, {}, 0.8, 0.1, 0.64 * 0.64 / 0.64, 0, 0, "type 13: fixed curves"},
      {-1, {}, 0.16, 0.3, 0, 0, 0.64, "type -1: fixed curves"},
  };
  for (const KrCase& c : cases) {
    // No case expects -1, so a result that RELP fails to assign shows up as a mismatch.
    double krw = -1, krg = -1, krn = -1;
    relp(curve(c.type, c.rp), c.sw, c.sg, krw, krg, krn);
    EXPECT_NEAR(krw, c.krw, 1e-12) << c.what;
    EXPECT_NEAR(krg, c.krg, 1e-12) << c.what;
    EXPECT_NEAR(krn, c.krn, 1e-12) << c.what;
  }
}

// With SW + SG = 1 the scaled total liquid and water saturations coincide, and the NAPL curve
// contains the root of their difference. The result must be exactly 0, not merely small; krn
// starts at 1 to prove it was assigned.
TEST_F(CurvesTest, ParkerNaplVanishesWithoutNapl) {
  double krw = 0, krg = 0, krn = 1;
  relp(curve(9, {0.1, 2.0}), 0.5, 0.5, krw, krg, krn);
  EXPECT_EQ(krn, 0);
}

struct PcCase {
  std::int64_t type;
  std::vector<double> cp;
  double sw, sg, pcw, pcn;
  const char* what;
};

// Values near the ends come from a cut or a scaling. TRUST at SW = 0.9995 gives 500 +
// 1e4*sqrt(0.0005/0.8995) = 735.77, times (1 - SW)/0.001 = 0.5, so -367.88. Below the residual the
// curve is taken at 1.001*0.1 = 0.1001. Van Genuchten at SW = 0.2 has a scaled saturation of 1/9,
// hence 1e4*sqrt(80) = 89443, which CP(4) limits to 5e4.
TEST_F(CurvesTest, CapillaryPressureTypes) {
  const std::vector<double> lin{1e4, 0.2, 0.8, 0};
  const std::vector<double> pick{1e4, 0.1, 1.0, 2.0};
  const std::vector<double> trust{1e4, 0.1, 2.0, 500, 0};
  const std::vector<double> trustmax{1e4, 0.1, 2.0, 500, 2000};
  const std::vector<double> vg{0.5, 0.1, 1e-4, 0, 1.0};
  const std::vector<double> vgmax{0.5, 0.1, 1e-4, 5e4, 1.0};
  // Parker's pcw is the sum of two steps. At SW = 0.5499, SG = 0.1501 the scaled water and liquid
  // saturations are 0.5 and 0.8333. The gas-NAPL step is pcn = -9806*sqrt(0.44) = -6504.6, the
  // NAPL-water step is -4903*sqrt(3) = -8492.2, and together they give -14996.8.
  const PcCase cases[] = {
      {1, lin, 0.5, 0.5, -5000, 0, "linear"},
      {1, lin, 0.9, 0.1, 0, 0, "linear above the upper end point"},
      {1, lin, 0.1, 0.9, -1e4, 0, "linear below the lower end point"},
      {1, {1e4, 0.2, 0.8, 1}, 0.3, 0.2, 0, -5000, "linear for the NAPL"},
      {2, pick, 0.5, 0.5, -12436.8128572927, 0, "Pickens"},
      {2, pick, 0.9995, 0.0005, -14223.9926938068, 0, "Pickens above 0.999 CP(3), scaled"},
      {2, pick, 0.05, 0.95, -1417.79881045738, 0, "Pickens below the residual: at 1.001 CP(2)"},
      {3, trust, 0.55, 0.45, -10500, 0, "TRUST"},
      {3, trust, 1.0, 0, 0, 0, "TRUST at full saturation"},
      {3, trust, 0.9995, 0.0005, -367.883880269261, 0, "TRUST above 0.999, scaled"},
      {3, trust, 0.05, 0.95, -949130.591958798, 0, "TRUST below the residual: at 1.001 CP(2)"},
      {3, trustmax, 0.2, 0.8, -2000, 0, "TRUST limited to CP(5)"},
      {3, trustmax, 0.05, 0.95, -2000, 0, "TRUST limited, below the residual"},
      {4, {0.05}, 0.2, 0.8, -30211.5916568332, 0, "Milly"},
      {4, {0.05}, 0.421, 0.579, -97.783, 0, "Milly at SW - CP(1) = 0.371"},
      {4, {0.05}, 0.9, 0.1, -97.783, 0, "Milly, wet"},
      {7, vg, 0.55, 0.45, -17320.5080756888, 0, "van Genuchten"},
      {7, vg, 0.05, 0.95, -89999999.4444544, 0, "van Genuchten below the residual, unlimited"},
      {7, vg, 1.0, 0, 0, 0, "van Genuchten at full saturation"},
      {7, vg, 0.9995, 0.0005, -166.736148104153, 0, "van Genuchten above 0.999, scaled"},
      {7, vgmax, 0.2, 0.8, -5e4, 0, "van Genuchten limited to CP(4)"},
      {7, vgmax, 0.05, 0.95, -5e4, 0, "van Genuchten limited, below the residual"},
      {7, {0.5, 0.1, 1e-4, 0, 0.9}, 0.95, 0.05, 0, 0, "van Genuchten above CP(5)"},
      {8, {0.1, 2, 1, 2}, 0.5499, 0.1501, -14996.8096483552, -6504.56453884501, "Parker"},
      {8, {0.1, 2, 1, 2}, 0.1449, 0, -73425.1878598016, 0, "Parker extrapolated below 0.1"},
      {8, {0.1, 2, 1, 2}, 1.0, 0, 0, 0, "Parker at full saturation"},
      {9, {5, 5}, 0.3, 0.3, 0, 0, "type 9"},
      {10, {5, 5}, 0.3, 0.3, 0, 0, "type 10"},
      {11, {5, 5}, 0.3, 0.3, 0, 0, "type 11"},
  };
  for (const PcCase& c : cases) {
    // Expected pressures are 0 or negative, so a start value of 1 exposes an output left
    // unassigned.
    double pcw = 1, pcn = 1;
    pcap(curve(c.type, c.cp), 20, c.sw, c.sg, 1000, pcw, pcn);
    // The tolerance is purely relative: where 0 is expected it is 0 too, and the result must match
    // exactly.
    EXPECT_NEAR(pcw, c.pcw, 1e-9 * std::abs(c.pcw)) << c.what;
    EXPECT_NEAR(pcn, c.pcn, 1e-9 * std::abs(c.pcn)) << c.what;
  }
}

TEST_F(CurvesTest, ParkerExtrapolationIsTheLineThroughTheCurve) {
  // Below a scaled saturation of 0.1 the curve -rho g/alpha (S^(-1/m) - 1)^(1/n)
  // is continued by the straight line through its value at 0.1 with the slope
  // of its chord from 0.099 to 0.101 (the NAPL curve is 0 here).
  const Curve c = curve(8, {0.1, 2, 1, 2});
  // Density times gravity over the last curve parameter: 1000*9.806/2 = 4903. The exponents are
  // tied by m = 1 - 1/n, so changing n means changing m.
  const double scale = 1000 * 9.806 / 2, n = 2, m = 0.5;
  const auto h = [&](double x) { return -scale * std::pow(std::pow(x, -1 / m) - 1, 1 / n); };
  // Inverts the scaling sbar = (SW + 0.0001 - 0.1)/0.9, so sbar = 0.05 is reached at SW = 0.1449.
  // With SG = 0 the liquid fills the pores and pcn vanishes, which leaves the NAPL-water curve
  // alone in pcw.
  const auto pnw = [&](double sbar) {
    double pcw = 0, pcn = 0;
    pcap(c, 20, sbar * 0.9 + 0.1 - 0.0001, 0, 1000, pcw, pcn);
    EXPECT_EQ(pcn, 0);
    return pcw;
  };
  // The chord has to be formed from the same two points as in PCAP. The exact derivative at 0.1
  // differs from it by about 50 in 492800, which the tolerances below would not let pass.
  const double slope = (h(0.101) - h(0.099)) / 0.002;
  EXPECT_NEAR(pnw(0.3), h(0.3), 1e-9 * scale);
  EXPECT_NEAR(pnw(0.05), h(0.1) - 0.05 * slope, 1e-6 * scale);
  // At a scaled saturation of 0 the power law would be infinite; the line ends at a finite value
  // near -98066.
  EXPECT_NEAR(pnw(0.0), h(0.1) - 0.1 * slope, 1e-6 * scale);
}

TEST_F(CurvesTest, LeverettFunctionScalesTheSurfaceTension) {
  // Two temperatures give two surface tensions, so a curve that ignored t would fail at one of
  // them.
  for (double t : {20.0, 150.0}) {
    double st = 0;
    ASSERT_TRUE(SIGMA(s, t, st));
    double pcw = 0, pcn = 0;
    for (std::int64_t type : {5, 6}) {
      // The first parameter multiplies surface tension times f. With the residual 0.1, SW = 0.55
      // scales to 0.45/0.9 = 0.5, and f = 1.417*0.5 - 2.120*0.25 + 1.263*0.125 = 0.336375. Types 5
      // and 6 must agree.
      pcap(curve(type, {1000, 0.1, 0}), t, 0.55, 0.45, 1000, pcw, pcn);
      EXPECT_NEAR(pcw, -0.336375 * st * 1000, 1e-9);  // f(0.5) = 0.336375
      EXPECT_EQ(pcn, 0);
      pcap(curve(type, {1000, 0.1, 0}), t, 0.05, 0.95, 1000, pcw, pcn);
      EXPECT_NEAR(pcw, -0.56 * st * 1000, 1e-9);  // below the residual: f(0) = 0.56
      pcap(curve(type, {1000, 0.1, 0}), t, 1.0, 0.0, 1000, pcw, pcn);
      EXPECT_NEAR(pcw, 0, 1e-12);
      // The last parameter set to 1 moves the curve from water to NAPL: SN = 1 - 0.2 - 0.25 = 0.55
      // gives the same f, now in pcn.
      pcap(curve(type, {1000, 0.1, 1}), t, 0.2, 0.25, 1000, pcw, pcn);  // SN = 0.55
      EXPECT_EQ(pcw, 0);
      EXPECT_NEAR(pcn, -0.336375 * st * 1000, 1e-9);
    }
  }
}

// Over all three-phase saturations, types meant for such use give
// permeabilities in [0, 1] whose sum does not exceed 1, and reach their end
// points.
TEST_F(CurvesTest, RelativePermeabilitiesAreBoundedAndReachTheirEndPoints) {
  const Curve types[] = {curve(1, {0.0, 0.0, 1.0, 1.0, 0}),
                         curve(3, {0.2, 0.05}),
                         curve(4, {0.2, 0.05}),
                         curve(6, {0.2, 0.1, 0.05, 3}),
                         curve(7, {0.6, 0.15, 1.0}),
                         curve(8, {0.2, 0.9, 1.0, -1.0, 0.0}),
                         curve(9, {0.15, 2.5}),
                         curve(10, {0.2, 0.1, 0.05, 3})};
  for (const Curve& c : types) {
    // The slack of 1e-12 keeps the end points in the grid although adding 0.01 repeatedly
    // accumulates rounding.
    for (double sw = 0; sw <= 1.0 + 1e-12; sw += 0.01) {
      for (double sg = 0; sw + sg <= 1.0 + 1e-12; sg += 0.01) {
        if (c.type == 3 && sw < c.p[0]) continue;  // Corey is not clamped below the residual
        double krw = 0, krg = 0, krn = 0;
        relp(c, sw, sg, krw, krg, krn);
        for (double k : {krw, krg, krn}) {
          EXPECT_GE(k, -1e-12) << c.type << " SW=" << sw << " SG=" << sg;
          EXPECT_LE(k, 1.0 + 1e-12) << c.type << " SW=" << sw << " SG=" << sg;
        }
        EXPECT_LE(krw + krg + krn, 1.0 + 1e-12) << c.type << " SW=" << sw << " SG=" << sg;
      }
    }
    // Full liquid saturation: the aqueous phase flows freely, the gas not.
    double krw = 0, krg = 0, krn = 0;
    relp(c, 1.0, 0.0, krw, krg, krn);
    EXPECT_NEAR(krw, 1.0, 1e-12) << c.type;
    EXPECT_NEAR(krg, 0.0, 1e-12) << c.type;
    // At the residual liquid saturation the aqueous phase is immobile.
    const double swr = c.type == 1 ? 0.0 : c.type == 7 ? c.p[1] : c.p[0];
    relp(c, swr, 1.0 - swr, krw, krg, krn);
    EXPECT_NEAR(krw, 0.0, 1e-6) << c.type;
    // Type 6 scales the gas curve by 1 - Swr and so stays below 1 at this point: ((0.8 -
    // 0.05)/0.8)^3 = 0.824. Type 10 takes the complement of the liquid curve and does reach 1.
    if (c.type != 6) {
      EXPECT_NEAR(krg, 1.0, 1e-3) << c.type;
    }
  }
}

// Along paths through the saturation triangle the permeabilities change
// without jumps (Corey's two-phase types only on the two-phase line).
TEST_F(CurvesTest, RelativePermeabilitiesAreContinuous) {
  // Type 10 has its residual gas saturation set to 0 in this list. With 0.05 the gas curve would
  // step from 0 to 1 - (0.75/0.8)^3 = 0.176 at SG = 0.05, far beyond the bound used below.
  const Curve types[] = {curve(1, {0.1, 0.05, 0.9, 0.8, 0}),
                         curve(1, {0.1, 0.05, 0.9, 0.8, 1}),
                         curve(2, {2.5}),
                         curve(3, {0.2, 0.05}),
                         curve(4, {0.2, 0.05}),
                         curve(6, {0.2, 0.1, 0.05, 3}),
                         curve(7, {0.6, 0.15, 0.95}),
                         curve(8, {0.2, 0.9, 0.2, 1.0, -0.3}),
                         curve(9, {0.15, 2.5}),
                         curve(10, {0.2, 0.1, 0.0, 3}),
                         curve(0, {})};  // type 10 jumps at SG = Sgr > 0
  struct Path {
    double sw0, sg0, dsw, dsg;  // start and direction
    double len;
  };
  // The paths hold one saturation fixed: SN = 0, SN = 0.2 and SW = 0.3. The lengths end each path
  // at a side of the triangle, for example SG = 0.7 at SW = 0.3.
  const Path two_phase{0, 1, 1, -1, 1}, fixed_napl{0, 0.8, 1, -1, 0.8},
      fixed_water{0.3, 0, 0, 1, 0.7};
  for (const Curve& c : types) {
    for (const Path& p : {two_phase, fixed_napl, fixed_water}) {
      if ((c.type == 3 || c.type == 4) && &p != &two_phase) continue;
      // The step is at most 1/20000 = 5e-5, so the bound of 0.02 between neighbours admits slopes
      // up to 400 and still catches a jump larger than that.
      const int n = 20000;
      double prev[3] = {};
      for (int i = 0; i <= n; ++i) {
        const double t = p.len * i / n;
        double k[3];
        relp(c, p.sw0 + t * p.dsw, p.sg0 + t * p.dsg, k[0], k[1], k[2]);
        // The first point of a path has no predecessor, hence i > 0; prev must not carry over from
        // the path before.
        for (int j = 0; i > 0 && j < 3; ++j) {
          ASSERT_LE(std::abs(k[j] - prev[j]), 0.02)
              << "type " << c.type << " phase " << j << " at SW=" << p.sw0 + t * p.dsw
              << " SG=" << p.sg0 + t * p.dsg;
        }
        std::copy(k, k + 3, prev);
      }
    }
  }
}

// At the switch points of the capillary-pressure curves both sides meet.
TEST_F(CurvesTest, CapillaryPressuresAreContinuousAtSwitchPoints) {
  struct Case {
    Curve c;
    double sw;  // switch point, two-phase (SG = 1 - SW)
    const char* what;
  };
  // Some points are derived from the parameters: 0.1001 = 1.001*CP(2) for TRUST, 0.421 = 0.371 +
  // CP(1) for Milly, and for Parker the SW at which the scaled saturation is 0.1 or 1. They must
  // follow when a parameter changes.
  const Case cases[] = {
      {curve(1, {1e4, 0.2, 0.8, 0}), 0.2, "linear, lower"},
      {curve(1, {1e4, 0.2, 0.8, 0}), 0.8, "linear, upper"},
      {curve(2, {1e4, 0.1, 1.0, 2.0}), 0.999, "Pickens, scaling"},
      {curve(3, {1e4, 0.1, 2.0, 500, 0}), 0.999, "TRUST, scaling"},
      {curve(3, {1e4, 0.1, 2.0, 500, 0}), 1.0, "TRUST, full saturation"},
      {curve(3, {1e4, 0.1, 2.0, 500, 0}), 0.1001, "TRUST, residual cut"},
      {curve(4, {0.05}), 0.421, "Milly"},
      {curve(7, {0.5, 0.1, 1e-4, 0, 1.0}), 0.999, "van Genuchten, scaling"},
      {curve(7, {0.5, 0.1, 1e-4, 0, 1.0}), 1.0, "van Genuchten, full saturation"},
      {curve(8, {0.1, 2, 1, 2}), 0.1 * 0.9 + 0.1 - 0.0001, "Parker, extrapolation"},
      {curve(8, {0.1, 2, 1, 2}), 1.0 - 0.0001, "Parker, full saturation"},
  };
  for (const Case& c : cases) {
    double lo = 0, hi = 0, pcn = 0;
    const double d = 1e-12;
    pcap(c.c, 20, c.sw - d, 1 - (c.sw - d), 1000, lo, pcn);
    pcap(c.c, 20, c.sw + d, 1 - (c.sw + d), 1000, hi, pcn);
    // The absolute 0.1 is needed where the curve falls to 0. Parker's slope is infinite there:
    // 1e-12 below full saturation the pressure is still about -0.022, which no relative tolerance
    // against 0 would accept.
    EXPECT_NEAR(lo, hi, 0.01 * std::max(std::abs(lo), std::abs(hi)) + 0.1) << c.what;
  }
}

TEST_F(CurvesTest, IncrementedStatesAboveFullSaturationStayFinite) {
  // An incremented state may carry SW slightly above 1: the curves pass
  // through 0 there instead of taking a power of a negative base.
  for (const Curve& c : {curve(3, {1e4, 0.1, 2.0, 500, 0}), curve(7, {0.5, 0.1, 1e-4, 0, 1.0}),
                         curve(2, {1e4, 0.1, 1.0, 2.0})}) {
    double pcw = 0, pcn = 0;
    // SG = -1e-8 keeps the saturations summing to 1. Continued to this state, the factor (1 -
    // SW)/0.001 is -1e-5, so a small value of either sign may remain; the bound of 1 below allows
    // for it.
    pcap(c, 20, 1.0 + 1e-8, -1e-8, 1000, pcw, pcn);
    EXPECT_TRUE(std::isfinite(pcw)) << c.type;
    EXPECT_LT(std::abs(pcw), 1.0) << c.type;
  }
  EXPECT_EQ(s.fl.IFAIL, 0);
}

TEST_F(CurvesTest, UndefinedValuesSetTheFailureFlag) {
  // (1 - SG)^RP(1) of a negative base.
  s.dom.RP[2] = curve(2, {2.5});
  // The value 7 marks the outputs: a failing call must return false and leave them as they were.
  double krw = 7, krg = 7, krn = 7;
  EXPECT_FALSE(RELP(s, -0.2, 1.2, krw, krg, krn, 2));
  EXPECT_EQ(krw, 7);
  EXPECT_EQ(s.fl.IFAIL, 2);
  EXPECT_EQ(report(),
            " SATURATIONS SW = -0.20000E+00  SG =  0.12000E+01  OUT OF RANGE IN RELP, IRP =   2\n");
  // Pickens with a zero exponent parameter: an infinite power.
  s.fl.IFAIL = 0;
  // The exponent is the reciprocal of the last parameter, so 0 there makes it infinite. IFAIL was
  // set back to 0 by hand first; otherwise the check would pass on the flag left by RELP.
  s.dom.CP[2] = curve(2, {1e4, 0.1, 1.0, 0.0});
  double pcw = 7, pcn = 7;
  EXPECT_FALSE(PCAP(s, 20, 0.65, 0.35, 1000, pcw, pcn, 2));
  EXPECT_EQ(pcw, 7);
  EXPECT_EQ(s.fl.IFAIL, 2);
  EXPECT_EQ(report(),
            " SATURATIONS SW =  0.65000E+00  SG =  0.35000E+00  OUT OF RANGE IN PCAP, ICP =   2\n");
  // Stone without a usable exponent.
  s.fl.IFAIL = 0;
  s.dom.RP[2] = curve(6, {0.2, 0.1, 0.05, std::nan("")});
  EXPECT_FALSE(RELP(s, 0.5, 0.2, krw, krg, krn, 2));
  EXPECT_EQ(s.fl.IFAIL, 2);
  // Takes the message out of the capture without checking its text.
  report();
  // Stone's corner SG = 1 - Swr - Snr below the residual water saturation
  // is a 0/0 of the formula; the NAPL permeability takes its limit 0.
  s.fl.IFAIL = 0;
  s.dom.RP[2] = curve(6, {0.2, 0.1, 0.05, 3});
  // SN is 1 - 0.1 - 0.7 = 0.2 here, well above Snr = 0.1, so the 0 expected for krn does not come
  // from the cut at the residual NAPL saturation.
  const double sg = 0.8 - 0.1;  // 1 - sg - Swr - Snr is exactly 0 in binary
  EXPECT_TRUE(RELP(s, 0.1, sg, krw, krg, krn, 2));
  EXPECT_EQ(krn, 0);
}

// Types 0, 12 and 13 are valid for RELP, which falls back to fixed curves, but PCAP has no such
// fallback. The message must be in the report before Stop is thrown, and since report() returns
// just the new text, it is checked once per type.
TEST_F(CurvesTest, UnsupportedCapillaryPressureTypeStopsTheRun) {
  for (std::int64_t type : {12, 0, 13, -2}) {
    s.dom.CP[1] = curve(type, {});
    double pcw = 0, pcn = 0;
    EXPECT_THROW(PCAP(s, 20, 0.5, 0.5, 1000, pcw, pcn, 1), Stop) << type;
    EXPECT_EQ(report(),
              "\n\n ERROR: HYSTERETIC CAPILLARY PRESSURE CURVES NOT AVAILABLE FOR THREE-PHASE "
              "MODULES.\n");
  }
}

// A bad index throws Stop instead of returning false with IFAIL set, because it points to a wrong
// caller and not to a state that a retry could mend.
TEST_F(CurvesTest, DomainIndexOutOfRangeIsAnInternalFault) {
  double a = 0, b = 0, c = 0;
  EXPECT_THROW(RELP(s, 0.5, 0.5, a, b, c, 0), Stop);
  EXPECT_THROW(RELP(s, 0.5, 0.5, a, b, c, 28), Stop);
  EXPECT_THROW(PCAP(s, 20, 0.5, 0.5, 1000, a, b, 28), Stop);
}

}  // namespace
}  // namespace vk::test
