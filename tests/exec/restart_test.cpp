// Continuing a run from its restart file: N + N steps equal 2N steps, with
// the heat exchange carried through TABLE; hysteresis records through SAVE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"

namespace {

using vktest::Deck;

// Hot water into a column with confining-bed heat exchange, constant
// prescribed time steps.
Deck heated_column(int mcyc, const std::string& mop = "000000000000001000000006") {
  Deck d("HEATED COLUMN WITH CONFINING BEDS");
  d.add("START").rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000).chemp();
  // Converged to round-off, so that the rounding of the restart state is all
  // that separates the two runs.
  d.param(8, 1, mcyc, 1000, mop, 0.0, 0.0, 0.0, 0.0, 0.0, {1e5, 0.8, 1e-5, 20.0}, 1e-12, 0.0,
          std::vector<double>(16, 500.0), "A1  3");
  d.solver_direct();
  d.row(6, 1.0, 1.0, true, 1.0, 0.0, "SAND ", 2.0);
  d.source(1, "WATE", 2e-3, 3.0e5);
  d.add("ENDCY");
  return d;
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("INCON", 0) == 0 || line.rfind("+++", 0) == 0) continue;
    // Element records: name, then the porosity from column 16.
    std::string body = line.size() > 15 && std::isalpha(static_cast<unsigned char>(line[0]))
                           ? line.substr(15)
                           : line;
    std::istringstream f(body);
    std::string tok;
    while (f >> tok) v.push_back(std::stod(tok));
  }
  return v;
}

TEST(Restart, TwoHalvesEqualTheWholeRun) {
  const std::string mop = "000000000000001000000006";
  vktest::ScratchDir whole("whole"), halves("halves");
  auto a = vktest::run_deck(whole, heated_column(10, mop).text());
  ASSERT_EQ(a.status, 0) << a.report;
  auto b1 = vktest::run_deck(halves, heated_column(5, mop).text());
  ASSERT_EQ(b1.status, 0) << b1.report;
  halves.put("INCON", halves.file("SAVE"));
  auto b2 = vktest::run_deck(halves, heated_column(5, mop).text());
  ASSERT_EQ(b2.status, 0) << b2.report;

  const std::string sa = whole.file("SAVE"), sb = halves.file("SAVE");
  // The trailer: steps, Newton iterations and time continue across the
  // restart (the second half may need an iteration more or less).
  const std::string ta = sa.substr(sa.find("+++  ")), tb = sb.substr(sb.find("+++  "));
  EXPECT_EQ(ta.substr(6, 5), "   10");
  EXPECT_EQ(tb.substr(6, 5), "   10");
  EXPECT_NEAR(std::stod(ta.substr(11, 5)), std::stod(tb.substr(11, 5)), 2.0);
  EXPECT_EQ(ta.substr(21), tb.substr(21));  // domains, start time, time reached
  const auto va = numbers(sa.substr(0, sa.find("+++  "))),
             vb = numbers(sb.substr(0, sb.find("+++  ")));
  ASSERT_EQ(va.size(), vb.size());
  for (std::size_t i = 0; i < va.size(); ++i)
    EXPECT_NEAR(va[i], vb[i], 1e-11 * std::fabs(va[i]) + 1e-300) << "value " << i;
  // The heat exchange went on from the coefficients written to TABLE.
  const auto ca = numbers(whole.file("TABLE")), cb = numbers(halves.file("TABLE"));
  ASSERT_EQ(ca.size(), 6u);
  ASSERT_EQ(cb.size(), 6u);
  // Coefficients of beds barely warmed are differences of nearly equal terms:
  // compare on the scale of the largest.
  double big = 0;
  for (double c : ca) big = std::max(big, std::fabs(c));
  for (std::size_t i = 0; i < ca.size(); ++i) EXPECT_NEAR(ca[i], cb[i], 1e-10 * big) << i;
  EXPECT_NE(b2.report.find(" WRITE FILE *SAVE* AFTER   10 TIME STEPS"), std::string::npos);
}

TEST(Restart, WithoutHeatExchangeTableIsLeftAlone) {
  vktest::ScratchDir dir("notable");
  dir.put("TABLE", "LEFT BY SOMEONE ELSE\n");
  auto r = vktest::run_deck(dir, heated_column(3, "000000000000000000000006").text());
  ASSERT_EQ(r.status, 0) << r.report;
  EXPECT_EQ(dir.file("TABLE"), "LEFT BY SOMEONE ELSE\n");
  EXPECT_EQ(r.report.find("PERFORM SEMI-ANALYTICAL HEAT EXCHANGE"), std::string::npos);
}

TEST(Restart, HysteresisRecordsAreWrittenAndReadBack) {
  // Relative-permeability type 12 turns the hysteresis records on; MOP(13) = 2
  // reads them back from INCON.
  auto deck = [](int mcyc) {
    Deck d("HYSTERESIS RECORDS");
    d.add("START").add("RPCAP");
    d.add(vktest::ival(12, 5) + vktest::fld("", 5) + vktest::num(0.2) + vktest::num(0.05));
    d.add(vktest::num(0.0));
    d.add(vktest::ival(9, 5));
    d.rocks("SAND ", 2650, 0.35, 1e-12, 2.0, 1000).chemp();
    d.param(8, 1, mcyc, 1000, "000000000000200000000006", 0.0, 0.0, 100.0, 0.0, 0.0,
            {1e5, 0.8, 1e-5, 20.0});
    d.solver_direct();
    d.row(3, 1.0, 1.0, false);
    d.add("ENDCY");
    return d.text();
  };
  vktest::ScratchDir dir("hyst");
  auto r1 = vktest::run_deck(dir, deck(2));
  ASSERT_EQ(r1.status, 0) << r1.report;
  const std::string save = dir.file("SAVE");
  // Each element: name line, one line of four primary variables, five lines
  // of the hysteresis record with the reset values 1, 0, 0, ..., 1 at 15.
  auto lines = vktest::lines_of(save);
  ASSERT_GE(lines.size(), 1u + 3 * 7 + 2);
  EXPECT_EQ(lines[3],
            "0.10000000000000E+010.00000000000000E+00    0               0.00000000000000E+00");
  EXPECT_EQ(lines[7], "0.00000000000000E+000.10000000000000E+010.00000000000000E+00");
  dir.put("INCON", save);
  auto r2 = vktest::run_deck(dir, deck(2));
  ASSERT_EQ(r2.status, 0) << r2.report;
  EXPECT_EQ(vktest::lines_of(dir.file("SAVE"))[3], lines[3]);
}

}  // namespace
