// In-process runs for tests: a report captured in a temporary file, and a
// whole deck run through the run sequence in a scratch directory with the
// state kept for inspection.
#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/seqfile.hpp"
#include "exec/main.hpp"
#include "state/state.hpp"
#include "support/deck_builder.hpp"
#include "support/run_deck.hpp"

namespace vktest {

// The report of a test, written to a temporary file and read back.
struct CapturedReport {
  std::FILE* f = std::tmpfile();
  vk::Report report{f};
  CapturedReport() = default;
  CapturedReport(const CapturedReport&) = delete;
  CapturedReport& operator=(const CapturedReport&) = delete;
  ~CapturedReport() { std::fclose(f); }
  std::string text() { return whole_file(f); }
  std::vector<std::string> lines() { return lines_of(text()); }
  bool has(const std::string& piece) { return text().find(piece) != std::string::npos; }
  // Number of lines holding the piece.
  int count(const std::string& piece) {
    int c = 0;
    for (const auto& l : lines())
      if (l.find(piece) != std::string::npos) ++c;
    return c;
  }
};

// A deck run through the whole run sequence in a scratch directory, the
// state kept for inspection. Files may be put beside the deck first.
struct InProcessRun {
  ScratchDir dir;
  std::unique_ptr<vk::State> s = std::make_unique<vk::State>();
  std::unique_ptr<vk::StringSource> deck;
  CapturedReport captured;
  int status = -1;
  std::string message;  // of the Stop that ended the run (MAIN would print it)

  explicit InProcessRun(const Deck& d, bool go = true,
                        const std::vector<std::pair<std::string, std::string>>& files = {},
                        const std::string& tag = "sim")
      : dir(tag) {
    for (const auto& [file, text] : files) dir.put(file, text);
    deck = std::make_unique<vk::StringSource>(d.lines, "INPUT");
    s->deck = deck.get();
    s->report = &captured.report;
    if (go) run();
  }
  InProcessRun(const InProcessRun&) = delete;
  InProcessRun& operator=(const InProcessRun&) = delete;

  // Runs the deck in the scratch directory (the files it opens stay open
  // there), then returns to the directory the test was in.
  void run() {
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    try {
      status = vk::run_sequence(*s);
    } catch (const vk::Stop& e) {
      status = e.status;
      message = e.message;
    } catch (const vk::InputError&) {
      status = vk::kExitInput;
    }
    captured.report.flush();
    std::filesystem::current_path(cwd);
  }
  std::vector<std::string> lines() { return captured.lines(); }
  std::string printed() { return captured.text(); }
  // Slot of phase `phase` in the state-1 block of element n.
  double par(std::int64_t n, std::int64_t phase, std::int64_t slot) const {
    return s->PAR((n - 1) * s->sz.NEQP1 * s->sz.NSPS + (phase - 1) * s->sz.NBNK + slot);
  }
};

}  // namespace vktest
