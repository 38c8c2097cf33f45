// Sequential-file semantics: rewind, backspace, end-of-file mark, truncation
// after the last record written, atomic rewrite.
#include "common/seqfile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_deck.hpp"

namespace {

struct SeqFileTest : ::testing::Test {
  vktest::ScratchDir dir{"seqfile"};
  std::string path(const char* n) const { return (dir.path / n).string(); }
  std::vector<std::string> all(vk::SeqFile& f) {
    std::vector<std::string> out;
    std::string r;
    while (f.get(r)) out.push_back(r);
    return out;
  }
};

TEST_F(SeqFileTest, CreatesMissingFileAndReadsBackRecords) {
  vk::SeqFile f;
  EXPECT_FALSE(vk::SeqFile::exists(path("A")));
  f.open(path("A"));
  EXPECT_TRUE(vk::SeqFile::exists(path("A")));
  f.put("ONE");
  f.put("");
  f.put("THREE  ");
  f.rewind();
  EXPECT_EQ(all(f), (std::vector<std::string>{"ONE", "", "THREE  "}));
  f.close();
  EXPECT_EQ(dir.file("A"), "ONE\n\nTHREE  \n");
}

TEST_F(SeqFileTest, WriteAfterReadingCutsTheRest) {
  dir.put("B", "1\n2\n3\n4\n");
  vk::SeqFile f;
  f.open(path("B"));
  std::string r;
  ASSERT_TRUE(f.get(r));
  ASSERT_TRUE(f.get(r));
  f.put("X");
  EXPECT_FALSE(f.get(r));  // the record written is the last one
  f.rewind();
  EXPECT_EQ(all(f), (std::vector<std::string>{"1", "2", "X"}));
}

TEST_F(SeqFileTest, BackspaceRereadsAndRewrites) {
  dir.put("C", "A\nB\nC\n");
  vk::SeqFile f;
  f.open(path("C"));
  std::string r;
  f.get(r);
  f.get(r);
  f.backspace();
  ASSERT_TRUE(f.get(r));
  EXPECT_EQ(r, "B");
  f.backspace();
  f.put("Z");  // replaces B and ends the file there
  f.close();
  EXPECT_EQ(dir.file("C"), "A\nZ\n");
}

TEST_F(SeqFileTest, BackspaceAfterEndOfFileAllowsAppending) {
  dir.put("D", "A\n");
  vk::SeqFile f;
  f.open(path("D"));
  std::string r;
  f.get(r);
  EXPECT_FALSE(f.get(r));
  f.backspace();  // back over the end-of-file condition
  f.put("B");
  f.close();
  EXPECT_EQ(dir.file("D"), "A\nB\n");
}

TEST_F(SeqFileTest, EndfileTruncatesAtCurrentPosition) {
  dir.put("E", "A\nB\nC\n");
  vk::SeqFile f;
  f.open(path("E"));
  std::string r;
  f.get(r);
  f.endfile();
  EXPECT_FALSE(f.get(r));
  f.close();
  EXPECT_EQ(dir.file("E"), "A\n");
  // An empty file stays empty and reads as end of file at once.
  vk::SeqFile g;
  g.open(path("F"));
  g.endfile();
  g.rewind();
  EXPECT_FALSE(g.get(r));
}

TEST_F(SeqFileTest, ReadsCrLfRecords) {
  dir.put("G", "A \r\nB\r\n");
  vk::SeqFile f;
  f.open(path("G"));
  EXPECT_EQ(all(f), (std::vector<std::string>{"A ", "B"}));
  EXPECT_EQ(f.line(), 2);
}

TEST_F(SeqFileTest, AtomicRewriteLeavesOldFileUntilCommit) {
  dir.put("SAVE", "OLD 1\nOLD 2\n");
  vk::SeqFile f;
  f.open(path("SAVE"));
  f.begin_rewrite();
  f.put("NEW 1");
  // Until the commit the old file is complete and unchanged.
  EXPECT_EQ(dir.file("SAVE"), "OLD 1\nOLD 2\n");
  f.put("NEW 2");
  f.commit_rewrite();
  EXPECT_EQ(dir.file("SAVE"), "NEW 1\nNEW 2\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "SAVE.new"));
  // After the commit the file continues: appending and rereading work.
  f.put("NEW 3");
  f.rewind();
  EXPECT_EQ(all(f), (std::vector<std::string>{"NEW 1", "NEW 2", "NEW 3"}));
}

TEST_F(SeqFileTest, OpenReplaceEmptiesTheFile) {
  dir.put("FOFT", "OLD\n");
  vk::SeqFile f;
  f.open_replace(path("FOFT"));
  f.put("NEW");
  f.close();
  EXPECT_EQ(dir.file("FOFT"), "NEW\n");
}

}  // namespace
