// Runs the veskar executable on a deck in a fresh scratch directory and
// collects the report, for end-to-end tests.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vktest {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) out.push_back(l);
  return out;
}

// A scratch directory removed at the end of the test.
struct ScratchDir {
  std::filesystem::path path;
  explicit ScratchDir(const std::string& tag) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / ("veskar-" + tag + "-XXXXXX")).string();
    path = mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return slurp(path / name); }
  void put(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
  }
};

struct RunResult {
  int status = -1;
  std::string report;
  std::vector<std::string> lines;
};

// Runs the program with the deck text on standard input inside dir; env holds
// variable assignments for the program ("OMP_NUM_THREADS=4").
inline RunResult run_deck(const ScratchDir& dir, const std::string& deck,
                          const std::string& env = "") {
  dir.put("deck.in", deck);
  std::string cmd = "cd '" + dir.path.string() + "' && " + env +
                    " '" VESKAR_BINARY "' < deck.in > report 2> stderr";
  int rc = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.report = dir.file("report");
  r.lines = lines_of(r.report);
  return r;
}

}  // namespace vktest
