// How runs end: every way has its exit status, a termination signal ends the
// run in order with SAVE of the last converged state, a file or the report
// that cannot be written never costs the earlier file and never passes for
// success, a run refused before its simulation leaves the earlier run's
// files alone, and restart counters that outgrow their field still restart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"
#include "support/sim_run.hpp"

namespace {

namespace fs = std::filesystem;
using vktest::lines_of;
using vktest::ScratchDir;
using vktest::slurp;

const std::string kSource = VESKAR_SOURCE_DIR;
std::string long_column() { return slurp(kSource + "/tests/robustness/long_column.dat"); }
std::string heat_pipe() { return slurp(kSource + "/verification/heat_pipe/deck"); }

// The deck with the first occurrence of `from` replaced by `to`.
std::string with(std::string deck, const std::string& from, const std::string& to) {
  const auto at = deck.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) deck.replace(at, from.size(), to);
  return deck;
}
// long_column.dat with another first PARAM record (step limit, CPU limit) and
// simulated time limit.
std::string long_column(const std::string& param1, const std::string& timax) {
  return with(with(long_column(), " 8 1 300   0 100", param1), " 0.000E+00 8.640E+06",
              " 0.000E+00 " + timax);
}
// The same deck with time series of an element, a connection and all sources.
std::string with_series(const std::string& deck) {
  return with(deck, "ENDCY", "FOFT \nA1  5\n\nCOFT \nA1  5A1  6\n\nGOFT \n\nENDCY");
}
// A deck continuing from INCON (its own INCON block left out).
std::string without_incon(const std::string& deck) {
  const auto a = deck.find("INCON-");
  const auto b = deck.find("\n\n", a);
  return deck.substr(0, a) + deck.substr(b + 2);
}

struct Ended {
  int status = -1;  // -1: ended by a signal
  int signal = 0;
  std::string report, err;
};

// Runs the program in dir on the deck text.
Ended run(const ScratchDir& dir, const std::string& deck) {
  const auto r = vktest::run_deck(dir, deck);
  return {r.status, 0, r.report, dir.file("stderr")};
}

// The restart record of SAVE text: KCYC, ITERC and the simulated time.
struct Restart {
  long kcyc = -1, iterc = -1;
  double time = -1;
};
Restart restart_of(const std::string& save) {
  const auto l = lines_of(save);
  if (l.size() < 2 || l[l.size() - 2] != "+++  " || l.back().size() != 45) return {};
  return {std::stol(l.back().substr(0, 5)), std::stol(l.back().substr(5, 5)),
          std::stod(l.back().substr(30, 15))};
}
// The step numbers and times of the step lines of a report, in order.
std::vector<std::pair<long, double>> steps_of(const std::string& report) {
  std::vector<std::pair<long, double>> out;
  for (const auto& l : lines_of(report))
    if (l.size() > 30 && l[6] == '(' && l.compare(16, 6, " ST = ") == 0)
      out.emplace_back(std::stol(l.substr(7, 4)), std::stod(l.substr(22, 12)));
  return out;
}
bool closed(const std::string& report) {
  return report.find(" END OF VESKAR SIMULATION --- ELAPSED TIME =") != std::string::npos &&
         report.size() >= 2 && report.substr(report.size() - 2) == "\f\n";
}

// ---------------------------------------------------------------- statuses

struct Way {
  const char* name;
  std::string deck;
  int status;
  const char* report;  // in the report ("" none)
  const char* err;     // on standard error ("": progress lines only)
};

// Shown in the test listing instead of the struct's bytes.
void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

class RunEnd : public ::testing::TestWithParam<Way> {};

