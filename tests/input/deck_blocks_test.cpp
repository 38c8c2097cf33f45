// Deck blocks ELEME, CONNE, GENER, INCON: transcription of sequences to the
// file layouts. The expected records were written by gfortran with the same
// edit descriptors.
#include "input/deck_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/seqfile.hpp"
#include "state/state.hpp"
#include "support/run_deck.hpp"

namespace {

using Lines = std::vector<std::string>;

// Values right-justified in fields of w columns.
std::string fields(std::initializer_list<const char*> v, std::size_t w) {
  std::string r;
  // Each value must fit in w characters, since the pad width is an unsigned difference. With w =
  // 20, "1.0E5" gets 15 blanks in front.
  for (const char* x : v) r += std::string(w - std::string(x).size(), ' ') + x;
  return r;
}

// The block readers write MESH, GENER and INCON under relative names, so each test moves into its
// own scratch directory and reads the results back from there. cwd is taken while the members are
// initialised, before the constructor body changes directory.
struct DeckBlocks : ::testing::Test {
  vktest::ScratchDir dir{"deckblocks"};
  std::filesystem::path cwd = std::filesystem::current_path();
  std::unique_ptr<vk::State> s = std::make_unique<vk::State>();
  std::FILE* out = std::tmpfile();
  vk::Report report{out};
  std::unique_ptr<vk::StringSource> deck;

