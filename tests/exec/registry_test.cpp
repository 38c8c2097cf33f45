// The registry summary printed from VERS, and the registry entry layout.
#include "common/registry.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "exec/main.hpp"
#include "state/state.hpp"
#include "support/run_deck.hpp"

namespace {

TEST(Registry, EntryLayout) {
  vk::StringSink sink;
  // The final true puts the blank line before the entry, and {"MORE"} takes a line of its own,
  // which makes three lines.
  vk::write_registry(sink, {"INPUT", "2.1", "1 JULY      2011", "READ ALL DATA", {"MORE"}, true});
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_EQ(sink.lines[0], "");
  EXPECT_EQ(sink.lines[1], "      INPUT    2.1       1 JULY      2011      READ ALL DATA");
  EXPECT_EQ(sink.lines[2], std::string(47, ' ') + "MORE");
  // Name in 7-15, version in 16-24, day right-justified in 25-26, month from 28, year 38-41.
  EXPECT_EQ(sink.lines[1].substr(6, 9), "INPUT    ");
  // Offsets in substr count from 0 and columns from 1, so column 16 is offset 15.
  EXPECT_EQ(sink.lines[1].substr(15, 9), "2.1      ");
  EXPECT_EQ(sink.lines[1].substr(24, 2), " 1");
  EXPECT_EQ(sink.lines[1].substr(27, 10), "JULY      ");
  EXPECT_EQ(sink.lines[1].substr(37, 4), "2011");
  EXPECT_EQ(sink.lines[1].substr(47), "READ ALL DATA");
}

TEST(Registry, OnlyTheFirstCallWrites) {
  vk::StringSink sink;
  // The caller owns the count. Both calls add to it, but only the first writes, so it ends at 2
  // with one line in the sink.
  std::int64_t icall = 0;
  const vk::UnitInfo u{"FLOP", "1.0", "11 APRIL     1991", "X"};
  EXPECT_TRUE(vk::enter_unit(icall, &sink, u));
  EXPECT_FALSE(vk::enter_unit(icall, &sink, u));
  EXPECT_EQ(icall, 2);
  EXPECT_EQ(sink.lines.size(), 1u);
}

TEST(Registry, SummaryCutsLongRecordsAndTruncatesVers) {
  vktest::ScratchDir dir("registry");
  // VERS is opened by its bare name below, so the test works inside the scratch directory and goes
  // back at the end.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  dir.put("VERS", "old entry one\nold entry two\nold entry three\n");
  {
    vk::State s;
    std::FILE* tmp = std::tmpfile();
    vk::Report report(tmp);
    s.report = &report;
    s.files.VERS.open("VERS");
    // Writing has to start at the first record for the new one to replace the old entries.
    s.files.VERS.rewind();
    s.files.VERS.put(std::string(200, 'A'));
    vk::registry_summary(s);
    auto lines = vktest::lines_of(vktest::whole_file(tmp));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(130, 'A'));
    s.files.VERS.close();
    std::fclose(tmp);
  }
  // The cut to 130 characters applies to the report only; VERS keeps the whole record.
  EXPECT_EQ(dir.file("VERS"), std::string(200, 'A') + "\n");
  std::filesystem::current_path(cwd);
}

}  // namespace
