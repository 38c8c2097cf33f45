// Sequential-file semantics: rewind, backspace, end-of-file mark, truncation
// after the last record written, atomic rewrite.
#include "common/seqfile.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.hpp"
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

// Backspace finds the start of the record before by reading back: over empty records, records
// ended by CR LF, a last record without its newline, and records that span the blocks it reads
// back in; records written count as those read.
TEST_F(SeqFileTest, BackspaceStepsBackOverEveryRecord) {
  std::string text;
  std::vector<std::string> want;
  for (int k = 0; k < 150; ++k) {
    std::string r = k % 7 == 3 ? "" : std::string(static_cast<std::size_t>(k % 80), 'a' + k % 26);
    want.push_back(r);
    text += r + (k % 5 == 1 ? "\r\n" : "\n");
  }
  for (bool final_newline : {true, false}) {
    SCOPED_TRACE(final_newline);
    dir.put("H", final_newline ? text + "LAST\n" : text + "LAST");
    vk::SeqFile f;
    f.open(path("H"));
    std::vector<std::string> read = all(f);
    ASSERT_EQ(read.size(), want.size() + 1);
    f.backspace();  // back over the end-of-file condition
    std::string r;
    for (std::size_t k = read.size(); k-- > 0;) {
      f.backspace();
      ASSERT_TRUE(f.get(r));
      EXPECT_EQ(r, read[k]) << k;
      f.backspace();
    }
    EXPECT_EQ(f.line(), 0);
    f.backspace();  // at the start: nothing to step back over
    ASSERT_TRUE(f.get(r));
    EXPECT_EQ(r, want[0]);
    f.close();
  }
  vk::SeqFile g;
  g.open(path("I"));
  for (const auto& r : want) g.put(r);
  g.backspace();
  g.backspace();
  g.put("Z");
  g.rewind();
  std::vector<std::string> kept(want.begin(), want.end() - 2);
  kept.push_back("Z");
  EXPECT_EQ(all(g), kept);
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

TEST_F(SeqFileTest, OpenReplaceEmptiesTheFileAtItsFirstRecord) {
  dir.put("FOFT", "OLD\n");
  vk::SeqFile f;
  f.open_replace(path("FOFT"));
  f.close();  // nothing written: the old file stays
  EXPECT_EQ(dir.file("FOFT"), "OLD\n");
  f.open_replace(path("FOFT"));
  f.put("NEW");
  f.close();
  EXPECT_EQ(dir.file("FOFT"), "NEW\n");
  f.open_replace(path("FOFT"));
  f.start();
  f.close();
  EXPECT_EQ(dir.file("FOFT"), "");
}

// Files beside the old one that a rewrite left behind.
std::vector<std::string> leftovers(const vktest::ScratchDir& d) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(d.path))
    if (e.path().filename().string().find(".new") != std::string::npos)
      out.push_back(e.path().filename().string());
  return out;
}

// Every write operation of a rewrite in turn fails as on a full disk: the
// records, the flush and the sync of the commit, whether the commit comes
// from the end-of-file mark, a rewind or the close. The old file must stay
// whole, the temporary file must be gone, the error must name the file and
// the system's reason, and nothing may retry the commit afterwards (the
// fault that once put a truncated file over a good one).
TEST_F(SeqFileTest, FailedRewriteKeepsTheOldFileAndLeavesNothingBehind) {
  const std::string old = "OLD 1\nOLD 2\nOLD 3\n";
  const char* ends[] = {"endfile", "rewind", "close"};
  for (const char* end : ends) {
    for (int n = 1; n <= 6; ++n) {  // 4 records, then the flush and the sync
      SCOPED_TRACE(std::string(end) + ", write " + std::to_string(n) + " fails");
      dir.put("SAVE", old);
      vk::SeqFile f;
      f.open(path("SAVE"));
      f.inject_write_failure(n);
      try {
        f.begin_rewrite();
        for (int k = 1; k <= 4; ++k) f.put("NEW " + std::to_string(k));
        if (std::string(end) == "endfile") f.endfile();
        if (std::string(end) == "rewind") f.rewind();
        f.close();
        ADD_FAILURE() << "no failure reported";
      } catch (const vk::Stop& e) {
        EXPECT_EQ(e.status, vk::kExitWrite);
        EXPECT_NE(e.message.find("*" + path("SAVE") + "*: No space left on device"),
                  std::string::npos)
            << e.message;
      }
      EXPECT_EQ(dir.file("SAVE"), old);
      EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
      EXPECT_NO_THROW(f.close());  // nothing left to commit
      EXPECT_EQ(dir.file("SAVE"), old);
    }
  }
  // The seventh operation is past the rewrite: it succeeds.
  vk::SeqFile f;
  f.open(path("SAVE"));
  f.inject_write_failure(7);
  f.begin_rewrite();
  f.put("NEW");
  f.endfile();
  f.close();
  EXPECT_EQ(dir.file("SAVE"), "NEW\n");
}

