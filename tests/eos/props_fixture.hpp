// A State whose report is captured in memory, for the property-unit tests,
// and a reader for the whitespace-separated reference tables.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "state/state.hpp"

namespace vk::test {

class PropsTest : public ::testing::Test {
 protected:
  PropsTest() {
    f_ = open_memstream(&buf_, &len_);
    rep_ = std::make_unique<Report>(f_);
    s.report = rep_.get();
  }
  ~PropsTest() override {
    std::fclose(f_);
    std::free(buf_);
  }
  // Report text written since the last call.
  std::string report() {
    std::fflush(f_);
    std::string all(buf_, len_);
    std::string fresh = all.substr(taken_);
    taken_ = all.size();
    return fresh;
  }

  State s;

 private:
  std::FILE* f_ = nullptr;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
  std::size_t taken_ = 0;
  std::unique_ptr<Report> rep_;
};

// Rows of numbers of a table under tests/eos/data; '#' lines are comments.
// A leading non-numeric word (a row kind) is returned in kind.
struct Row {
  std::string kind;
  std::vector<double> v;
};
inline std::vector<Row> read_table(const std::string& name) {
  const std::string path = std::string(VESKAR_SOURCE_DIR) + "/tests/eos/data/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    Row r;
    if (!std::isdigit(static_cast<unsigned char>(line[0])) && line[0] != '-') ls >> r.kind;
    for (double x; ls >> x;) r.v.push_back(x);
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace vk::test
