// Heat exchange with a confining bed against the analytical conduction
// solution, and the mixture diffusivities in their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "eos/diffu.hpp"
#include "eos/qloss.hpp"
#include "state/state.hpp"

namespace {

// One active element held at a raised temperature above a bed (the last
// element, inactive, gives the bed's initial temperature and material).
struct BedProblem {
  std::unique_ptr<vk::State> s = std::make_unique<vk::State>();
  vk::Report report{std::tmpfile()};
  vk::State* operator->() { return s.get(); }
  vk::State& operator*() { return *s; }
};

BedProblem bed_problem(double t_hot, double t_bed) {
  BedProblem b;
  auto& s = b.s;
  s->report = &b.report;
  s->sz.NEL = 2;
  s->sz.NELA = 1;
  s->dom.KWET[1] = 2.5;
  s->dom.DROK[1] = 2600;
  s->dom.SPH[1] = 900;
  s->el.IMAT(1) = s->el.IMAT(2) = 1;
  s->el.AHT(1) = 100.0;
  s->el.VOL(1) = 50.0;
  s->el.TREF(1) = t_hot;
  s->el.TREF(2) = t_bed;
  s->PAR.assign(static_cast<std::size_t>(2 * s->sz.NEQP1 * s->sz.NSPS), 0.0);
  s->PAR(s->sz.NSPS - 1) = t_hot;
  s->R.fill(0.0);
  s->CO.assign(64, 0.0);
  s->rp.MOP[15] = 1;
  return b;
}

TEST(Qloss, HeatLossMatchesConductionIntoHalfSpace) {
  const double dT = 50.0, kGrowth = 1.3;
  auto s = bed_problem(70.0, 20.0);
  const double k = 2.5, kappa = 2.5 / (2600 * 900);
  s->ts.SUMTIM = 0.0;
  s->ts.DELTEX = 1e4;
  for (int step = 1; step <= 40; ++step) {
    s->ts.KCYC = step;
    s->ts.KON = 1;
    s->R(4) = 0.0;
    vk::QLOSS(*s);
    const double h = s->R(4) * s->el.VOL(1) / s->el.AHT(1);  // J/m2 over the step
    const double flux = h / s->ts.DELTEX;
    s->ts.KON = 2;
    vk::QLOSS(*s);
    const double tend = s->ts.SUMTIM + s->ts.DELTEX;
    // The heat loss of the step is taken at its end (implicit in time):
    // compare with the conduction flux K*dT/sqrt(pi*kappa*t) at that time.
    const double exact = k * dT / std::sqrt(M_PI * kappa * tend);
    if (step >= 12) {
      EXPECT_NEAR(flux, exact, 0.02 * exact) << "step " << step;
    }
    s->ts.SUMTIM = tend;
    s->ts.DELTEX *= kGrowth;
  }
  // The Jacobian entry of the energy equation of the element holds -dR/dT.
  EXPECT_LT(s->CO(3 * 4 + 4), 0.0);
}

TEST(Qloss, NoExchangeAtBedTemperature) {
  auto s = bed_problem(20.0, 20.0);
  s->ts.DELTEX = 100.0;
  s->ts.KCYC = 1;
  s->ts.KON = 1;
  vk::QLOSS(*s);
  EXPECT_EQ(s->R(4), 0.0);
  s->ts.KON = 2;
  vk::QLOSS(*s);
  EXPECT_EQ(vk::heat_exchange_coefficient(*s, 1), 0.0);
}

TEST(Qloss, ElementsWithoutBedAreaAreUntouched) {
  auto s = bed_problem(70.0, 20.0);
  s->el.AHT(1) = 0.0;
  s->ts.DELTEX = 100.0;
  s->ts.KCYC = 3;
  s->ts.KON = 1;
  s->R(4) = 1.25;
  s->CO(16) = 2.5;
  vk::QLOSS(*s);
  vk::QLOSS(*s);
  EXPECT_EQ(s->R(4), 1.25);
  EXPECT_EQ(s->CO(16), 2.5);
  s->ts.KON = 2;
  vk::QLOSS(*s);
  EXPECT_EQ(vk::heat_exchange_coefficient(*s, 1), 0.0);
}

struct DiffuFixture : ::testing::Test {
  vk::State s;
  void SetUp() override {
    s.rp.DIFF0 = 2.13e-5;
    s.rp.TEXP = 1.8;
    s.chemp.DIFV0 = 8.0e-6;
    s.chemp.TDIFRF = 273.15;
    s.chemp.TEXPO = 1.75;
    s.chemp.VOLCRT = 256.0;
    s.chemp.TBOIL = 360.4;
    s.chemp.AMO = 131.39;
  }
};

TEST_F(DiffuFixture, PureAirGivesTheBinaryDiffusivities) {
  double dw = 0, dout = 0;
  vk::DIFFU(s, 0.0, 0.0, 50.0, 2e5, dw, dout);
  const double tk = 323.15;
  EXPECT_NEAR(dw, 2.13e-5 * (101300.0 / 2e5) * std::pow(tk / 273.15, 1.8), 1e-18);
  EXPECT_NEAR(dout, 8.0e-6 * (101300.0 / 2e5) * std::pow(tk / 273.15, 1.75), 1e-18);
}

TEST_F(DiffuFixture, PureVapourHasNoSelfDiffusivity) {
  double dw = -1, dout = -1;
  vk::DIFFU(s, 1.0, 0.0, 120.0, 1e5, dw, dout);
  EXPECT_EQ(dw, 0.0);
  EXPECT_GT(dout, 0.0);
  EXPECT_TRUE(std::isfinite(dout));
}

TEST_F(DiffuFixture, WithoutVocParametersWaterVapourStillDiffuses) {
  s.chemp = vk::Chemp();
  double dw = 0, dout = 0;
  vk::DIFFU(s, 0.1, 0.0, 50.0, 1e5, dw, dout);
  EXPECT_TRUE(std::isfinite(dw));
  EXPECT_GT(dw, 0.0);
}

}  // namespace
