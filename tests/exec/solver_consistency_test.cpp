// Whole simulations with each linear solver: the quick-start hot-water flood and a steam flood of
// a vertical section holding a NAPL lens end in the same state, to the Newton tolerance, whether
// the Newton systems are solved by the banded direct solver, by any of the preconditioned
// iterative solvers or by the pressure-aware solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "exec/main.hpp"
#include "lineq/cpr.hpp"
#include "state/state.hpp"
#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"
#include "support/section_deck.hpp"
#include "support/sim_run.hpp"

namespace {

using i64 = std::int64_t;
using vktest::Deck;
using vktest::fld;
using vktest::ival;
using vktest::left;
using vktest::num;
using vktest::steam_flood;

// A deck run in-process in a scratch directory; the state is kept.
struct SimRun : vktest::InProcessRun {
  explicit SimRun(const Deck& d) : InProcessRun(d, true, {}, "solvers") {}
};

// The quick-start deck with the solver switch MOP(21) (column 37 of the first PARAM record) set.
Deck quickstart(int matslv) {
  const auto text =
      vktest::slurp(std::filesystem::path(VESKAR_SOURCE_DIR) / "examples" / "quickstart" / "deck");
  Deck d("");
  d.lines = vktest::lines_of(text);
  for (std::size_t i = 0; i + 1 < d.lines.size(); ++i)
    if (d.lines[i].rfind("PARAM", 0) == 0) {
      d.lines[i + 1].resize(std::max<std::size_t>(d.lines[i + 1].size(), 40), ' ');
      d.lines[i + 1][36] = static_cast<char>('0' + matslv);
    }
  return d;
}

struct Outcome {
  int status = -1;
  i64 matslv = 0, kcyc = 0, iterc = 0, icall = 0, itc = 0;
  double sumtim = 0.0, re1 = 0.0;
  i64 nkp1 = 0;
  std::vector<double> x;           // primary variables of all elements at the end
  std::vector<std::string> lineq;  // the file LINEQ
};

Outcome simulate(const Deck& d) {
  SimRun r(d);
  const vk::State& s = *r.s;
  Outcome o;
  o.status = r.status;
  o.matslv = s.rp.MATSLV;
  o.kcyc = s.ts.KCYC;
  o.iterc = s.ts.ITERC;
  o.icall = s.ls.ICALL;
  o.itc = s.ls.ITC;
  o.sumtim = s.ts.SUMTIM;
  o.re1 = s.rp.RE1;
  o.nkp1 = s.sz.NKP1;
  o.x.assign(s.X.data(), s.X.data() + s.sz.NEL * s.sz.NKP1);
  r.s->files.LINEQ.flush();
  o.lineq = vktest::lines_of(r.dir.file("LINEQ"));
  return o;
}

// Each run against the one with the banded solver: the same time steps, the same Newton
// iterations, and every primary variable within the Newton tolerance RE1 relative to its value
// (pressure, temperature) or to 1 (saturations and mass or mole fractions).
void expect_same_results(Deck (*deck)(int), bool ilu_inexact) {
  const Outcome ref = simulate(deck(6));
  ASSERT_EQ(ref.status, 0);
  ASSERT_EQ(ref.matslv, 6);
  for (int matslv : {2, 3, 4, 5, 7}) {
    SCOPED_TRACE(testing::Message() << "MATSLV " << matslv);
    const Outcome o = simulate(deck(matslv));
    ASSERT_EQ(o.status, 0);
    // A build without PETSc runs MATSLV 7 with the default solver.
    EXPECT_EQ(o.matslv, matslv == 7 && !vk::cpr_available() ? 3 : matslv);
    EXPECT_EQ(o.kcyc, ref.kcyc);
    EXPECT_EQ(o.sumtim, ref.sumtim);
    EXPECT_EQ(o.iterc, ref.iterc);
    ASSERT_EQ(o.x.size(), ref.x.size());
    const auto nkp1 = static_cast<std::size_t>(ref.nkp1);
    for (std::size_t k = 0; k < o.x.size(); ++k)
      EXPECT_NEAR(o.x[k], ref.x[k], o.re1 * std::max(std::fabs(ref.x[k]), 1.0))
          << "element " << k / nkp1 + 1 << " variable " << k % nkp1 + 1;
    // Every linear system was solved to the solver's tolerance; one solution line per call.
    int lines = 0;
    for (const auto& l : o.lineq)
      if (l.find(" IERR=") != std::string::npos) {
        ++lines;
        EXPECT_NE(l.find(" IERR=0&"), std::string::npos) << l;
      }
    EXPECT_EQ(lines, o.icall);
    EXPECT_GT(o.itc, 0);
    // Where the incomplete factorisation is not exact the solvers iterate.
    if (ilu_inexact) {
      EXPECT_GT(o.itc, 2 * o.icall);
    }
  }
}

// The quick-start deck runs its 50 steps to the end time with every solver. On its 1-D column the
// incomplete factorisation is the exact one, so each iterative solver converges in one iteration.
TEST(SolverConsistency, QuickStartGivesTheSameResultsWithEverySolver) {
  expect_same_results(quickstart, false);
}

// Twenty steps of the steam flood on the 2-D section: phase changes and many iterations per
// solution.
Deck section_flood(int matslv) { return steam_flood(10, 6, 20, matslv); }
TEST(SolverConsistency, SteamFloodGivesTheSameResultsWithEverySolver) {
  expect_same_results(section_flood, true);
}

}  // namespace
