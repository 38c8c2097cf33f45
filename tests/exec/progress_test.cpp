// The progress line on standard error: when it is written (start, at most once
// a minute, end when standard error is a file; refreshed in place on a
// terminal), what it says, that VESKAR_PROGRESS=0 silences it, and that the
// report of a real run never holds it.
#include "exec/progress.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "state/state.hpp"
#include "support/run_deck.hpp"
#include "support/sim_run.hpp"

namespace {

// Standard error of a test: a temporary file, read back.
struct CapturedErr {
  std::FILE* f = std::tmpfile();
  ~CapturedErr() { std::fclose(f); }
  std::string text() const { return vktest::whole_file(f); }
};

// A run 1000 s long from time 0, at most 400 steps.
struct Clocked {
  vk::State s;
  CapturedErr err;
  Clocked() {
    s.diag.err = err.f;
    s.rp.TIMAX = 1000.0;
    s.rp.MCYC = 400;
  }
  // The state after `kc` steps of this run, the last one of length dt in `iter` iterations.
  void step(std::int64_t kc, double sumtim, double dt, std::int64_t iter) {
    s.ts.KC = kc;
    s.ts.KCYC = kc;
    s.ts.SUMTIM = sumtim;
    s.ts.DELTEX = dt;
    s.ts.ITER = iter;
    s.ts.ITERC += iter;
  }
};

struct EnvGuard {
  explicit EnvGuard(const char* value) {
    if (value)
      setenv("VESKAR_PROGRESS", value, 1);
    else
      unsetenv("VESKAR_PROGRESS");
  }
  ~EnvGuard() { unsetenv("VESKAR_PROGRESS"); }
};

TEST(Progress, ToAFileAtTheStartAtMostOnceAMinuteAndAtTheEnd) {
  EnvGuard env(nullptr);
  Clocked r;
  // Wall-clock seconds of the calls, one per time step; the clock starts at 500.
  const std::vector<double> wall = {500, 510, 559, 561, 620, 621, 700, 701};
  for (std::size_t k = 0; k < wall.size(); ++k) {
    if (k > 0) r.step(static_cast<std::int64_t>(k), 125.0 * static_cast<double>(k), 125.0, 3);
    vk::report_progress_at(r.s, wall[k]);
  }
  vk::end_progress_at(r.s, 705);
  const auto lines = vktest::lines_of(r.err.text());
  ASSERT_EQ(lines.size(), 5u) << r.err.text();
  EXPECT_EQ(lines[0], "PROGRESS: STEP 0, TIME 0.000000E+00 S = 0.0% OF TIMAX, WALL 0:00:00");
  // 61 s after the start, 37.5% of the time done: 5/3 as long to go.
  EXPECT_EQ(lines[1],
            "PROGRESS: STEP 3, TIME 3.750000E+02 S = 37.5% OF TIMAX, DT 1.250000E+02 S, "
            "3 ITERATIONS (9 IN ALL), WALL 0:01:01, ABOUT 0:01:42 LEFT");
  EXPECT_NE(lines[2].find("STEP 5, "), std::string::npos);  // 621; 620 was 59 s after 561
  EXPECT_NE(lines[3].find("STEP 6, "), std::string::npos);  // 700
  EXPECT_EQ(lines[4],
            "PROGRESS: DONE, STEP 7, TIME 8.750000E+02 S = 87.5% OF TIMAX, DT 1.250000E+02 S, "
            "3 ITERATIONS (21 IN ALL), WALL 0:03:25");
  EXPECT_EQ(r.err.text().find('\r'), std::string::npos);
  // The end is said once.
  vk::end_progress_at(r.s, 800);
  EXPECT_EQ(vktest::lines_of(r.err.text()).size(), 5u);
}

TEST(Progress, EstimateFollowsWhicheverLimitComesFirst) {
  EnvGuard env(nullptr);
  struct Case {
    double timax;
    std::int64_t mcyc, msec;
    double tbegin;  // a continued run starts later
    const char* left;
  };
  // 10 steps in 100 s of wall time and 110 s of CPU time, simulated time at 200 s.
  for (const Case& c : std::vector<Case>{{1000, 0, 0, 0, ", ABOUT 0:06:40 LEFT"},
                                         {1000, 20, 0, 0, ", ABOUT 0:01:40 LEFT"},
                                         {0, 40, 0, 0, ", ABOUT 0:05:00 LEFT"},
                                         {1000, 0, 0, 100, ", ABOUT 0:13:20 LEFT"},
                                         {1000, 0, 300, 0, ", ABOUT 0:03:10 LEFT"},
                                         {1000, 0, 100, 0, ", ABOUT 0:00:00 LEFT"},
                                         {1e30, 0, 0, 0, ", ABOUT 1000000:00:00 LEFT"},
                                         {0, 0, 0, 0, ", WALL 0:01:40"}}) {
    SCOPED_TRACE(c.left);
    Clocked r;
    r.s.rp.TIMAX = c.timax;
    r.s.rp.MCYC = c.mcyc;
    r.s.rp.MSEC = c.msec;
    r.s.ts.TBEGIN = c.tbegin;
    vk::report_progress_at(r.s, 0);
    r.step(10, 200.0, 20.0, 2);
    vk::report_progress_at(r.s, 100, 110);
    const auto lines = vktest::lines_of(r.err.text());
    ASSERT_EQ(lines.size(), 2u);
    const std::string& line = lines[1];
    EXPECT_EQ(line.substr(line.size() - std::string(c.left).size()), c.left) << line;
    EXPECT_EQ(line.find("% OF TIMAX") != std::string::npos, c.timax > 0) << line;
  }
}

TEST(Progress, OnATerminalOneLineIsRefreshedInPlaceAndAWarningOrNoteStartsOnItsOwn) {
  EnvGuard env(nullptr);
  Clocked r;
  vk::report_progress_at(r.s, 0);  // the first call finds a file, not a terminal
  r.s.prog.terminal = true;
  r.step(1, 10.0, 10.0, 2);
  vk::report_progress_at(r.s, 0.1);  // too soon after the first
  vk::report_progress_at(r.s, 0.3);
  vk::warn(r.s.diag, "SOMETHING ODD");
  r.step(2, 20.0, 10.0, 2);
  vk::report_progress_at(r.s, 0.6);
  vk::tell(r.s.diag, "RUN STOPPED");  // why the run ends: a line of its own, not a warning
  vk::end_progress_at(r.s, 0.7);
  const std::string t = r.err.text();
  const std::string first = "PROGRESS: STEP 0, TIME 0.000000E+00 S = 0.0% OF TIMAX, WALL 0:00:00\n";
  ASSERT_EQ(t.substr(0, first.size()), first);
  const std::string rest = t.substr(first.size());
  EXPECT_EQ(rest.find("\rPROGRESS: STEP 1, "), 0u) << rest;
  EXPECT_NE(rest.find("\x1b[K\nWARNING: SOMETHING ODD\n\rPROGRESS: STEP 2, "), std::string::npos)
      << rest;
  EXPECT_NE(rest.find("\x1b[K\nRUN STOPPED\n\rPROGRESS: DONE, STEP 2, "), std::string::npos)
      << rest;
  EXPECT_EQ(r.s.diag.warnings, 1);
  EXPECT_EQ(rest.back(), '\n');
  EXPECT_FALSE(r.s.diag.line_open);
}

TEST(Progress, VeskarProgressZeroSilencesIt) {
  EnvGuard env("0");
  Clocked r;
  vk::report_progress_at(r.s, 0);
  r.step(1, 10.0, 10.0, 2);
  vk::report_progress_at(r.s, 100);
  vk::end_progress_at(r.s, 200);
  EXPECT_EQ(r.err.text(), "");
}

TEST(Progress, ARealRunWritesItsStartAndEndToStandardErrorAndNothingToTheReport) {
  const std::string deck = vktest::slurp(VESKAR_SOURCE_DIR "/examples/quickstart/deck");
  for (const char* setting : {static_cast<const char*>(nullptr), "0"}) {
    SCOPED_TRACE(setting ? setting : "unset");
    EnvGuard env(setting);
    vktest::ScratchDir dir("progress");
    const auto r = vktest::run_deck(dir, deck);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.report.find("PROGRESS"), std::string::npos);
    std::vector<std::string> progress;
    for (const auto& l : vktest::lines_of(dir.file("stderr")))
      if (l.rfind("PROGRESS: ", 0) == 0) progress.push_back(l);
    if (setting) {
      EXPECT_TRUE(progress.empty());
      continue;
    }
    ASSERT_EQ(progress.size(), 2u) << dir.file("stderr");
    EXPECT_EQ(progress[0].rfind("PROGRESS: STEP 0, TIME 0.000000E+00 S = 0.0% OF TIMAX", 0), 0u);
    EXPECT_EQ(
        progress[1].rfind("PROGRESS: DONE, STEP 50, TIME 8.640000E+05 S = 100.0% OF TIMAX", 0), 0u)
        << progress[1];
  }
}

}  // namespace
