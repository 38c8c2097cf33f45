// A whole run on one thread and on several: the same report line for line
// (the timings apart) and the same restart file and time series, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_deck.hpp"
#include "support/section_deck.hpp"

namespace {

// The report without its lines of elapsed time.
std::vector<std::string> without_timings(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find("ELAPSED TIME") == std::string::npos) out.push_back(l);
  return out;
}

// The steam flood on a section of 600 elements and 1170 connections, large
// enough for the equation of state, the assembly and the products of the
// iterative solvers to be shared out; with the conjugate gradient squared
// (MATSLV 3) and the bi-conjugate gradient (MATSLV 2, transposed operations).
TEST(Threads, WholeRunOnFourThreadsEqualsTheRunOnOne) {
  for (const int matslv : {3, 2}) {
    SCOPED_TRACE(testing::Message() << "MATSLV " << matslv);
    auto deck = vktest::steam_flood(30, 20, 8, matslv);
    deck.lines.insert(deck.lines.end() - 1, {"FOFT", vktest::cell(10, 20), vktest::cell(11, 3), ""});
    const std::string text = deck.text();
    vktest::ScratchDir one("threads1"), four("threads4");
    const auto r1 = vktest::run_deck(one, text, "OMP_NUM_THREADS=1");
    const auto r4 = vktest::run_deck(four, text, "OMP_NUM_THREADS=4");
    ASSERT_EQ(r1.status, 0) << one.file("stderr");
    ASSERT_EQ(r4.status, 0) << four.file("stderr");
    EXPECT_EQ(without_timings(r1.lines), without_timings(r4.lines));
    for (const char* f : {"SAVE", "FOFT", "LINEQ"}) {
      SCOPED_TRACE(f);
      EXPECT_FALSE(one.file(f).empty());
      EXPECT_EQ(one.file(f), four.file(f));
    }
  }
}

}  // namespace