TEST_P(RunEnd, HasItsStatusClosingLinesAndSave) {
  const Way& w = GetParam();
  ScratchDir dir("end");
  const Ended e = run(dir, w.deck);
  EXPECT_EQ(e.status, w.status) << e.err;
  EXPECT_NE(e.report.find(w.report), std::string::npos) << w.report;
  if (*w.err) {
    EXPECT_NE(e.err.find(w.err), std::string::npos) << e.err;
  } else {  // nothing but progress lines
    for (const auto& l : lines_of(e.err)) EXPECT_EQ(l.rfind("PROGRESS: ", 0), 0u) << l;
  }
  EXPECT_TRUE(closed(e.report));
  // SAVE holds the state after the last step computed.
  const auto steps = steps_of(e.report);
  ASSERT_FALSE(steps.empty());
  const Restart r = restart_of(dir.file("SAVE"));
  EXPECT_EQ(r.kcyc, steps.back().first);
  EXPECT_NEAR(r.time, steps.back().second, 1e-6 * steps.back().second);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, RunEnd,
    ::testing::Values(
        Way{"TimeLimit", long_column(" 8 19999   0 100", "8.640E+04"), 0, "", ""},
        Way{"StepLimit", long_column(" 8 1  20   0 100", "8.640E+06"), 0, "", ""},
        Way{"SteadyState", heat_pipe(), 0, "FOR 10 CONSECUTIVE TIME STEPS HAVE CONVERGENCE", ""},
        // Without the cap the doubled step fails after two one-iteration steps.
        Way{"ConvergenceFailureRule",
            with(heat_pipe(), " 1.000E+08 1.000E+02 1.000E+05", " 1.000E+08 1.000E+02 1.000E+06"),
            1, "STOP EXECUTION AFTER NEXT TIME STEP",
            "RUN STOPPED BY THE CONVERGENCE-FAILURE RULE"},
        // A thousand times more simulated time than one CPU second allows.
        Way{"CpuLimit", long_column(" 8 19999   1 100", "8.640E+09"), 5, "",
            "CPU-TIME LIMIT MSEC = 1 SECONDS REACHED AFTER TIME STEP"}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- signals

// Starts the long run, waits until its report shows `steps` step lines (the
// report is flushed after every step), sends the signals and waits for the end.
Ended interrupt(const ScratchDir& dir, std::size_t steps, const std::vector<int>& signals) {
  dir.put("deck.in", long_column(" 8 19999   0 100", "8.640E+09"));
  const pid_t pid = vktest::spawn(dir.path);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (steps_of(dir.file("report")).size() < steps && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (int sig : signals) kill(pid, sig);
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, WIFSIGNALED(st) ? WTERMSIG(st) : 0,
          dir.file("report"), dir.file("stderr")};
}

class Signal : public ::testing::TestWithParam<int> {};

TEST_P(Signal, EndsWithSaveOfTheLastConvergedStepAndTheClosingLines) {
  const int sig = GetParam();
  const std::string name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
  ScratchDir dir("signal");
  const Ended e = interrupt(dir, 40, {sig});
  ASSERT_EQ(e.status, vk::kExitSignal) << e.err;
  EXPECT_NE(e.report.find(" +++++++++ " + name + " RECEIVED --- STOP EXECUTION AFTER TIME STEP"),
            std::string::npos);
  EXPECT_NE(e.err.find("RUN INTERRUPTED BY " + name), std::string::npos) << e.err;
  EXPECT_TRUE(closed(e.report));
  const auto steps = steps_of(e.report);
  ASSERT_GE(steps.size(), 40u);
  const Restart r = restart_of(dir.file("SAVE"));
  EXPECT_EQ(r.kcyc, steps.back().first);
  EXPECT_NEAR(r.time, steps.back().second, 1e-6 * steps.back().second);
  // TABLE: the coefficients of the 20 active elements, four to a record.
  const auto table = lines_of(dir.file("TABLE"));
  ASSERT_EQ(table.size(), 5u);
  for (const auto& l : table) EXPECT_EQ(l.size(), 80u);
  // The saved state continues.
  dir.put("INCON", dir.file("SAVE"));
  const Ended next = run(dir, without_incon(long_column(" 8 1   5   0 100", "8.640E+09")));
  EXPECT_EQ(next.status, 0) << next.err;
  ASSERT_FALSE(steps_of(next.report).empty());
  EXPECT_EQ(steps_of(next.report).front().first, r.kcyc + 1);
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, Signal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& i) { return i.param == SIGTERM ? "Term" : "Int"; });

// A second signal ends the run where it stands; whatever the moment, SAVE is
// the earlier or the new complete file.
TEST(SignalTwice, EndsAtOnceWithSaveComplete) {
  ScratchDir dir("signal2");
  const Ended e = interrupt(dir, 25, {SIGTERM, SIGTERM});
  EXPECT_TRUE(e.signal == SIGTERM || e.status == vk::kExitSignal) << e.status << " " << e.signal;
  EXPECT_GE(restart_of(dir.file("SAVE")).kcyc, 20);
}

// The report goes out after every time step: a run killed outright (no
// chance to flush) leaves it complete up to a step, never cut in a line.
TEST(KilledRun, LeavesTheReportCompleteUpToItsLastStep) {
  for (std::size_t steps : {5u, 33u, 71u}) {
    ScratchDir dir("killed");
    const Ended e = interrupt(dir, steps, {SIGKILL});
    ASSERT_EQ(e.signal, SIGKILL);
    ASSERT_GE(steps_of(e.report).size(), steps);
    EXPECT_EQ(e.report.back(), '\n') << e.report.substr(e.report.size() - 200);
  }
}

// ---------------------------------------------------------------- write errors

struct Kind {
  const char* file;
  std::string deck;
  int nth;    // write operation on that file that fails
  bool kept;  // rewritten whole: the earlier file must survive
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.file << " write " << k.nth; }

class WriteFailure : public ::testing::TestWithParam<Kind> {};

std::map<std::string, std::string> files_of(const ScratchDir& d) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(d.path))
    if (e.is_regular_file()) m[e.path().filename().string()] = slurp(e.path());
  return m;
}

