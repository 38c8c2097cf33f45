// Choice of the next time step after convergence, and the shortening of a
// step to end on a print time.
#include "exec/cycit.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "state/state.hpp"

namespace {

// Checks the step control on the smallest usable state: one active element of material 1 with a
// zeroed PAR array. The CONVER tests build on this state, call CONVER once and compare the next
// step, the advanced time and the updated variables. The TSTEP test needs no element, so it fills
// a plain State with print times and looks at DELT and IPRQ.
std::unique_ptr<vk::State> one_element_state() {
  auto s = std::make_unique<vk::State>();
  s->sz.NEL = s->sz.NELA = 1;
  s->el.IMAT(1) = 1;
  s->PAR.assign(static_cast<std::size_t>(s->sz.NEQP1 * s->sz.NSPS), 0.0);
  return s;
}

// A zero deltmx or timax sets no limit, and an empty dtlist leaves the choice to the iteration
// rule: double the step when iter does not exceed mop16, otherwise keep it.
struct NextStep {
  const char* what;
  long iter, mop16;
  double deltmx, timax;
  std::vector<double> dtlist;
  long kc;
  double expect;
};

TEST(Conver, NextTimeStep) {
  const NextStep cases[] = {
      {"3 iterations with MOP(16)=3 doubles", 3, 3, 0, 0, {}, 1, 20.0},
      {"4 iterations with MOP(16)=3 keeps", 4, 3, 0, 0, {}, 1, 10.0},
      {"DELTMX caps the doubled step", 1, 3, 15.0, 0, {}, 1, 15.0},
      {"TIMAX shortens the last step", 1, 3, 0, 112.0, {}, 1, 2.0},
      {"user time step in order", 5, 0, 0, 0, {10, 7, 3, 0, 0, 0, 0, 0}, 1, 7.0},
      {"zero entry falls back to the rule", 1, 4, 0, 0, {10, 7, 0, 0, 0, 0, 0, 0}, 2, 20.0},
      {"after the list the rule applies", 1, 4, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}, 8, 20.0},
  };
  for (const auto& c : cases) {
    auto s = one_element_state();
    s->ts.ITER = c.iter;
    s->rp.MOP[16] = c.mop16;
    s->rp.DELTMX = c.deltmx;
    s->rp.TIMAX = c.timax;
    s->rp.DTLIST = c.dtlist;
    s->rp.NDTREC = c.dtlist.empty() ? 0 : 1;
    // KC acts as a zero-based index of the next entry: KC = 1 picks 7 from {10, 7, 3, ...}, and KC
    // = 8 lies past the eight values.
    s->ts.KC = c.kc;
    // CONVER first adds DELTEX, giving 110, so a TIMAX of 112 leaves a step of 2.
    s->ts.SUMTIM = 100.0;
    s->ts.DELTEX = 10.0;
    vk::CONVER(*s);
    EXPECT_DOUBLE_EQ(s->ts.DELT, c.expect) << c.what;
    EXPECT_DOUBLE_EQ(s->ts.SUMTIM, 110.0) << c.what;
  }
}

TEST(Conver, UpdatesPrimaryVariablesPorosityAndReference) {
  auto s = one_element_state();
  s->dom.COMPR[1] = 1e-8;
  s->dom.EXPAN[1] = 1e-4;
  s->el.PHI(1) = 0.3;
  s->el.TREF(1) = 20.0;
  s->X(1) = 1e5;
  s->X(2) = 0.5;
  s->X(4) = 20.0;
  s->DX(1) = 1e4;
  s->DX(2) = -0.1;
  s->DX(4) = 5.0;
  s->PAR(s->sz.NSPS - 1) = 25.0;  // temperature of state 1
  s->ts.DELTEX = 1.0;
  s->rp.TIMAX = 1.0;
  vk::CONVER(*s);
  EXPECT_DOUBLE_EQ(s->X(1), 1.1e5);
  EXPECT_DOUBLE_EQ(s->X(2), 0.4);
  EXPECT_DOUBLE_EQ(s->X(4), 25.0);
  // Relative change 5 * 1e-4 + 1e4 * 1e-8 = 6e-4, so the porosity becomes 0.30018.
  EXPECT_DOUBLE_EQ(s->el.PHI(1), 0.3 + (5.0 * 1e-4 + 1e4 * 1e-8) * 0.3);
  EXPECT_DOUBLE_EQ(s->el.PREF(1), 1.1e5);
  EXPECT_DOUBLE_EQ(s->el.TREF(1), 25.0);
  EXPECT_EQ(s->ts.IPRQ, 1);  // the step ended exactly at TIMAX
}

TEST(Conver, IsothermalRunKeepsTemperatureSlot) {
  auto s = one_element_state();
  s->sz.NEQ = 3;
  s->derive_sizes();
  // The size of PAR depends on NEQP1, so it is allocated again after derive_sizes.
  s->PAR.assign(static_cast<std::size_t>(s->sz.NEQP1 * s->sz.NSPS), 0.0);
  s->X(4) = 20.0;
  s->DX(4) = 3.0;
  vk::CONVER(*s);
  EXPECT_DOUBLE_EQ(s->X(4), 20.0);
}

struct PrintCase {
  const char* what;
  double sumtim, delt, dtmaxp;
  double expect_delt;
  long expect_iprq;
};

TEST(Tstep, ShortensStepsToPrintTimes) {
  const PrintCase cases[] = {
      {"a step passing a print time ends on it", 90, 20, 0, 10, 1},
      {"a step short of the print time is kept", 80, 5, 0, 5, 0},
      {"a step landing exactly on a print time", 90, 10, 0, 10, 1},
      {"after a print time DTMAXP limits the step", 100, 50, 30, 30, 0},
      {"after a print time the next one is not passed", 100, 150, 0, 100, 1},
      {"all print times passed", 300, 50, 0, 50, 0},
  };
  for (const auto& c : cases) {
    vk::State s;
    s.rp.NTIMES = 3;
    s.rp.TPRINT = {100, 200, 300};
    s.rp.DTMAXP = c.dtmaxp;
    // From 90, a step of 20 would reach 110, so it is cut to 10 and IPRQ is set; from 100, the
    // next target is 200.
    s.ts.SUMTIM = c.sumtim;
    s.ts.DELT = c.delt;
    s.ts.IPRQ = 0;
    vk::TSTEP(s);
    EXPECT_DOUBLE_EQ(s.ts.DELT, c.expect_delt) << c.what;
    EXPECT_EQ(s.ts.IPRQ, c.expect_iprq) << c.what;
  }
}

}  // namespace
