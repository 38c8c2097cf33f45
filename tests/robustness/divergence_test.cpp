// Numerical faults end in the time-step reduction, never in NaN: decks whose
// Newton iteration cannot converge (over-relaxed tenfold, or a source no time
// step can absorb) must reduce the step by REDLT 25 times, stop with the
// message and the restart file, and print no NaN.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_deck.hpp"

namespace {

using vktest::lines_of;
using vktest::RunResult;
using vktest::ScratchDir;
using vktest::slurp;

// True when "nan" stands as a word, in any case (what grep -iw nan finds).
bool has_nan(const std::string& t) {
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t i = 0; i + 3 <= t.size(); ++i) {
    std::string w = t.substr(i, 3);
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w == "nan" && (i == 0 || !word(t[i - 1])) && (i + 3 == t.size() || !word(t[i + 3])))
      return true;
  }
  return false;
}

// The NEW DELT values of the reduction lines, in order.
std::vector<double> reductions(const std::vector<std::string>& lines) {
  const std::string head = " +++++++++ REDUCE TIME STEP AT (";
  std::vector<double> v;
  for (const auto& l : lines)
    if (l.rfind(head, 0) == 0) v.push_back(std::stod(l.substr(l.find("NEW DELT = ") + 11)));
  return v;
}

struct Divergent {
  const char* deck;
  const char* failure;  // what the report says about a failed attempt
  double growth;        // residual ratio of successive iterations in the last attempt (0: none)
};

// Shown in the test's listing instead of the struct's bytes.
void PrintTo(const Divergent& d, std::ostream* os) { *os << d.deck; }

class DivergentDeck : public ::testing::TestWithParam<Divergent> {};

TEST_P(DivergentDeck, ReducesTwentyFiveTimesThenStopsWithSaveAndNoNan) {
  ScratchDir dir("diverge");
  const RunResult r = vktest::run_deck(
      dir, slurp(VESKAR_SOURCE_DIR "/tests/robustness/" + std::string(GetParam().deck)));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.report.find(GetParam().failure), std::string::npos);

  // The first step is tried with DELTEN and then with DELTEN/4, /16, ...:
  // 26 attempts, 25 reductions printed before the stop and one in the line
  // that announces it.
  const std::vector<double> dt = reductions(r.lines);
  ASSERT_EQ(dt.size(), 26u);
  double expect = 1.0e4;
  for (double d : dt) {
    expect /= 4.0;
    EXPECT_NEAR(d, expect, 1e-5 * expect);
  }
  const std::string stop =
      "\n\n NO CONVERGENCE AFTER 25 REDUCTIONS OF TIME STEP SIZE\n LAST TIME STEP WAS ";
  const auto at = r.report.find(stop);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(r.report.find(" SECONDS \n\n !!!!!!!!!! STOP EXECUTION !!!!!!!!!!", at),
            std::string::npos);
  // Results, then the restart file of the initial state; no registry summary.
  EXPECT_NE(r.report.find("WRITE FILE *SAVE* AFTER    0 TIME STEPS", at), std::string::npos);
  EXPECT_EQ(r.report.find("SUMMARY OF PROGRAM UNITS USED"), std::string::npos);

  // In the last attempt the step is so short that the Newton system is all
  // but linear: a correction WNR times too long leaves the residual
  // multiplied by 1 - WNR in every iteration.
  if (GetParam().growth > 0) {
    std::vector<double> attempt, res;  // the current attempt, the last one ended
    for (const auto& l : r.lines) {
      if (l.rfind(" +++++++++ REDUCE TIME STEP AT (", 0) == 0)
        res = std::move(attempt), attempt = {};
      if (l.rfind(" ...ITERATING...", 0) == 0)
        attempt.push_back(std::stod(l.substr(l.find("MAX. RES. = ") + 12, 12)));
    }
    ASSERT_EQ(res.size(), 9u);
    for (std::size_t i = 1; i < res.size(); ++i)
      EXPECT_NEAR(res[i] / res[i - 1], GetParam().growth, 0.1 * GetParam().growth) << i;
  }

  const std::string save = dir.file("SAVE");
  EXPECT_EQ(lines_of(save).size(), 1u + 2 * 21 + 2);
  EXPECT_FALSE(has_nan(r.report));
  EXPECT_FALSE(has_nan(save));
}

// The case is named after its deck file without the extension.
std::string deck_name(const ::testing::TestParamInfo<Divergent>& info) {
  std::string n = info.param.deck;
  n = n.substr(0, n.find('.'));
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(
    Robustness, DivergentDeck,
    ::testing::Values(Divergent{"divergent_newton.dat", " ...ITERATING...  AT [   1,  9]", 9.0},
                      Divergent{"impossible_source.dat",
                                " +++++++++ CANNOT FIND PARAMETERS AT ELEMENT *A1  1*", 0.0}),
    deck_name);

}  // namespace
