// Time-series files: element, connection and source lines after every
// converged step, unknown names left out, all sources for an empty GOFT.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"

namespace {

using vktest::Deck;

// Fields of one " , "-separated line. The format writes the separator of the
// next group before it runs out of items, so a line ends with " , ".
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (true) {
    const std::size_t q = line.find(" , ", p);
    std::string f = line.substr(p, q == std::string::npos ? std::string::npos : q - p);
    f.erase(0, f.find_first_not_of(' '));
    out.push_back(f);
    if (q == std::string::npos) break;
    p = q + 3;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

Deck series_deck(int mcyc, bool reductions = false) {
  Deck d("TIME SERIES");
  d.add("START").multi(2, 3).rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000);
  d.param(8, 1, mcyc, 1000, "000000000000000400000006", 0, 0, reductions ? 1e7 : 100.0, 0, 0,
          {1e5, 50.0, 20.0});
  d.solver_direct();
  d.row(4, 1.0, 1.0, true);
  d.add("GENER");
  for (const char* src : {"A1  1INJ 1", "A1  1INJ 2", "ZZ  9INJ 3"})
    d.add(std::string(src) + vktest::fld("", 15) + vktest::ival(1, 5) + vktest::fld("", 5) +
          "WATE " + vktest::num(1e-3) + vktest::num(1e5));
  d.add("");
  d.add("FOFT ").add("A1  3").add("NOPE ").add("A1  1").add("");
  d.add("COFT ").add("A1  1A1  2").add("");
  d.add("GOFT ").add("");
  d.add("ENDCY");
  return d;
}

TEST(TimeSeries, LinesPerConvergedStepInDeckOrder) {
  vktest::ScratchDir dir("series");
  auto r = vktest::run_deck(dir, series_deck(4).text());
  ASSERT_EQ(r.status, 0) << r.report;
  const auto foft = vktest::lines_of(dir.file("FOFT"));
  ASSERT_EQ(foft.size(), 4u);
  // KCYC, time, then two groups (the unknown name is left out), deck order.
  auto f = fields(foft[0]);
  ASSERT_EQ(f.size(), 2u + 2 * 5);
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[2], "3");
  EXPECT_EQ(f[7], "1");
  EXPECT_EQ(fields(foft[3])[0], "4");
  // Two equations: the fourth value of each group is the third primary variable.
  EXPECT_NE(f[6], "0.0000E+00");
  // Connections: one group of gas flow, aqueous flow, heat flow.
  const auto coft = vktest::lines_of(dir.file("COFT"));
  ASSERT_EQ(coft.size(), 4u);
  EXPECT_EQ(fields(coft[0]).size(), 2u + 4);
  EXPECT_EQ(fields(coft[0])[2], "1");
  // All sources in known elements, identified by their element numbers: two
  // groups with the same identifier.
  const auto goft = vktest::lines_of(dir.file("GOFT"));
  ASSERT_EQ(goft.size(), 4u);
  auto g = fields(goft[0]);
  ASSERT_EQ(g.size(), 2u + 2 * 6);
  EXPECT_EQ(g[2], "1");
  EXPECT_EQ(g[8], "1");
  EXPECT_EQ(g[3], "0.1000E-02");
  // The exact layout: I5, then ' , ' and E12.6.
  EXPECT_EQ(goft[0].substr(0, 5), "    1");
  EXPECT_EQ(goft[0].substr(5, 3), " , ");
  EXPECT_EQ(goft[0].substr(8, 12), "0.100000E+03");
  EXPECT_EQ(goft[0].substr(goft[0].size() - 3), " , ");
}

TEST(TimeSeries, OneLinePerStepWhateverTheAttemptsAndContinuedAfterRestart) {
  vktest::ScratchDir dir("series2");
  // A first step far too long for the iteration limit: reduced until it converges.
  Deck d = series_deck(3, true);
  for (auto& l : d.lines)
    if (l.rfind(" 8 1", 0) == 0) l = " 2" + l.substr(2);
  auto r = vktest::run_deck(dir, d.text());
  ASSERT_EQ(r.status, 0) << r.report;
  ASSERT_NE(r.report.find("REDUCE TIME STEP"), std::string::npos);
  auto foft = vktest::lines_of(dir.file("FOFT"));
  ASSERT_EQ(foft.size(), 3u);
  // A restart replaces the lines of the earlier run and continues KCYC and time.
  const std::string last_time = fields(foft[2])[1];
  dir.put("INCON", dir.file("SAVE"));
  auto r2 = vktest::run_deck(dir, series_deck(2).text());
  ASSERT_EQ(r2.status, 0) << r2.report;
  foft = vktest::lines_of(dir.file("FOFT"));
  ASSERT_EQ(foft.size(), 2u);
  EXPECT_EQ(fields(foft[0])[0], "4");
  EXPECT_GT(std::stod(fields(foft[0])[1]), std::stod(last_time));
}

}  // namespace
