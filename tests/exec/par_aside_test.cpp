// The secondary parameters set aside while the linear equations are solved: a run that sets them
// aside at every solution gives the report and the files of a run that keeps them, byte for byte,
// including steps reduced after failed iterations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/section_deck.hpp"
#include "support/sim_run.hpp"

namespace {

TEST(ParSetAside, RunsWithAndWithoutItAreTheSame) {
  struct Case {
    int matslv;
    double delten, rate;
  };
  for (const Case c : {Case{3, 50.0, 2e-3}, Case{5, 50.0, 2e-3}, Case{3, 1e6, 20.0}}) {
    SCOPED_TRACE(testing::Message() << "MATSLV " << c.matslv << " DELTEN " << c.delten);
    const vktest::Deck deck = vktest::steam_flood_case(c.matslv, c.delten, c.rate);
    vktest::InProcessRun kept(deck, false, {}, "parkept"), aside(deck, false, {}, "paraside");
    aside.s->ex.par_aside_bytes = 0;  // at every solution, however small the mesh
    kept.run();
    aside.run();
    EXPECT_EQ(kept.s->ex.par_asides, 0);
    EXPECT_GT(aside.s->ex.par_asides, 0);
    EXPECT_EQ(kept.status, aside.status);
    EXPECT_EQ(vktest::without_timings(kept.lines()), vktest::without_timings(aside.lines()));
    // State 1 is back in place after the last solution.
    ASSERT_EQ(kept.s->PAR.size(), aside.s->PAR.size());
    for (std::int64_t n = 1; n <= kept.s->sz.NEL; n += 37)
      EXPECT_EQ(kept.par(n, 1, 1), aside.par(n, 1, 1)) << n;
    // The files written in place are complete once the runs' states are gone.
    kept.s.reset();
    aside.s.reset();
    for (const char* f : {"SAVE", "FOFT", "LINEQ"}) {
      SCOPED_TRACE(f);
      EXPECT_FALSE(kept.dir.file(f).empty());
      EXPECT_EQ(kept.dir.file(f), aside.dir.file(f));
    }
  }
}

}  // namespace
