// Whole simulations: steady Darcy flow, conservation in a closed system, the
// time-step rules of the executive, and the Jacobian of a three-phase problem
// against finite differences of the residuals.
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
#include "state/state.hpp"
#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"
#include "support/sim_run.hpp"

namespace {

using vktest::Deck;

using SimRun = vktest::InProcessRun;

// Step lines " A1  1(KCYC,ITER) ST = ... DT = ...": the time step lengths.
std::vector<double> step_lengths(const std::vector<std::string>& lines) {
  std::vector<double> dt;
  for (const auto& l : lines) {
    auto p = l.find(" DT = ");
    if (l.find(" ST = ") != std::string::npos && p != std::string::npos)
      dt.push_back(std::stod(l.substr(p + 6, 12)));
  }
  return dt;
}
std::size_t find(const std::vector<std::string>& l, const std::string& t) {
  for (std::size_t i = 0; i < l.size(); ++i)
    if (l[i].find(t) != std::string::npos) return i;
  return std::string::npos;
}

// A horizontal column of water: single-phase aqueous, two components,
// isothermal, with the direct solver.
Deck water_column(int mcyc, const std::string& mop, double delten, double timax = 0.0,
                  double deltmx = 0.0, const std::vector<double>& dtlist = {}, double re1 = 1e-5) {
  Deck d("WATER COLUMN");
  d.add("START").multi(2, 2).rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000);
  d.param(8, 1, mcyc, 1000, mop, 0.0, timax, delten, deltmx, 0.0, {1e5, 50.0, 20.0}, re1, 0.0,
          dtlist, "A1  1");
  d.solver_direct();
  d.row(10, 1.0, 1.0, true);
  d.source(1, "WATE", 1e-3, 8.4e4);
  d.add("ENDCY");
  return d;
}

TEST(Simulation, SteadyDarcyFlowAgainstFixedPressureBoundary) {
  SimRun r(water_column(60, "000000000000000400000006", 1e3, 0, 0, {}, 1e-9));
  ASSERT_EQ(r.status, 0);
  const auto& s = *r.s;
  ASSERT_EQ(s.sz.NELA, 10);
  const double q = 1e-3, k = 1e-12;
  for (int i = 1; i <= 10; ++i) {
    // Every connection carries the injected rate out of its first element.
    const double flo = s.cn.FLO((i - 1) * s.sz.NPH + 2);
    EXPECT_NEAR(flo, -q, 1e-6 * q) << "connection " << i;
    // Darcy's law with the upstream element's density and viscosity.
    const double rho = r.par(i, 2, 4), mu = r.par(i, 2, 3);
    const double p1 = s.X((i - 1) * s.sz.NKP1 + 1);
    const double p2 = s.X(i * s.sz.NKP1 + 1);
    const double dd = s.cn.DEL1(i) + s.cn.DEL2(i);
    const double dp = q * mu * dd / (k * rho * s.cn.AREA(i));
    EXPECT_NEAR(p1 - p2, dp, 1e-6 * dp) << "connection " << i;
  }
}

// Mass of each component and energy in place, from state 1 of PAR.
std::vector<double> inventory(const vk::State& s) {
  const auto& z = s.sz;
  std::vector<double> m(static_cast<std::size_t>(z.NKP1), 0.0);
  for (int n = 1; n <= z.NELA; ++n) {
    const auto b = (n - 1) * z.NEQP1 * z.NSPS;
    const double phi = s.el.PHI(n), v = s.el.VOL(n);
    const double p = s.X((n - 1) * z.NKP1 + 1);
    const double t = s.PAR(b + z.NSPS - 1);
    const auto ma = static_cast<std::size_t>(s.el.IMAT(n));
    for (int j = 1; j <= z.NPH; ++j) {
      const auto q = b + (j - 1) * z.NBNK;
      const double sat = s.PAR(q + 1), rho = s.PAR(q + 4), h = s.PAR(q + 5);
      for (int k = 1; k <= z.NK; ++k)
        m[static_cast<std::size_t>(k - 1)] += v * phi * sat * rho * s.PAR(q + z.NB + k);
      m[static_cast<std::size_t>(z.NK)] += v * phi * sat * (rho * h - p);
    }
    m[static_cast<std::size_t>(z.NK)] +=
        v * (1 - s.dom.POR[ma]) * s.dom.DROK[ma] * s.dom.SPH[ma] * t;
  }
  return m;
}

