// Assembly of residuals and Jacobian: Darcy flux, gravity equilibrium, heat
// conduction, interface weighting, and the Jacobian against finite
// differences of the residuals.
#include "flow/multi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "state/state.hpp"

namespace {

using vk::State;

// Single-phase liquid toy properties from the primary variables
// (P, X2, X3, T): slightly compressible water with a linear enthalpy.
struct Toy {
  double rho(double p) const { return 1000.0 * (1.0 + 4.5e-10 * (p - 1e5)); }
  double h(double t) const { return 4186.0 * t; }
};

struct MultiFixture : ::testing::Test {
  std::unique_ptr<State> s = std::make_unique<State>();
  Toy toy;

  // A row of n elements (the last `inactive` of them boundary elements)
  // joined in order by connections of unit area.
  void mesh(int n, int inactive, double beta = 0.0) {
    s->sz.NEL = n;
    s->sz.NELA = n - inactive;
    s->sz.NCON = n - 1;
    s->sz.NM = 1;
    s->dom.POR[1] = 0.3;
    s->dom.DROK[1] = 2600;
    s->dom.SPH[1] = 1000;
    s->dom.KWET[1] = s->dom.KDRY[1] = 2.0;
    for (int k = 1; k <= 3; ++k) s->dom.PER[1][static_cast<std::size_t>(k)] = 1e-12;
    s->rp.GF = 9.81;
    s->rp.WUP = 1.0;
    s->rp.RE2 = 1.0;
    s->ts.DELTW = 10.0;
    for (int e = 1; e <= n; ++e) {
      s->el.ELEM(e) = vk::Name5("A" + std::to_string(10 + e) + "  ");
      s->el.VOL(e) = 2.0;
      s->el.IMAT(e) = 1;
      s->el.PHI(e) = 0.3;
      s->el.TREF(e) = 20.0;
      s->el.PREF(e) = 1e5;
    }
    for (int i = 1; i < n; ++i) {
      s->cn.IEL1(i) = i;
      s->cn.IEL2(i) = i + 1;
      s->cn.ISOT(i) = 1;
      s->cn.DEL1(i) = s->cn.DEL2(i) = 0.5;
      s->cn.AREA(i) = 1.0;
      s->cn.BETA(i) = beta;
    }
    s->PAR.assign(static_cast<std::size_t>(n * s->sz.NEQP1 * s->sz.NSPS), 0.0);
  }

  double& par(int n, int m, int j, int slot) {
    return s->PAR((n - 1) * s->sz.NEQP1 * s->sz.NSPS + (m - 1) * s->sz.NSPS + (j - 1) * s->sz.NBNK +
                  slot);
  }
  double& temp(int n, int m) {
    return s->PAR((n - 1) * s->sz.NEQP1 * s->sz.NSPS + (m - 1) * s->sz.NSPS + s->sz.NSPS - 1);
  }

  // Fills PAR of every element and state from X+DX (+DELX) with the toy
  // properties: aqueous phase only, viscosity 1e-3.
  void evaluate() {
    const auto& z = s->sz;
    for (int n = 1; n <= z.NEL; ++n) {
      for (int m = 1; m <= z.NEQP1; ++m) {
        double v[5];
        for (int k = 1; k <= z.NKP1; ++k) {
          const auto l = (n - 1) * z.NKP1 + k;
          v[k] = s->X(l) + s->DX(l) + (m == k + 1 ? s->DELX(l) : 0.0);
        }
        for (int j = 1; j <= 3; ++j)
          for (int q = 1; q <= z.NBNK; ++q) par(n, m, j, q) = 0.0;
        par(n, m, 1, 3) = 1.8e-5;
        par(n, m, 2, 1) = 1.0;
        par(n, m, 2, 2) = 1.0;
        par(n, m, 2, 3) = 1e-3;
        par(n, m, 2, 4) = toy.rho(v[1]);
        par(n, m, 2, 5) = toy.h(v[4]);
        par(n, m, 2, 7) = 1.0 - v[2] - v[3];
        par(n, m, 2, 8) = v[2];
        par(n, m, 2, 9) = v[3];
        temp(n, m) = v[4];
      }
    }
  }

