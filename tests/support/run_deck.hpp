// Runs the veskar executable on a deck in a fresh scratch directory and
// collects the report, for end-to-end tests.
#pragma once
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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

// Everything written so far to a temporary file; writing goes on at its end.
inline std::string whole_file(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fseek(f, 0, SEEK_END);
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

// Starts the program in dir without waiting for it: the file deck on standard
// input, the report to "report", standard error to err (a name in dir or an
// absolute path). Returns the child's process id.
inline pid_t spawn(const std::filesystem::path& dir, const char* deck = "deck.in",
                   const char* err = "stderr") {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open(deck, O_RDONLY);
    const int out = open("report", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || e < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(e, 2);
    execl(VESKAR_BINARY, VESKAR_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace vktest
