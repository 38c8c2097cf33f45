// The library part of MATSLV 7 is a module loaded from beside the executable, and only when a
// run asks for MATSLV 7. The executable is run here from a copy in a scratch directory (bin/),
// alone or beside a file of the module's name that is no loadable object, in a working directory
// of its own (run/) that holds such a file too, as does the library search path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_deck.hpp"

namespace {

namespace fs = std::filesystem;

// The quick-start deck, with the solver switch MOP(21) (column 37 of the first PARAM record).
std::string quickstart(char matslv) {
  auto lines =
      vktest::lines_of(vktest::slurp(fs::path(VESKAR_SOURCE_DIR) / "examples/quickstart/deck"));
  std::string deck;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && lines[i - 1].rfind("PARAM", 0) == 0) {
      lines[i].resize(std::max<std::size_t>(lines[i].size(), 40), ' ');
      lines[i][36] = matslv;
    }
    deck += lines[i] + "\n";
  }
  return deck;
}

struct Outcome {
  int status = -1;
  std::string report, err;
};

// A copy of the executable in bin/, with a junk file of the module's name beside it when asked,
// and a working directory run/ with such a file, also named by the library search path.
struct Copy {
  vktest::ScratchDir dir{"cprmod"};
  fs::path bin = dir.path / "bin", run = dir.path / "run";
  explicit Copy(bool junk_module) {
    fs::create_directories(bin);
    fs::create_directories(run);
    fs::copy_file(VESKAR_BINARY, bin / "veskar");
    std::ofstream(run / "veskar_cpr.so") << "not a shared object\n";
    if (junk_module) std::ofstream(bin / "veskar_cpr.so") << "not a shared object\n";
  }
  std::string file(const std::string& name) const { return vktest::slurp(run / name); }
  Outcome operator()(const std::string& deck) const {
    std::ofstream(run / "deck.in") << deck;
    const std::string cmd = "cd '" + run.string() + "' && LD_LIBRARY_PATH=. '" +
                            (bin / "veskar").string() + "' < deck.in > report 2> stderr";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, file("report"), file("stderr")};
  }
};

const char* const kFallback =
    "WARNING: MATSLV = 7 NEEDS THE PETSC LIBRARY, WHICH THIS BUILD DOES NOT HAVE: MATSLV = 3 USED";
const char* const kReset = "MATSLV =  7     - RESET INTERNALLY TO MATSLV = 3";

// Without the module (a build without PETSc, or the executable moved alone) MATSLV 7 falls back
// to MATSLV 3, with the report of MATSLV 3 apart from the reset line: the same results.
TEST(CprModule, MissingModuleFallsBackToMatslv3) {
  Copy c(false);
  const Outcome r = c(quickstart('7'));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.report.find(kReset), std::string::npos);
  EXPECT_EQ(r.report.find("SUBROUTINE DSLCPR"), std::string::npos);
  EXPECT_NE(r.err.find(kFallback), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("MODULE"), std::string::npos) << r.err;  // nothing there to explain
  const std::string save7 = c.file("SAVE");

  const Outcome r3 = c(quickstart('3'));
  EXPECT_EQ(r3.status, 0);
  EXPECT_EQ(c.file("SAVE"), save7);
}

// A module that does not load is named with the loader's reason, and the run falls back; a run
// that does not ask for MATSLV 7 never tries to load it, so says nothing.
TEST(CprModule, BrokenModuleIsNamedAndOnlyTriedForMatslv7) {
  Copy c(true);
  const Outcome r3 = c(quickstart('3'));
  EXPECT_EQ(r3.status, 0);
  EXPECT_EQ(r3.err.find("MODULE"), std::string::npos) << r3.err;
  EXPECT_EQ(r3.err.find("WARNING"), std::string::npos) << r3.err;

  const Outcome r7 = c(quickstart('7'));
  EXPECT_EQ(r7.status, 0) << r7.err;
  EXPECT_NE(r7.report.find(kReset), std::string::npos);
  const std::string file = fs::canonical(c.bin / "veskar_cpr.so").string();
  const std::string named = "WARNING: MODULE " + file + " OF MATSLV = 7 COULD NOT BE LOADED: ";
  const auto at = r7.err.find(named);
  ASSERT_NE(at, std::string::npos) << r7.err;
  // The loader's own text follows (an object that is not ELF: "invalid ELF header", or "file too
  // short").
  const std::string why =
      r7.err.substr(at + named.size(), r7.err.find('\n', at) - at - named.size());
  EXPECT_FALSE(why.empty());
  EXPECT_NE(r7.err.find(kFallback), std::string::npos) << r7.err;
  EXPECT_NE(r7.err.find("2 WARNING"), std::string::npos) << r7.err;
}

}  // namespace