// A file written in place (the time series, LINEQ, VERS) fails at the record
// or at the flush that carries it out; the failure is reported once and the
// file is closed so that the end of the run does not write into it again.
TEST_F(SeqFileTest, FailedWriteInPlaceIsReportedOnce) {
  for (int n = 1; n <= 3; ++n) {  // two records, then the flush at the close
    SCOPED_TRACE(n);
    vk::SeqFile f;
    f.open_replace(path("FOFT"));
    f.inject_write_failure(n);
    try {
      f.put("ONE");
      f.put("TWO");
      f.close();
      ADD_FAILURE() << "no failure reported";
    } catch (const vk::Stop& e) {
      EXPECT_EQ(e.status, vk::kExitWrite);
      EXPECT_NE(e.message.find("FOFT*: No space left on device"), std::string::npos);
    }
    EXPECT_FALSE(f.is_open());
    EXPECT_NO_THROW(f.close());
  }
}

// The temporary file is created exclusively under a name of its own: a
// symbolic link or a file with the old fixed name, or with any name a
// rewrite might choose, is neither followed nor overwritten.
TEST_F(SeqFileTest, RewriteNeverFollowsALinkBesideTheFile) {
  dir.put("outside", "NOT YOURS\n");
  dir.put("SAVE", "OLD\n");
  std::filesystem::create_symlink(dir.path / "outside", dir.path / "SAVE.new");
  vk::SeqFile f;
  f.open(path("SAVE"));
  f.begin_rewrite();
  f.put("NEW");
  f.endfile();
  f.close();
  EXPECT_EQ(dir.file("SAVE"), "NEW\n");
  EXPECT_EQ(dir.file("outside"), "NOT YOURS\n");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "SAVE.new"));
  // A link where the first unique name would be: the next name is taken.
  std::filesystem::create_symlink(dir.path / "outside",
                                  dir.path / ("SAVE.new." + std::to_string(getpid()) + ".0"));
  f.open(path("SAVE"));
  f.begin_rewrite();
  f.put("NEWER");
  f.endfile();
  f.close();
  EXPECT_EQ(dir.file("SAVE"), "NEWER\n");
  EXPECT_EQ(dir.file("outside"), "NOT YOURS\n");
}

// Records are read in bounded pieces: one over the limit is an input error
// naming the file and the line, whatever its length (no whole-line read).
TEST_F(SeqFileTest, OverlongRecordIsAnInputErrorNamingFileAndLine) {
  dir.put("MESH", "SHORT\n" + std::string(vk::kMaxRecord, 'x') + "\r\n" +
                      std::string(vk::kMaxRecord + 1, 'y') + "\nNEVER READ\n");
  vk::SeqFile f;
  f.open(path("MESH"));
  std::string r;
  ASSERT_TRUE(f.get(r));
  ASSERT_TRUE(f.get(r));  // exactly the limit, with a carriage return
  EXPECT_EQ(r.size(), vk::kMaxRecord);
  try {
    f.get(r);
    ADD_FAILURE() << "no error";
  } catch (const vk::InputError& e) {
    EXPECT_EQ(e.line(), 3);
    EXPECT_NE(std::string(e.what()).find("MESH*, LINE 3"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("LONGER THAN 1000 CHARACTERS"), std::string::npos);
  }
}

// The report remembers a failed write or flush (here: a full device).
TEST(ReportTest, FullDeviceIsNoticedAtTheFlush) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  vk::Report r(full);
  r.put("A LINE");
  EXPECT_TRUE(r.ok());  // still in the buffer
  r.flush();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ENOSPC);
  std::fclose(full);
}

}  // namespace