  DeckBlocks() {
    std::filesystem::current_path(dir.path);
    s->report = &report;
    // These opens must follow the change of directory, or the files would land in the directory
    // the tests were started from.
    s->files.MESH.open("MESH");
    s->files.GENER.open("GENER");
    s->files.INCON.open("INCON");
  }
  ~DeckBlocks() override {
    // The state holds plain pointers to the report and the deck, so it goes first, before the
    // printout stream is closed and while the scratch directory is still current.
    s.reset();
    std::filesystem::current_path(cwd);
    std::fclose(out);
  }
  void feed(Lines lines) {
    // The fixture owns the source and the state only points to it, so the pointer is set again
    // after each replacement. A new source counts its lines from 1.
    deck = std::make_unique<vk::StringSource>(std::move(lines), "INPUT");
    s->deck = deck.get();
  }
  // Takes one record off the deck. Called after a block reader, it shows that the reader stopped
  // exactly behind its last record.
  std::string next_deck_record() {
    std::string r;
    EXPECT_TRUE(s->deck->get(r));
    return r;
  }
  Lines file(const std::string& name) { return vktest::lines_of(dir.file(name)); }
  std::string printed() { return vktest::whole_file(out); }
};

// Five zeros in 10-column fields, 50 characters: what blank numeric fields of an element record
// become.
const std::string kZeros5 = "0.0000E+000.0000E+000.0000E+000.0000E+000.0000E+00";

// An element record stands for a sequence: count 2 with increment 5 turns A 1 into A 1, A 6 and A
// 11. A material may be a number, copied as it is (12 passes although NM is 3), or a name,
// replaced by its index in MAT (GRANI becomes 3). An element with an unknown name is reported and
// left out.
TEST_F(DeckBlocks, ElementSequencesMaterialsAndUnknownMaterial) {
  s->sz.NM = 3;
  s->dom.MAT[1] = "SAND1";
  s->dom.MAT[2] = "SHALE";
  s->dom.MAT[3] = "GRANI";
  feed({
      "A   1    2    5   12       1.0       0.5      1.25      10.0      20.0     -30.0",
      "B   7          GRANI       2.5",
      "C   1          XXXXX       1.0",
      "",
      "NEXT",
  });
  vk::deck_eleme(*s);
  // The blank record that ends the block has been consumed, and nothing after it.
  EXPECT_EQ(next_deck_record(), "NEXT");
  // A negative value drops the zero before the decimal point to stay within ten columns.
  const std::string a = "0.1000E+010.5000E+000.1250E+010.1000E+020.2000E+02-.3000E+02";
  EXPECT_EQ(file("MESH"), (Lines{
                              "ELEME",
                              "A   1             12" + a,
                              "A   6             12" + a,
                              "A  11             12" + a,
                              "B   7              30.2500E+01" + kZeros5,
                              "     ",
                          }));
  const std::string p = printed();
  EXPECT_NE(p.find("\n WRITE FILE *MESH* FROM INPUT DATA\n"), std::string::npos);
  EXPECT_NE(p.find("\n REFERENCE TO UNKNOWN MATERIAL XXXXX AT ELEMENT C   1 --- WILL IGNORE "
                   "ELEMENT\n"),
            std::string::npos);
}

// deck_conne continues the file that deck_eleme began, so the two calls must come in this order.
// Count 1 with increments 5 and 5 turns A 1 - A 6 into that pair and A 6 - A 11. Neither A 6 nor A
// 11 is among the elements given, and the connections are written all the same.
TEST_F(DeckBlocks, ConnectionsFollowTheElementsAndCopyIndexRecords) {
  feed({"A   1               1.0", "",
        "A   1A   6    1    5    5    1       0.5      0.25       2.0      -1.0", "+++",
        "    1    2    3    4", "NEXT"});
  vk::deck_eleme(*s);
  vk::deck_conne(*s);
  EXPECT_EQ(next_deck_record(), "NEXT");
  const std::string c = "                   10.5000E+000.2500E+000.2000E+01-.1000E+010.0000E+00";
  const Lines mesh = file("MESH");
  // Stops here on a wrong size, because the lines below index up to mesh[7].
  ASSERT_EQ(mesh.size(), 8u);
  EXPECT_EQ(mesh[2], "     ");
  EXPECT_EQ(mesh[3], "CONNE");
  EXPECT_EQ(mesh[4], "A   1A   6" + c);
  EXPECT_EQ(mesh[5], "A   6A  11" + c);
  EXPECT_EQ(mesh[6], "+++  ");
  EXPECT_EQ(mesh[7], "    1    2    3    4");
}

// With no connections, the record after +++ is still taken from the deck, but its numbers are not
// copied: an empty record is written. Were it left unread, the next keyword read would meet "7 7"
// instead of NEXT.
TEST_F(DeckBlocks, PlusRecordWithoutConnectionsReadsAndWritesOneEmptyIndexRecord) {
  feed({"", "+++", "    7    7", "NEXT"});
  vk::deck_eleme(*s);
  vk::deck_conne(*s);
  EXPECT_EQ(next_deck_record(), "NEXT");
  EXPECT_EQ(file("MESH"), (Lines{"ELEME", "     ", "CONNE", "+++  ", ""}));
}

// The first record makes two members, A 1 / WEL 1 and A 6 / WEL 2, the element stepping by 5 and
// the source by 1. Its tables stand once in the deck and once per member in the file. The index
// record after +++ therefore has five numbers for four deck records.
TEST_F(DeckBlocks, GenerationTablesAreReadOnceAndRepeatedForEveryMember) {
  const std::string t = " 0.0000000E+00 0.1000000E+03 0.1000000E+04";
  feed({
      // -3 entries with an enthalpy table: three lists follow, once.
      "A   1WEL 1    1    5    1   -3     MASSE       1.5     1.0E5       0.0",
      "           0.0         100.0        1000.0",
      "           1.0           2.0           3.0",
      "         1.0E5         2.0E5         3.0E5",
      // one entry, and a deliverability well with a count: no tables
      "B   1WEL 3    0    0    0    1     HEAT",
      "C   1WEL 4    0    0    0    4     DELV",
      // blank table flag: times and rates only
      "D   1WEL 5    0    0    0    2     COM1",
      "           0.0         100.0",
      "           1.0           2.0",
      "+++",
      "    1    6    2    3    4",
      "NEXT",
  });
  vk::deck_gener(*s);
  EXPECT_EQ(next_deck_record(), "NEXT");
  const Lines g = file("GENER");
  // The rates follow Fortran G editing: 1.5 prints in fixed form with four trailing blanks in
  // place of an exponent, while 1.0E5 is too large for that and takes the exponent form.
  const Lines want = {
      "GENER",
      "A   1WEL 1                  -3     MASSE 1.500    0.1000E+06 0.000    ",
      t,
      " 0.1000000E+01 0.2000000E+01 0.3000000E+01",
      " 0.1000000E+06 0.2000000E+06 0.3000000E+06",
      "A   6WEL 2                  -3     MASSE 1.500    0.1000E+06 0.000    ",
      t,
      " 0.1000000E+01 0.2000000E+01 0.3000000E+01",
      " 0.1000000E+06 0.2000000E+06 0.3000000E+06",
      "B   1WEL 3                   1     HEAT  0.000     0.000     0.000    ",
      "C   1WEL 4                   4     DELV  0.000     0.000     0.000    ",
      "D   1WEL 5                   2     COM1  0.000     0.000     0.000    ",
      " 0.0000000E+00 0.1000000E+03",
      " 0.1000000E+01 0.2000000E+01",
      "+++  ",
      "    1    6    2    3    4",
  };
  EXPECT_EQ(g, want);
}

TEST_F(DeckBlocks, ZeroTableEntriesAreWrittenAsOne) {
  feed({"A   1WEL 1    0    0    0    0     MASS", ""});
  vk::deck_gener(*s);
  EXPECT_EQ(file("GENER")[1].substr(25, 5), "    1");
}

// Count 1 with increment 4 gives A 1 and A 5, and both receive the same porosity, phase index,
// primary variables and five hysteresis records. After +++ the restart record is copied unchanged.
TEST_F(DeckBlocks, InitialConditionsWithIndexHysteresisAndRestartRecord) {
  s->rp.INDEX = true;
  s->fl.IHYST = -1;
  s->rp.MOP[13] = 2;
  // Already in the output layout, so the same strings serve as deck input and as expected output.
  const Lines hyst = {
      "0.80000000000000E+000.15000000000000E+04    2               0.25000000000000E+00",
      "0.12500000000000E+000.25000000000000E+000.37500000000000E+00",
      "0.50000000000000E+000.62500000000000E+000.75000000000000E+00",
      "0.87500000000000E+000.10000000000000E+010.11250000000000E+01",
      "0.12500000000000E+010.13750000000000E+010.15000000000000E+01",
  };
  const std::string x =
      " 0.1000000000000E+06 0.5000000000000E+00 0.0000000000000E+00 0.2500000000000E+02";
  Lines d = {"A   1    1    4           0.35 2", fields({"1.0E5", "0.5", "0.0", "25.0"}, 20)};
  d.insert(d.end(), hyst.begin(), hyst.end());
  d.insert(d.end(), {"+++", "   12  345    3 0.00000000E+00 0.86400000E+05", "NEXT"});
  feed(d);
  vk::deck_incon(*s);
  EXPECT_EQ(next_deck_record(), "NEXT");
  Lines want = {"INCON"};
  for (const char* name : {"A   1", "A   5"}) {
    want.push_back(std::string(name) + "           0.35000000E+00 2");
    want.push_back(x);
    want.insert(want.end(), hyst.begin(), hyst.end());
  }
  want.insert(want.end(), {"+++  ", "   12  345    3 0.00000000E+00 0.86400000E+05"});
  EXPECT_EQ(file("INCON"), want);
}

// Without INDEX no phase index follows the porosity. The blank record ends the block and is
// written as five blanks.
TEST_F(DeckBlocks, InitialConditionsWithoutIndexEndAtBlank) {
  feed({"A   1               0.35", "1.0E5", "", "NEXT"});
  s->sz.NKIC = 0;  // one primary variable per element
  vk::deck_incon(*s);
  EXPECT_EQ(next_deck_record(), "NEXT");
  EXPECT_EQ(file("INCON"),
            (Lines{"INCON", "A   1           0.35000000E+00", " 0.1000000000000E+06", "     "}));
}

// A deck that ends inside a block, or has letters in a numeric field, is an
// input error naming the deck line, and the file keeps its old contents.
TEST_F(DeckBlocks, BadBlocksAreInputErrorsAndLeaveTheFileAlone) {
  // A good block first, so that the file has contents which a failed block could damage.
  feed({"A   1               1.0", ""});
  vk::deck_eleme(*s);
  const Lines before = file("MESH");

  // The first record is valid and the second has a letter in columns 21-30. The expected line is 2
  // because feed starts a new source.
  feed({"A   1               1.0", "A   2               x.0"});
  try {
    vk::deck_eleme(*s);
    FAIL() << "no error";
  } catch (const vk::InputError& e) {
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.col1(), 21);
    EXPECT_EQ(e.col2(), 30);
  }
  // A block written only in part would show here, for instance by a second header or a missing
  // closing blank.
  EXPECT_EQ(file("MESH"), before);

  // No blank record closes the block, so the input ends inside it.
  feed({"A   1               1.0"});
  EXPECT_THROW(vk::deck_eleme(*s), vk::InputError);
  EXPECT_EQ(file("MESH"), before);

  // Three entries call for a list of times and a list of rates, and the deck ends after the times.
  // GENER has had no good block yet, so it must still be empty.
  feed({"A   1WEL 1    0    0    0    3     MASS", "           0.0         100.0        1000.0"});
  EXPECT_THROW(vk::deck_gener(*s), vk::InputError);
  EXPECT_EQ(file("GENER"), Lines{});
}

}  // namespace