TEST_P(WriteFailure, StopsWithStatusAndKeepsTheEarlierFile) {
  const Kind& k = GetParam();
  vktest::Deck deck("");
  deck.lines = lines_of(k.deck);
  // A first run leaves its files; a second one in their presence fails on its
  // n-th write to the file, as on a full disk.
  vktest::InProcessRun first(deck);
  ASSERT_EQ(first.status, 0);
  first.s.reset();
  auto earlier = files_of(first.dir);
  ASSERT_TRUE(earlier.count(k.file)) << k.file;
  std::vector<std::pair<std::string, std::string>> copy(earlier.begin(), earlier.end());
  vktest::InProcessRun second(deck, false, copy);
  vk::SeqFile* f = nullptr;
  auto& fl = second.s->files;
  const std::map<std::string, vk::SeqFile*> by_name{
      {"SAVE", &fl.SAVE},   {"TABLE", &fl.TABLE}, {"MESH", &fl.MESH}, {"GENER", &fl.GENER},
      {"INCON", &fl.INCON}, {"MINC", &fl.MINC},   {"FOFT", &fl.FOFT}};
  f = by_name.at(k.file);
  f->inject_write_failure(k.nth);
  second.run();
  EXPECT_EQ(second.status, vk::kExitWrite);
  EXPECT_EQ(second.message,
            std::string("CANNOT WRITE FILE *") + k.file + "*: No space left on device");
  second.s.reset();  // closes every file: nothing may commit the failed rewrite now
  const auto after = files_of(second.dir);
  if (k.kept) {
    EXPECT_EQ(after.at(k.file), earlier.at(k.file));
  }
  for (const auto& [name, text] : after)
    EXPECT_EQ(name.find(".new"), std::string::npos) << name << " left behind";
}

std::string short_run() { return with_series(long_column(" 8 1  20   0 100", "8.640E+06")); }
std::string minc_deck() { return slurp(kSource + "/examples/fractured_minc/deck"); }
constexpr int kSaveRecords = 1 + 2 * 21 + 2;  // header, 21 elements, "+++", restart record

