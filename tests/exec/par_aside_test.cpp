// The secondary parameters set aside while the linear equations are solved: a run that sets them
// aside at every solution gives the report and the files of a run that keeps them, byte for byte,
// including steps reduced after failed iterations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/section_deck.hpp"
#include "support/sim_run.hpp"

namespace {

std::vector<std::string> without_timings(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find("ELAPSED TIME") == std::string::npos && l.find("SECONDS") == std::string::npos)
      out.push_back(l);
  return out;
}

TEST(ParSetAside, RunsWithAndWithoutItAreTheSame) {
  struct Case {
    int matslv;
    double delten, rate;
  };
  for (const Case c : {Case{3, 50.0, 2e-3}, Case{5, 50.0, 2e-3}, Case{3, 1e6, 20.0}}) {
    SCOPED_TRACE(testing::Message() << "MATSLV " << c.matslv << " DELTEN " << c.delten);
    auto deck = vktest::steam_flood(30, 20, 8, c.matslv);
    for (std::size_t i = 0; i + 2 < deck.lines.size(); ++i) {
      if (deck.lines[i] == "PARAM") deck.lines[i + 2].replace(20, 10, vktest::num(c.delten));
      if (deck.lines[i] == "GENER") deck.lines[i + 1].replace(40, 10, vktest::num(c.rate));
    }
    deck.lines.insert(deck.lines.end() - 1,
                      {"FOFT", vktest::cell(10, 20), vktest::cell(11, 3), ""});
    vktest::InProcessRun kept(deck, false, {}, "parkept"), aside(deck, false, {}, "paraside");
    aside.s->ex.par_aside_bytes = 0;  // at every solution, however small the mesh
    kept.run();
    aside.run();
    EXPECT_EQ(kept.status, aside.status);
    EXPECT_EQ(without_timings(kept.lines()), without_timings(aside.lines()));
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