TEST(Simulation, ClosedSystemConservesMassAndEnergy) {
  // A vertical column of water and gas, warm at the bottom, with no source
  // and no boundary element: three components, non-isothermal.
  Deck d("CLOSED COLUMN");
  d.add("START").rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000).chemp();
  d.param(8, 1, 20, 1000, "000000000000000400000006", 0.0, 0, 1e2, 0, 9.81, {1e5, 0.6, 1e-6, 20.0},
          1e-8);
  d.solver_direct();
  d.row(6, 1.0, 1.0, false, 1.0, 1.0);
  d.add("INCON");
  for (int i = 4; i <= 6; ++i) {
    d.add("A1 " + vktest::ival(i, 2) + vktest::fld("", 25));
    d.add(vktest::num(1.2e5, 20) + vktest::num(0.9, 20) + vktest::num(1e-6, 20) +
          vktest::num(60.0, 20));
  }
  d.add("");
  d.add("ENDCY");
  SimRun r(d, false);
  // Inventory after the initial evaluation: run with no time step first.
  r.run();
  ASSERT_EQ(r.status, 0);
  const auto& s = *r.s;
  EXPECT_GT(s.ts.KCYC, 5);
  // Compare with a run of zero steps from the same deck.
  Deck d0 = d;
  for (auto& l : d0.lines)
    if (l.rfind(vktest::ival(8, 2) + vktest::ival(1, 2) + vktest::ival(20, 4), 0) == 0)
      l = vktest::ival(8, 2) + vktest::ival(1, 2) + vktest::ival(0, 4) + l.substr(8);
  SimRun r0(d0);
  ASSERT_EQ(r0.status, 0);
  const auto m0 = inventory(*r0.s), m1 = inventory(s);
  for (std::size_t k = 0; k < m0.size(); ++k) {
    const double tol = 1e-8 * static_cast<double>(s.ts.ITERC) * std::fabs(m0[k]) + 1e-12;
    EXPECT_NEAR(m1[k], m0[k], tol) << "balance " << k + 1;
  }
  // Something did happen: the warm water moved the temperatures.
  EXPECT_NE(s.X(4 * s.sz.NKP1), 20.0);
}

TEST(Simulation, ZeroStepsPrintInitialBalancesAndSaveTheInitialState) {
  SimRun r(water_column(0, "000000000000000400000006", 1e3));
  ASSERT_EQ(r.status, 0);
  auto l = r.lines();
  EXPECT_NE(find(l, "VOLUME- AND MASS-BALANCES"), std::string::npos);
  EXPECT_NE(find(l, " WRITE FILE *SAVE* AFTER    0 TIME STEPS"), std::string::npos);
  EXPECT_EQ(step_lengths(l).size(), 0u);
  const std::string save = r.dir.file("SAVE");
  EXPECT_EQ(save.rfind("INCON -- INITIAL CONDITIONS FOR   11 ELEMENTS AT TIME", 0), 0u) << save;
  EXPECT_NE(save.find("+++  \n    0    0    1"), std::string::npos) << save;
}

TEST(Simulation, TimeStepsDoubleAreCappedAndEndExactlyAtTimax) {
  // MOP(16) = 4 doubles after quick convergence; DELTMX caps at 3000 s;
  // the last step is shortened to end at TIMAX = 10000 s.
  SimRun r(water_column(100, "000000000000000400000006", 1e3, 1e4, 3e3));
  ASSERT_EQ(r.status, 0);
  const auto dt = step_lengths(r.lines());
  ASSERT_EQ(dt.size(), 5u);
  EXPECT_DOUBLE_EQ(dt[0], 1e3);
  EXPECT_DOUBLE_EQ(dt[1], 2e3);
  EXPECT_DOUBLE_EQ(dt[2], 3e3);
  EXPECT_DOUBLE_EQ(dt[3], 3e3);
  EXPECT_DOUBLE_EQ(dt[4], 1e3);
  EXPECT_DOUBLE_EQ(r.s->ts.SUMTIM, 1e4);
  // The final step ended on TIMAX and was printed.
  EXPECT_NE(find(r.lines(), "OUTPUT DATA AFTER (   5,"), std::string::npos);
}

TEST(Simulation, UserTimeStepsAreTakenInOrderThenTheRule) {
  SimRun r(water_column(6, "000000000000000000000006", 0, 0, 0, {10, 20, 30, 0, 0, 0, 0, 0}));
  ASSERT_EQ(r.status, 0);
  const auto dt = step_lengths(r.lines());
  ASSERT_EQ(dt.size(), 6u);
  EXPECT_DOUBLE_EQ(dt[0], 10);
  EXPECT_DOUBLE_EQ(dt[1], 20);
  EXPECT_DOUBLE_EQ(dt[2], 30);
  // After a zero entry: the step is kept (MOP(16) = 0 never doubles).
  EXPECT_DOUBLE_EQ(dt[3], 30);
  EXPECT_DOUBLE_EQ(dt[5], 30);
  // The run ends on its step limit and prints the results it reached.
  EXPECT_NE(find(r.lines(), "OUTPUT DATA AFTER (   6,"), std::string::npos);
}