INSTANTIATE_TEST_SUITE_P(
    EveryFileKind, WriteFailure,
    ::testing::Values(Kind{"SAVE", short_run(), 1, true}, Kind{"SAVE", short_run(), 7, true},
                      Kind{"SAVE", short_run(), kSaveRecords + 1, true},  // the flush at the commit
                      Kind{"SAVE", short_run(), kSaveRecords + 2, true},  // the sync
                      Kind{"TABLE", short_run(), 1, true}, Kind{"TABLE", short_run(), 6, true},
                      Kind{"MESH", short_run(), 1, true}, Kind{"MESH", short_run(), 24, true},
                      Kind{"GENER", short_run(), 1, true}, Kind{"INCON", short_run(), 1, true},
                      Kind{"INCON", short_run(), 3, true}, Kind{"MINC", minc_deck(), 1, true},
                      Kind{"MINC", minc_deck(), 40, true}, Kind{"FOFT", short_run(), 1, false},
                      Kind{"FOFT", short_run(), 3, false}),
    [](const auto& i) {
      return std::string(i.param.file) + "Write" + std::to_string(i.param.nth);
    });

// A real full disk: a small file system filled up after a first run.
TEST(FullDisk, RunStopsWithStatusAndEveryEarlierFileStays) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchDir dir("fulldisk");
  const fs::path mnt = dir.path / "disk";
  fs::create_directory(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fs::path p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string deck = short_run();
  auto go = [&](const std::string& d) {
    std::ofstream(dir.path / "deck.in") << d;
    const std::string cmd =
        "cd '" + mnt.string() + "' && '" VESKAR_BINARY "' < ../deck.in > ../report 2> ../stderr";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  ASSERT_EQ(go(deck), 0);
  std::map<std::string, std::string> earlier;
  for (const auto& e : fs::directory_iterator(mnt)) earlier[e.path().filename()] = slurp(e.path());
  {
    std::ofstream fill(mnt / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
    }
  }
  EXPECT_EQ(go(deck), vk::kExitWrite);
  const std::string err = dir.file("stderr");
  EXPECT_NE(err.find("CANNOT WRITE FILE *"), std::string::npos) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  for (const auto& [name, text] : earlier)
    if (name != "VERS" && name != "LINEQ") {  // written in place, as records come
      EXPECT_EQ(slurp(mnt / name), text) << name;
    }
  for (const auto& e : fs::directory_iterator(mnt))
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
}

// The report on a full device: a message on standard error and status 7, and
// the earlier SAVE left as it was.
TEST(ReportWriteError, IsToldOnStandardErrorWithItsStatus) {
  ScratchDir dir("devfull");
  dir.put("SAVE", "AN EARLIER SAVE\n");
  dir.put("deck.in", short_run());
  const std::string cmd =
      "cd '" + dir.path.string() + "' && '" VESKAR_BINARY "' < deck.in > /dev/full 2> stderr";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), vk::kExitWrite);
  EXPECT_NE(dir.file("stderr").find(
                "CANNOT WRITE THE REPORT ON STANDARD OUTPUT: No space left on device"),
            std::string::npos)
      << dir.file("stderr");
  EXPECT_EQ(dir.file("SAVE"), "AN EARLIER SAVE\n");
}

// ---------------------------------------------------------------- refused runs