  void state(int n, double p, double x2, double x3, double t) {
    const auto l = (n - 1) * s->sz.NKP1;
    s->X(l + 1) = p;
    s->X(l + 2) = x2;
    s->X(l + 3) = x3;
    s->X(l + 4) = t;
    s->DELX(l + 1) = 1e-2;
    s->DELX(l + 2) = 1e-9;
    s->DELX(l + 3) = 1e-9;
    s->DELX(l + 4) = 1e-7;
  }
};

TEST_F(MultiFixture, DarcyFluxOfLiquidAndHydrostaticEquilibrium) {
  mesh(2, 0);
  state(1, 2e5, 0, 0, 20);
  state(2, 1e5, 0, 0, 20);
  evaluate();
  s->ts.ITER = 1;
  vk::MULTI(*s);
  // Flow into element 1: A*k/mu*rho*(P2-P1)/D, upstream density of element 1.
  const double expect = 1.0 * 1e-12 / 1e-3 * toy.rho(2e5) * (1e5 - 2e5) / 1.0;
  EXPECT_NEAR(s->cn.FLO(2), expect, 1e-12 * std::fabs(expect));
  EXPECT_EQ(s->cn.FLO(1), 0.0);  // no gas
  // Element 2 sits 1 m below element 1 (BETA = 1): hydrostatic pressures give no flow.
  mesh(2, 0, 1.0);
  const double rho = 1000.0;
  toy = Toy();
  state(1, 1e5, 0, 0, 20);
  // Solve P2 = P1 + g*rho(avg)*D for the toy density.
  double p2 = 1e5 + 9.81 * rho;
  for (int it = 0; it < 50; ++it) p2 = 1e5 + 9.81 * 0.5 * (toy.rho(1e5) + toy.rho(p2)) * 1.0;
  state(2, p2, 0, 0, 20);
  evaluate();
  vk::MULTI(*s);
  EXPECT_NEAR(s->cn.FLO(2), 0.0, 1e-15);
}

TEST_F(MultiFixture, VocFlowCountsTheVocAlone) {
  // Dissolved air and VOC flow with the water; only the VOC is VOC flow.
  mesh(2, 0);
  state(1, 2e5, 0.01, 0.002, 20);
  state(2, 1e5, 0.0, 0.0, 20);
  evaluate();
  s->ts.ITER = 1;
  vk::MULTI(*s);
  EXPECT_NEAR(s->cn.FVOCW(1), s->cn.FLO(2) * 0.002, 1e-15);
  EXPECT_EQ(s->cn.FVOCG(1), 0.0);
}

TEST_F(MultiFixture, HeatConductionUsesHarmonicMeanAndDistances) {
  mesh(2, 0);
  s->sz.NM = 2;
  s->dom = s->dom;  // second domain with another conductivity
  s->dom.POR[2] = 0.3;
  s->dom.KWET[2] = s->dom.KDRY[2] = 6.0;
  for (int k = 1; k <= 3; ++k) s->dom.PER[2][static_cast<std::size_t>(k)] = 1e-12;
  s->el.IMAT(2) = 2;
  state(1, 1e5, 0, 0, 10);
  state(2, 1e5, 0, 0, 20);
  evaluate();
  s->ts.ITER = 1;
  vk::MULTI(*s);
  // 2*6/(6*0.5 + 2*0.5) = 3 W/m/C over 1 m and 10 C.
  EXPECT_NEAR(s->cn.FLOH(1), 30.0, 1e-9);
  // With DEL1 = 0 the conductivity (and permeability) of element 2 alone.
  s->cn.DEL1(1) = 0.0;
  s->cn.DEL2(1) = 1.0;
  vk::MULTI(*s);
  EXPECT_NEAR(s->cn.FLOH(1), 60.0, 1e-9);
  // Radiation only (EMIS < 0): Stefan-Boltzmann exchange, no conduction.
  s->cn.EMIS(1) = -0.5;
  vk::MULTI(*s);
  const double rad = (std::pow(293.15, 4) - std::pow(283.15, 4)) * 0.5 * 5.6687e-8;
  EXPECT_NEAR(s->cn.FLOH(1), rad, 1e-9 * rad);
}

TEST_F(MultiFixture, PhasePresentOnlyDownstreamDoesNotFlow) {
  mesh(2, 0);
  state(1, 2e5, 0, 0, 20);
  state(2, 1e5, 0, 0, 20);
  evaluate();
  // Gas only in element 2, which is downstream of element 1 for every phase.
  for (int m = 1; m <= s->sz.NEQP1; ++m) {
    par(2, m, 1, 1) = 0.2;
    par(2, m, 1, 2) = 0.1;
    par(2, m, 1, 4) = 1.2;
  }
  s->ts.ITER = 1;
  vk::MULTI(*s);
  EXPECT_EQ(s->cn.FLO(1), 0.0);
  EXPECT_LT(s->cn.FLO(2), 0.0);
}

TEST_F(MultiFixture, ZeroPorosityElementKeepsRegularDiagonal) {
  mesh(1, 0);
  s->sz.NCON = 0;  // the diagonal block is the accumulation's alone
  s->el.PHI(1) = 0.0;
  state(1, 1e5, 0, 0, 20);
  evaluate();
  s->ts.ITER = 1;
  vk::MULTI(*s);
  const auto neq = s->sz.NEQ;
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(s->CO((k - 1) * neq + k), 1.0) << k;
  EXPECT_NE(s->CO(3 * neq + 4), 1.0);  // the energy row keeps the rock heat capacity
}

TEST_F(MultiFixture, ResidualsScaledByAccumulationOrRe2) {
  mesh(1, 0);
  s->sz.NCON = 0;
  state(1, 1e5, 0, 0, 20);
  evaluate();
  s->ts.ITER = 1;
  vk::MULTI(*s);
  EXPECT_EQ(s->ts.RMAX, 0.0);
  // Change the state within the step: residual = new minus old accumulation.
  s->ts.ITER = 2;
  s->DX(4) = 1.0;  // one degree warmer
  evaluate();
  vk::MULTI(*s);
  EXPECT_EQ(s->ts.NER, 1);
  EXPECT_EQ(s->ts.KER, 4);
  const double dold = s->DOLD(4);
  EXPECT_NEAR(s->ts.RMAX, std::fabs(s->R(4) / dold), 1e-12);
  // With RE2 above the accumulation, the residual is compared in absolute terms.
  s->rp.RE2 = 1e30;
  vk::MULTI(*s);
  EXPECT_NEAR(s->ts.RMAX, std::fabs(s->R(4)) / 1e30, 1e-40);
}

TEST_F(MultiFixture, NonFiniteResidualNeverConverges) {
  mesh(1, 0);
  s->sz.NCON = 0;
  state(1, 1e5, 0, 0, 20);
  evaluate();
  s->ts.ITER = 1;
  vk::MULTI(*s);
  s->ts.ITER = 2;
  par(1, 1, 2, 4) = std::nan("");
  vk::MULTI(*s);
  EXPECT_GT(s->ts.RMAX, 1e300);
}

// The assembled Jacobian is -dR/dx: compare with central differences of the
// residuals, for three elements of which the last is a fixed boundary.
TEST_F(MultiFixture, JacobianMatchesFiniteDifferencesOfResiduals) {
  mesh(3, 1, 0.6);
  state(1, 3e5, 0.01, 0.002, 30);
  state(2, 2e5, 0.02, 0.001, 25);
  state(3, 1e5, 0.0, 0.0, 20);
  s->cn.DEL1(1) = 0.3;
  s->cn.DEL2(1) = 0.7;
  evaluate();
  s->ts.ITER = 1;
  vk::MULTI(*s);  // sets DOLD
  s->ts.ITER = 2;
  const auto& z = s->sz;
  const int N = static_cast<int>(z.NELA * z.NEQ);
  vk::MULTI(*s);
  EXPECT_EQ(s->NZ, z.NELA * z.NEQ * z.NEQ + 2 * 1 * z.NEQ * z.NEQ);
  std::vector<double> J(static_cast<std::size_t>(N * N), 0.0);
  for (std::int64_t k = 1; k <= s->NZ; ++k)
    J[static_cast<std::size_t>((s->IRN(k) - 1) * N + (s->ICN(k) - 1))] += s->CO(k);
  std::vector<double> R0(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) R0[static_cast<std::size_t>(i)] = s->R(i + 1);

  const double steps[] = {1.0, 1e-6, 1e-6, 1e-4};
  for (int n = 1; n <= z.NELA; ++n) {
    for (int l = 1; l <= z.NEQ; ++l) {
      const auto slot = (n - 1) * z.NKP1 + l;
      const double h = steps[l - 1];
      std::vector<double> rp(static_cast<std::size_t>(N)), rm(static_cast<std::size_t>(N));
      s->DX(slot) = h;
      evaluate();
      vk::MULTI(*s);
      for (int i = 0; i < N; ++i) rp[static_cast<std::size_t>(i)] = s->R(i + 1);
      s->DX(slot) = -h;
      evaluate();
      vk::MULTI(*s);
      for (int i = 0; i < N; ++i) rm[static_cast<std::size_t>(i)] = s->R(i + 1);
      s->DX(slot) = 0.0;
      const int col = (n - 1) * static_cast<int>(z.NEQ) + (l - 1);
      for (int row = 0; row < N; ++row) {
        const double fd =
            (rp[static_cast<std::size_t>(row)] - rm[static_cast<std::size_t>(row)]) / (2 * h);
        const double co = -J[static_cast<std::size_t>(row * N + col)];
        EXPECT_NEAR(co, fd, 1e-4 * std::fabs(fd) + 1e-9) << "row " << row + 1 << " col " << col + 1;
      }
    }
  }
  evaluate();
  vk::MULTI(*s);
}

TEST_F(MultiFixture, FlowsBetweenActiveElementsConserveMass) {
  mesh(4, 0, 0.3);
  state(1, 3e5, 0.01, 0.002, 30);
  state(2, 2e5, 0.02, 0.001, 25);
  state(3, 1.5e5, 0.0, 0.0, 20);
  state(4, 1e5, 0.0, 0.0, 10);
  evaluate();
  s->ts.ITER = 1;
  vk::MULTI(*s);
  // At the first iteration the accumulation terms cancel: the volume-weighted
  // sum of residuals of each balance is the net flow across the boundary, zero.
  for (int k = 1; k <= s->sz.NEQ; ++k) {
    double sum = 0, scale = 0;
    for (int n = 1; n <= 4; ++n) {
      sum += s->R((n - 1) * s->sz.NEQ + k) * s->el.VOL(n);
      scale += std::fabs(s->R((n - 1) * s->sz.NEQ + k) * s->el.VOL(n));
    }
    EXPECT_NEAR(sum, 0.0, 1e-12 * scale + 1e-300) << k;
  }
}

}  // namespace