TEST(Simulation, PrintTimesShortenStepsAndLimitTheNext) {
  Deck d = water_column(20, "000000000000000400000006", 1e3);
  // Insert a TIMES block: print at 2500 and 20000 s, DTMAXP 500 s.
  Deck t("");
  t.lines.clear();
  t.add("TIMES").add(vktest::ival(2, 5) + vktest::ival(2, 5) + vktest::num(500.0));
  t.add(vktest::num(2500.0) + vktest::num(20000.0));
  d.lines.insert(d.lines.end() - 1, t.lines.begin(), t.lines.end());
  SimRun r(d);
  ASSERT_EQ(r.status, 0);
  const auto dt = step_lengths(r.lines());
  ASSERT_GE(dt.size(), 4u);
  EXPECT_DOUBLE_EQ(dt[0], 1e3);
  EXPECT_DOUBLE_EQ(dt[1], 1.5e3);  // shortened to end at 2500 s
  EXPECT_DOUBLE_EQ(dt[2], 500);    // DTMAXP after the print time
  EXPECT_NE(find(r.lines(), "OUTPUT DATA AFTER (   2,"), std::string::npos);
}

TEST(Simulation, TenOneIterationStepsStopTheRun) {
  // Nothing changes: every step converges at once.
  Deck d("STEADY");
  d.add("START").multi(2, 2).rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000);
  d.param(8, 1, 100, 1000, "000000000000000000000006", 0, 0, 1e3, 0, 0, {1e5, 50.0, 20.0});
  d.solver_direct();
  d.row(3, 1.0, 1.0, false);
  d.add("ENDCY");
  SimRun r(d);
  ASSERT_EQ(r.status, 0);
  auto l = r.lines();
  EXPECT_NE(find(l, " +++++++++ FOR 10 CONSECUTIVE TIME STEPS HAVE CONVERGENCE ON ITER = 1"),
            std::string::npos);
  EXPECT_EQ(step_lengths(l).size(), 10u);
  EXPECT_EQ(r.s->ts.KC, 11);
}

TEST(Simulation, TwentyFiveReductionsStopTheProgram) {
  // A residual limit that no step can meet reduces every attempt at once.
  Deck d = water_column(100, "000000000000000000000006", 1e3);
  for (auto& l : d.lines)
    if (l.rfind(vktest::num(1e-5), 0) == 0)
      l = vktest::num(1e-35) + vktest::num(1.0) + vktest::fld("", 50) + vktest::num(1e-30);
  SimRun r(d);
  EXPECT_EQ(r.status, vk::kExitStop);
  auto l = r.lines();
  EXPECT_NE(find(l, " +++++++++ EXCESSIVE RESIDUAL = "), std::string::npos);
  EXPECT_NE(
      find(l,
           " +++++++++ REDUCE TIME STEP AT (   1,  1) ++++++++++++++++   NEW DELT = 0.250000E+03"),
      std::string::npos);
  EXPECT_NE(find(l, " NO CONVERGENCE AFTER 25 REDUCTIONS OF TIME STEP SIZE"), std::string::npos);
  EXPECT_NE(find(l, " !!!!!!!!!! STOP EXECUTION !!!!!!!!!!"), std::string::npos);
  // Results printed and the restart file written; no registry summary.
  EXPECT_NE(find(l, "OUTPUT DATA AFTER"), std::string::npos);
  EXPECT_EQ(find(l, "SUMMARY OF PROGRAM UNITS USED"), std::string::npos);
  EXPECT_NE(r.dir.file("SAVE").find("+++  "), std::string::npos);
}

