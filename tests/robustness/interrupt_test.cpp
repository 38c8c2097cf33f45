// Runs killed at random moments: the simulator runs a long deck (SAVE every
// tenth step, TABLE with the heat-exchange coefficients at the end) in one
// working directory again and again and is killed with SIGKILL at seeded random
// moments. After every kill each file must be one of the complete versions a
// run writes (MESH, GENER and INCON as the deck blocks and the file reader
// write them; SAVE and TABLE in their full layout), and a restart from the
// surviving SAVE must run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"

namespace {

namespace fs = std::filesystem;
using vktest::lines_of;
using vktest::ScratchDir;
using vktest::slurp;

const std::string kDeckPath = VESKAR_SOURCE_DIR "/tests/robustness/long_column.dat";
constexpr int kElements = 21;     // 20 active elements and the boundary element
constexpr int kActive = 20;       // elements with heat exchange (TABLE values)
constexpr int kKills = 100;       // interrupted runs the test needs
constexpr int kMaxRuns = 200;     // bound on the runs started
constexpr int kRestartSteps = 5;  // steps of each restart run
constexpr unsigned kSeed = 20110701;

// The deck's records, and variants made from them.
std::vector<std::string> deck_lines() { return lines_of(slurp(kDeckPath)); }
std::string joined(const std::vector<std::string>& l) {
  std::string t;
  for (const auto& r : l) t += r + "\n";
  return t;
}
// The deck up to (not including) the first record starting with `key`, closed by ENDFI.
std::string prefix_until(const std::string& key) {
  std::vector<std::string> out;
  for (const auto& r : deck_lines()) {
    if (r.rfind(key, 0) == 0) break;
    out.push_back(r);
  }
  out.push_back("ENDFI");
  return joined(out);
}
// The deck for a restart: no INCON block, MCYC = steps.
std::string restart_deck(int steps) {
  std::vector<std::string> out;
  bool skip = false;
  for (auto r : deck_lines()) {
    if (r.rfind("INCON", 0) == 0) skip = true;
    if (skip) {
      if (r.find_first_not_of(' ') == std::string::npos) skip = false;
      continue;
    }
    if (r.rfind(" 8 1 300", 0) == 0) r.replace(4, 4, vktest::ival(steps, 4));
    out.push_back(r);
  }
  return joined(out);
}

// Runs to the end; returns the exit status (-1 after a signal).
int run(const fs::path& dir, const std::string& deck) {
  int st = 0;
  waitpid(vktest::spawn(dir, deck.c_str(), "/dev/null"), &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Lets the run go on for `after` and kills it then. True when the kill
// interrupted the run; false when it had ended (with status 0) before, in
// `took` microseconds.
bool run_and_kill(const fs::path& dir, const std::string& deck, std::chrono::microseconds after,
                  int& status, double& took) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = vktest::spawn(dir, deck.c_str(), "/dev/null");
  const auto deadline = t0 + after;
  int st = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      took = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - t0)
                                     .count());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) return true;
  status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return false;
}

// A file's text; empty when it does not exist.
std::string text(const fs::path& p) { return fs::exists(p) ? slurp(p) : std::string(); }

bool real(const std::string& field) {
  if (field.find_first_not_of(' ') == std::string::npos) return false;
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  return std::isfinite(v) && std::string(end).find_first_not_of(' ') == std::string::npos;
}

// SAVE in its full layout: the header with the element count, every element
// with its porosity and four finite primary variables, "+++" and the restart
// record, each record ended by a newline and nothing after.
std::string save_fault(const std::string& t, const std::vector<std::string>& names) {
  if (t.empty() || t.back() != '\n') return "does not end with a complete record";
  const auto l = lines_of(t);
  if (l.size() != 1 + 2 * names.size() + 2) return "has " + std::to_string(l.size()) + " records";
  if (l[0].rfind("INCON -- INITIAL CONDITIONS FOR", 0) != 0 ||
      std::stoi(l[0].substr(31, 5)) != static_cast<int>(names.size()))
    return "has the header \"" + l[0] + "\"";
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& e = l[1 + 2 * n];
    const std::string& x = l[2 + 2 * n];
    if (e.substr(0, 5) != names[n] || !real(e.substr(15, 15)))
      return "has the element record \"" + e + "\"";
    if (x.size() != 80) return "has the primary variables \"" + x + "\"";
    for (int k = 0; k < 4; ++k)
      if (!real(x.substr(20 * static_cast<std::size_t>(k), 20)))
        return "has the primary variables \"" + x + "\"";
  }
  if (l[l.size() - 2] != "+++  " || l.back().size() != 45 || !real(l.back().substr(15, 15)) ||
      !real(l.back().substr(30, 15)))
    return "ends with \"" + l[l.size() - 2] + "\" / \"" + l.back() + "\"";
  return "";
}