// A run refused at input (status 2) or while loading its files (status 3)
// leaves the earlier run's files as they were; only those its own deck blocks
// and the file reader rewrite whole (MESH, GENER, INCON) and the registry of
// units (VERS) change.
TEST(RefusedRun, LeavesTheEarlierRunsFiles) {
  ScratchDir dir("refused");
  const std::string deck = short_run();
  ASSERT_EQ(run(dir, deck).status, 0);
  auto snapshot = [&] {
    std::map<std::string, std::string> m;
    for (const char* f : {"SAVE", "TABLE", "LINEQ", "FOFT", "COFT", "GOFT"}) m[f] = dir.file(f);
    return m;
  };
  const auto earlier = snapshot();
  ASSERT_FALSE(earlier.at("FOFT").empty());
  ASSERT_FALSE(earlier.at("TABLE").empty());
  // A number that cannot be read in the PARAM block.
  EXPECT_EQ(run(dir, with(deck, " 1.000E-05 1.000E+00", " 1.0X0E-05 1.000E+00")).status,
            vk::kExitInput);
  EXPECT_EQ(snapshot(), earlier);
  // A MESH the file reader refuses, read by a deck without mesh blocks.
  std::string mesh = dir.file("MESH");
  mesh.replace(mesh.find("SAND  0.1000E+00") + 6, 10, "0.1X00E+00");
  dir.put("MESH", mesh);
  std::string from_files = deck;
  from_files.erase(from_files.find("ELEME-"),
                   from_files.find("INCON-") - from_files.find("ELEME-"));
  EXPECT_EQ(run(dir, from_files).status, vk::kExitSkipped);
  EXPECT_EQ(snapshot(), earlier);
}

// ---------------------------------------------------------------- restart counters

// Step and iteration counts past 99,999 are written as their last five
// digits, with a warning, and the file restarts; a field of asterisks from an
// older file reads as 0 with a warning naming its place.
TEST(RestartCounters, OutgrowingTheirFieldStillRestart) {
  ScratchDir dir("counters");
  ASSERT_EQ(run(dir, long_column(" 8 1  20   0 100", "8.640E+06")).status, 0);
  std::string save = dir.file("SAVE");
  auto trailer = save.rfind("\n", save.size() - 2) + 1;
  save.replace(trailer, 10, "9999099950");  // KCYC 99,990, ITERC 99,950
  dir.put("INCON", save);
  const std::string cont = without_incon(long_column(" 8 1  60   0 100", "8.640E+09"));
  const Ended e = run(dir, cont);
  ASSERT_EQ(e.status, 0) << e.err;
  const Restart r = restart_of(dir.file("SAVE"));
  EXPECT_EQ(r.kcyc, 50);   // 100,050
  EXPECT_GT(r.iterc, 10);  // 99,950 + more than 60 iterations, past 100,000
  EXPECT_LT(r.iterc, 1000);
  // The first SAVE past the field: after step 100,000.
  EXPECT_NE(
      e.err.find("WARNING: THE TIME-STEP COUNT KCYC = 100000 DOES NOT FIT THE FIVE COLUMNS "
                 "OF THE RESTART RECORD OF FILE *SAVE*; WRITTEN AS ITS LAST FIVE DIGITS, 0\n"),
      std::string::npos)
      << e.err;
  EXPECT_NE(e.err.find("WARNING: THE ITERATION COUNT ITERC = 1"), std::string::npos);
  // Warned once per run although SAVE was written seven times.
  EXPECT_EQ(e.err.find("KCYC = ", e.err.find("KCYC = ") + 1), std::string::npos);
  // The chain goes on from the new SAVE.
  dir.put("INCON", dir.file("SAVE"));
  ASSERT_EQ(run(dir, without_incon(long_column(" 8 1   5   0 100", "8.640E+09"))).status, 0);
  EXPECT_EQ(restart_of(dir.file("SAVE")).kcyc, 55);
  // A file written before, with asterisks in both counters.
  save = dir.file("SAVE");
  trailer = save.rfind("\n", save.size() - 2) + 1;
  save.replace(trailer, 10, "**********");
  dir.put("INCON", save);
  const Ended old = run(dir, without_incon(long_column(" 8 1   5   0 100", "8.640E+09")));
  ASSERT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(restart_of(dir.file("SAVE")).kcyc, 5);
  const auto line = std::to_string(lines_of(save).size());
  EXPECT_NE(
      old.err.find("WARNING IN FILE *INCON*, LINE " + line + ", COLUMNS 1-5: THE TIME-STEP COUNT"),
      std::string::npos)
      << old.err;
  EXPECT_NE(old.err.find("LINE " + line + ", COLUMNS 6-10: THE ITERATION COUNT"),
            std::string::npos);
}

}  // namespace
