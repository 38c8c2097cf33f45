// A whole run on one thread and on several: the same report line for line
// (the timings apart) and the same restart file and time series, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_deck.hpp"
#include "support/section_deck.hpp"

namespace {

// The steam flood on a section of 600 elements and 1170 connections, large
// enough for the equation of state, the assembly and the products of the
// iterative solvers to be shared out: with the conjugate gradient squared
// (MATSLV 3), with the bi-conjugate gradient (MATSLV 2, transposed
// operations), with the constrained-pressure solver (MATSLV 7), and with a first time step and an
// injection so large that elements fail and print in the middle of the equation of state's windows
// and the steps are reduced.
TEST(Threads, WholeRunOnFourThreadsEqualsTheRunOnOne) {
  struct Case {
    int matslv;
    double delten, rate;
  };
  for (const Case c :
       {Case{3, 50.0, 2e-3}, Case{2, 50.0, 2e-3}, Case{7, 50.0, 2e-3}, Case{3, 1e6, 20.0}}) {
    SCOPED_TRACE(testing::Message() << "MATSLV " << c.matslv << " DELTEN " << c.delten);
    const std::string text = vktest::steam_flood_case(c.matslv, c.delten, c.rate).text();
    vktest::ScratchDir one("threads1"), four("threads4");
    const auto r1 = vktest::run_deck(one, text, "OMP_NUM_THREADS=1");
    const auto r4 = vktest::run_deck(four, text, "OMP_NUM_THREADS=4");
    EXPECT_EQ(r1.status, r4.status);
    EXPECT_EQ(vktest::without_timings(r1.lines), vktest::without_timings(r4.lines));
    for (const char* f : {"SAVE", "FOFT", "LINEQ", "VERS"}) {
      SCOPED_TRACE(f);
      EXPECT_FALSE(one.file(f).empty());
      EXPECT_EQ(one.file(f), four.file(f));
    }
    if (c.rate > 1.0) {
      int reductions = 0;
      for (const auto& l : r1.lines) reductions += l.find("REDUCE TIME STEP") != std::string::npos;
      EXPECT_GT(reductions, 0);
    } else {
      EXPECT_EQ(r1.status, 0) << one.file("stderr");
    }
  }
}

// Two elements of the section start single-phase aqueous with far more VOC dissolved than the
// water can hold, so the NAPL appears on the first call of the equation of state and the run
// stops. The first of them in element order is the one named, whatever the thread count, though
// both lie in one window of elements evaluated side by side.
TEST(Threads, ContradictoryInitialConditionsStopAtTheSameElementOnFourThreads) {
  auto deck = vktest::steam_flood(30, 20, 8, 3);
  for (std::size_t i = 0; i < deck.lines.size(); ++i)
    if (deck.lines[i] == "INCON") {
      for (const auto& name : {vktest::cell(25, 12), vktest::cell(5, 18)}) {
        deck.lines.insert(deck.lines.begin() + static_cast<std::ptrdiff_t>(++i),
                          name + vktest::fld("", 25));
        deck.lines.insert(deck.lines.begin() + static_cast<std::ptrdiff_t>(++i),
                          vktest::num(1.0e5, 20) + vktest::num(50.0, 20) + vktest::num(0.01, 20) +
                              vktest::num(15.0, 20));
      }
      break;
    }
  const std::string text = deck.text();
  vktest::ScratchDir one("incon1"), four("incon4");
  const auto r1 = vktest::run_deck(one, text, "OMP_NUM_THREADS=1");
  const auto r4 = vktest::run_deck(four, text, "OMP_NUM_THREADS=4");
  EXPECT_EQ(r1.status, 1);
  EXPECT_EQ(r4.status, 1);
  EXPECT_EQ(vktest::without_timings(r1.lines), vktest::without_timings(r4.lines));
  EXPECT_EQ(one.file("VERS"), four.file("VERS"));
  int named = 0;
  for (const auto& l : r4.lines) {
    if (l.find("CANNOT FIND PARAMETERS AT ELEMENT *" + vktest::cell(25, 12)) != std::string::npos)
      ++named;
    EXPECT_EQ(l.find(vktest::cell(5, 18) + "*"), std::string::npos) << l;
  }
  EXPECT_EQ(named, 1);
}

}  // namespace