TEST(Simulation, ThreePhaseJacobianMatchesFiniteDifferences) {
  // Three elements in three different phase conditions, non-isothermal.
  Deck d("THREE PHASES");
  d.add("START").rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000).chemp();
  d.param(8, 1, 0, 1000, "000000000000000000000006", 0, 0, 1e2, 0, 9.81, {1e5, 0.6, 1e-4, 30.0});
  d.solver_direct();
  d.row(3, 1.0, 1.0, false, 1.0, 0.5);
  d.add("INCON");
  d.add("A1  1" + vktest::fld("", 25));
  d.add(vktest::num(1.2e5, 20) + vktest::num(0.5, 20) + vktest::num(10.2, 20) +
        vktest::num(40.0, 20));
  d.add("A1  3" + vktest::fld("", 25));
  d.add(vktest::num(1.5e5, 20) + vktest::num(0.7, 20) + vktest::num(50.0, 20) +
        vktest::num(25.0, 20));
  d.add("");
  d.add("ENDCY");
  SimRun r(d);
  ASSERT_EQ(r.status, 0);
  vk::State& s = *r.s;
  const auto& z = s.sz;
  const int N = static_cast<int>(z.NELA * z.NEQ);
  s.ts.KC = 1;
  s.ts.ITER = 1;
  s.ts.DELTEX = s.ts.DELTW = 100.0;
  s.DX.fill(0.0);
  vk::EOS(s);
  ASSERT_EQ(s.fl.IFAIL, 0);
  vk::MULTI(s);
  s.ts.ITER = 2;
  vk::EOS(s);
  vk::MULTI(s);
  std::vector<double> J(static_cast<std::size_t>(N * N), 0.0);
  for (std::int64_t k = 1; k <= s.NZ; ++k)
    J[static_cast<std::size_t>((s.IRN(k) - 1) * N + (s.ICN(k) - 1))] += s.CO(k);
  std::vector<double> r0(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) r0[static_cast<std::size_t>(i)] = s.R(i + 1);
  std::vector<double> rowmax(static_cast<std::size_t>(N), 0.0);
  for (int i = 0; i < N * N; ++i)
    rowmax[static_cast<std::size_t>(i / N)] = std::max(rowmax[static_cast<std::size_t>(i / N)],
                                                       std::fabs(J[static_cast<std::size_t>(i)]));
  // Each column: move the primary variable by the increment the equation of
  // state uses and difference the residuals.
  for (int n = 1; n <= z.NELA; ++n) {
    for (int l = 1; l <= z.NEQ; ++l) {
      const auto slot = (n - 1) * z.NKP1 + l;
      const double x = s.X(slot), h = s.DELX(slot);
      s.DX(slot) = h;
      vk::EOS(s);
      vk::MULTI(s);
      EXPECT_EQ(s.X(slot), x);  // no phase change on the way
      const int col = (n - 1) * static_cast<int>(z.NEQ) + (l - 1);
      for (int row = 0; row < N; ++row) {
        const double fd = (s.R(row + 1) - r0[static_cast<std::size_t>(row)]) / h;
        const double co = -J[static_cast<std::size_t>(row * N + col)];
        EXPECT_NEAR(co, fd, 1e-5 * std::fabs(fd) + 1e-7 * rowmax[static_cast<std::size_t>(row)])
            << "row " << row + 1 << " column " << col + 1;
      }
      s.DX(slot) = 0.0;
    }
  }
  // The three elements are in three phase conditions.
  EXPECT_GT(r.par(1, 1, 1) * r.par(1, 3, 1), 0.0);  // gas and NAPL
  EXPECT_GT(r.par(2, 1, 1), 0.0);
  EXPECT_EQ(r.par(2, 3, 1), 0.0);
  EXPECT_GT(r.par(3, 3, 1), 0.0);
  EXPECT_EQ(r.par(3, 1, 1), 0.0);
}

}  // namespace

namespace {

TEST(Simulation, TimeTableThatDoesNotIncreaseSkipsTheSimulation) {
  Deck d = water_column(10, "000000000000000400000006", 1e3);
  // Replace the constant source by a three-point table whose times go back.
  for (std::size_t i = 0; i + 1 < d.lines.size(); ++i)
    if (d.lines[i] == "GENER") {
      d.lines[i + 1] = "A1  1SRC 1" + vktest::fld("", 15) + vktest::ival(3, 5) +
                       vktest::fld("", 5) + "WATE " + vktest::num(0.0) + vktest::num(8.4e4);
      d.lines.insert(d.lines.begin() + static_cast<long>(i) + 2,
                     {vktest::num(0.0, 14) + vktest::num(100.0, 14) + vktest::num(50.0, 14),
                      vktest::num(1e-3, 14) + vktest::num(1e-3, 14) + vktest::num(1e-3, 14)});
      break;
    }
  vktest::ScratchDir dir("badtable");
  auto r = vktest::run_deck(dir, d.text());
  EXPECT_EQ(r.status, vk::kExitSkipped) << r.report;
  EXPECT_NE(r.report.find("SRC 1"), std::string::npos);
  EXPECT_NE(r.report.find(" ----------------- SKIP FLOW SIMULATION -----------------"),
            std::string::npos);
  EXPECT_EQ(r.report.find(" ST = "), std::string::npos);
}

}  // namespace
