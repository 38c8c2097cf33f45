// Runs every example deck under examples/ with the built executable, each in a
// scratch directory: the run must end normally at the deck's end time, and
// neither the report nor the restart file may hold a NaN or an infinity.
// A folder with deck1 and deck2 is a restart pair: deck1 runs, its SAVE is
// copied to INCON, and deck2 continues from it in the same directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/run_deck.hpp"

namespace {

namespace fs = std::filesystem;

struct Example {
  std::string name;                // folder under examples/
  std::vector<std::string> decks;  // one deck, or deck1 and deck2 of a restart pair
};

void PrintTo(const Example& ex, std::ostream* os) { *os << ex.name; }

std::vector<Example> find_examples() {
  std::vector<Example> out;
  const fs::path root = fs::path(VESKAR_SOURCE_DIR) / "examples";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    if (!entry.is_directory()) continue;
    Example ex{entry.path().filename().string(), {}};
    if (fs::exists(entry.path() / "deck")) {
      ex.decks.push_back((entry.path() / "deck").string());
    } else if (fs::exists(entry.path() / "deck1") && fs::exists(entry.path() / "deck2")) {
      ex.decks.push_back((entry.path() / "deck1").string());
      ex.decks.push_back((entry.path() / "deck2").string());
    } else {
      continue;
    }
    out.push_back(ex);
  }
  std::sort(out.begin(), out.end(),
            [](const Example& a, const Example& b) { return a.name < b.name; });
  return out;
}

// Words of the text, split at every character that cannot be part of a
// number or a name; the ones that spell a non-finite value.
std::vector<std::string> non_finite_words(const std::string& text) {
  std::vector<std::string> bad;
  std::string word;
  auto flush = [&] {
    std::string low = word;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (low == "nan" || low == "inf" || low == "infinity") bad.push_back(word);
    word.clear();
  };
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
      word += c;
    else
      flush();
  }
  flush();
  return bad;
}

// TIMAX of the deck: columns 11-20 of the record after the first record of
// the PARAM block (the decks here carry no INDEX block).
double deck_timax(const std::string& deck) {
  const auto lines = vktest::lines_of(deck);
  for (std::size_t i = 0; i + 2 < lines.size(); ++i)
    if (lines[i].compare(0, 5, "PARAM") == 0) {
      std::string rec = lines[i + 2];
      rec.resize(20, ' ');
      return std::stod(rec.substr(10, 10));
    }
  return 0.0;
}

// The simulation time in the header of a SAVE file, or -1 when the header is
// not there.
double save_time(const std::string& save) {
  const std::string tag = " ELEMENTS AT TIME";
  const auto at = save.find(tag);
  if (save.compare(0, 5, "INCON") != 0 || at == std::string::npos) return -1.0;
  return std::stod(save.substr(at + tag.size(), 14));
}

class ExampleDeck : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleDeck, RunsToItsEndTimeWithFiniteResults) {
  const Example& ex = GetParam();
  vktest::ScratchDir dir("example-" + ex.name);
  for (std::size_t k = 0; k < ex.decks.size(); ++k) {
    SCOPED_TRACE(ex.decks[k]);
    if (k > 0) dir.put("INCON", dir.file("SAVE"));
    const std::string deck = vktest::slurp(ex.decks[k]);
    ASSERT_FALSE(deck.empty());
    const auto run = vktest::run_deck(dir, deck);
    ASSERT_EQ(run.status, 0) << dir.file("stderr")
                             << run.report.substr(
                                    run.report.size() > 4000 ? run.report.size() - 4000 : 0);
    EXPECT_NE(run.report.find(" END OF VESKAR SIMULATION"), std::string::npos);

    const std::string save = dir.file("SAVE");
    EXPECT_EQ(non_finite_words(run.report), std::vector<std::string>{}) << "in the report";
    EXPECT_EQ(non_finite_words(save), std::vector<std::string>{}) << "in SAVE";

    // The run stopped because it reached its end time, not because it ran
    // out of time steps or iterations.
    const double timax = deck_timax(deck);
    ASSERT_GT(timax, 0.0) << "every example deck sets TIMAX";
    const double reached = save_time(save);
    EXPECT_NEAR(reached, timax, 1e-6 * timax) << save.substr(0, 80);
  }
}

std::string example_name(const ::testing::TestParamInfo<Example>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleDeck, ::testing::ValuesIn(find_examples()), example_name);

TEST(ExampleDecks, TheExamplesFolderHoldsDecks) {
  // Guards against a moved folder turning the suite above into nothing.
  EXPECT_FALSE(find_examples().empty());
}

}  // namespace