// TABLE: the coefficients of the active elements, four to a record.
std::string table_fault(const std::string& t) {
  if (t.empty() || t.back() != '\n') return "does not end with a complete record";
  const auto l = lines_of(t);
  if (l.size() != (kActive + 3) / 4) return "has " + std::to_string(l.size()) + " records";
  for (std::size_t i = 0; i < l.size(); ++i) {
    const std::size_t n = std::min<std::size_t>(4, kActive - 4 * i);
    if (l[i].size() != 20 * n) return "has the record \"" + l[i] + "\"";
    for (std::size_t k = 0; k < n; ++k)
      if (!real(l[i].substr(20 * k, 20))) return "has the record \"" + l[i] + "\"";
  }
  return "";
}

// Simulation time of the restart record of a complete SAVE.
double save_time(const std::string& t) { return std::stod(lines_of(t).back().substr(30, 15)); }

TEST(InterruptedRun, EveryFileStaysOldOrNewCompleteAndSaveRestarts) {
  // The versions of MESH, GENER and INCON a run writes, one step at a time:
  // ELEME alone, ELEME and CONNE (and the blocks' GENER and INCON), then MESH
  // and GENER completed with the element numbers by the file reader.
  std::set<std::string> mesh{""}, gener{""}, incon{""};
  for (const char* key : {"CONNE", "INCON", "ENDCY"}) {
    ScratchDir d("versions");
    d.put("deck", prefix_until(key));
    ASSERT_EQ(run(d.path, "deck"), 0) << key;
    mesh.insert(d.file("MESH"));
    gener.insert(text(d.path / "GENER"));
    incon.insert(text(d.path / "INCON"));
  }

  // An uninterrupted run: the completed files, the element names, the duration.
  ScratchDir dir("interrupt");
  dir.put("deck", slurp(kDeckPath));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run(dir.path, "deck"), 0) << dir.file("report");
  const auto duration =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  mesh.insert(dir.file("MESH"));
  gener.insert(dir.file("GENER"));
  ASSERT_EQ(mesh.size(), 4u);      // empty, ELEME, ELEME and CONNE, completed
  std::vector<std::string> names;  // the elements in the order SAVE lists them
  const auto saved = lines_of(dir.file("SAVE"));
  ASSERT_GE(saved.size(), 1u + 2 * kElements);
  for (int n = 0; n < kElements; ++n) names.push_back(saved[1 + 2 * n].substr(0, 5));
  ASSERT_EQ(save_fault(dir.file("SAVE"), names), "");
  ASSERT_EQ(table_fault(dir.file("TABLE")), "");
  ASSERT_GE(lines_of(dir.file("report")).size(), 100u);

  ScratchDir restart("restart");
  restart.put("deck", restart_deck(kRestartSteps));

  // Kill moments: most anywhere in a run, a quarter near its end, where the
  // last SAVE and TABLE are written; some runs complete.
  // The run time is measured again on every run that ends on its own: the
  // first one may have been slowed by other work on the machine.
  std::mt19937 rng(kSeed);
  double d = static_cast<double>(duration.count());
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::bernoulli_distribution pick_late(0.25);
  int kills = 0, completed = 0, runs = 0;
  while (kills < kKills && runs < kMaxRuns) {
    ++runs;
    const double u = unit(rng);
    const auto after =
        std::chrono::microseconds(static_cast<long>(pick_late(rng) ? (0.9 + 0.2 * u) * d : u * d));
    int status = 0;
    double took = 0;
    if (run_and_kill(dir.path, "deck", after, status, took)) {
      ++kills;
    } else {
      ASSERT_EQ(status, 0) << "run " << runs << " ended on its own with a failure";
      ++completed;
      d = std::min(d, took);
    }
    const std::string what = "after run " + std::to_string(runs) + ", killed at " +
                             std::to_string(after.count()) + " us of " +
                             std::to_string(duration.count());
    EXPECT_TRUE(mesh.count(text(dir.path / "MESH"))) << "MESH " << what;
    EXPECT_TRUE(gener.count(text(dir.path / "GENER"))) << "GENER " << what;
    EXPECT_TRUE(incon.count(text(dir.path / "INCON"))) << "INCON " << what;
    const std::string save = text(dir.path / "SAVE");
    const std::string fault = save_fault(save, names);
    ASSERT_EQ(fault, "") << "SAVE " << what;
    ASSERT_EQ(table_fault(text(dir.path / "TABLE")), "") << "TABLE " << what;

    // Continue from the surviving SAVE: a few steps from its time on.
    for (const char* f : {"MESH", "GENER", "SAVE", "TABLE", "INCON"}) fs::remove(restart.path / f);
    restart.put("INCON", save);
    ASSERT_EQ(run(restart.path, "deck"), 0) << "restart " << what << "\n" << restart.file("report");
    const std::string again = restart.file("SAVE");
    ASSERT_EQ(save_fault(again, names), "") << "restart " << what;
    EXPECT_GT(save_time(again), save_time(save)) << "restart " << what;
  }
  EXPECT_EQ(kills, kKills) << runs << " runs, " << completed << " completed";
  RecordProperty("kills", kills);
  RecordProperty("completed", completed);
}

}  // namespace
