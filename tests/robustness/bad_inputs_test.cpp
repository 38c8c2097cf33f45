// Input that cannot be meant is refused, and input that is probably wrong is
// warned about, by the real program: one row of tests/bad_inputs/cases.tsv
// per case,
//
//   case <TAB> status <TAB> report|stderr <TAB> message fragment
//
// where tests/bad_inputs/<case>/ holds the deck (file "deck") and any files
// the run finds in its directory (MESH, INCON, GENER, ...). The run must end
// with the status and show the fragment in the channel named (a fragment
// written "!text" must not appear there: a line the run leaves out). A warning
// (channel stderr) stays out of the report, and standard error ends with the
// count of warnings. A new fault adds a row and a folder, not a test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_deck.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = fs::path(VESKAR_SOURCE_DIR) / "tests" / "bad_inputs";

struct Row {
  std::string name;
  int status = -1;
  std::string channel;  // "report" or "stderr"
  std::string fragment;
};

// gtest names a failing case by its row.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

std::vector<Row> rows() {
  std::vector<Row> out;
  std::ifstream in(kRoot / "cases.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> col;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) col.push_back(c);
    Row r;
    r.name = col.empty() ? line : col[0];
    if (col.size() == 4) {
      r.status = std::stoi(col[1]);
      r.channel = col[2];
      r.fragment = col[3];
    }
    out.push_back(r);
  }
  return out;
}

class BadInput : public ::testing::TestWithParam<Row> {};

TEST_P(BadInput, EndsWithItsStatusAndMessage) {
  const Row& r = GetParam();
  ASSERT_FALSE(r.fragment.empty()) << "malformed row of cases.tsv: " << r.name;
  ASSERT_TRUE(r.channel == "report" || r.channel == "stderr") << r.channel;
  const fs::path dir = kRoot / r.name;
  ASSERT_TRUE(fs::exists(dir / "deck")) << dir;

  vktest::ScratchDir scratch("bad-" + r.name);
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "deck") fs::copy_file(e.path(), scratch.path / e.path().filename());
  const vktest::RunResult run = vktest::run_deck(scratch, vktest::slurp(dir / "deck"));
  const std::string err = scratch.file("stderr");

  EXPECT_EQ(run.status, r.status);
  const std::string& where = r.channel == "report" ? run.report : err;
  if (r.fragment[0] == '!') {
    EXPECT_EQ(where.find(r.fragment.substr(1)), std::string::npos)
        << "\"" << r.fragment.substr(1) << "\" in the " << r.channel;
    return;
  }
  EXPECT_NE(where.find(r.fragment), std::string::npos)
      << "no \"" << r.fragment << "\" in the " << r.channel << ":\n"
      << (r.channel == "report"
              ? run.report.substr(run.report.size() > 3000 ? run.report.size() - 3000 : 0)
              : err);
  if (r.channel == "stderr") {
    EXPECT_EQ(run.report.find(r.fragment), std::string::npos) << "a warning in the report";
    const auto lines = vktest::lines_of(err);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("[1-9][0-9]* WARNINGS? GIVEN")))
        << lines.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

// Every folder has its row, so that no case is left out by mistake.
TEST(BadInputs, EveryFolderIsListed) {
  std::vector<std::string> listed;
  for (const Row& r : rows()) listed.push_back(r.name);
  for (const auto& e : fs::directory_iterator(kRoot)) {
    if (!e.is_directory()) continue;
    const std::string n = e.path().filename().string();
    EXPECT_NE(std::find(listed.begin(), listed.end(), n), listed.end()) << n << " has no row";
  }
}

}  // namespace
