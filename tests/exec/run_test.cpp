// End-to-end runs of the run sequence on decks that end with ENDFI.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/capacity.hpp"
#include "support/run_deck.hpp"

using vktest::run_deck;
using vktest::ScratchDir;

namespace {

// The title is followed at once by the closing keyword, so no block sets a value and DFAC, for
// one, stays at its default.
const char* kEndfiDeck =
    "TITLE OF A DECK THAT ONLY ENDS\n"
    "ENDFI\n";

// Returns the index of the first line at or after `from` that contains the text anywhere in it, or
// npos if there is none. Callers that use the result as an index must check for npos first.
std::size_t find_line(const std::vector<std::string>& lines, const std::string& text,
                      std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return std::string::npos;
}

// The registry entries printed by the summary: unit names in order.
std::vector<std::string> summary_units(const std::vector<std::string>& lines) {
  std::vector<std::string> units;
  std::size_t i = find_line(lines, "       UNIT    VERSION     DATE");
  // A report without the summary gives an empty list, so a comparison with the expected units
  // fails instead of reading past the end.
  if (i == std::string::npos) return units;
  // The step of two passes the heading and the line under it.
  for (i += 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.find("END OF VESKAR SIMULATION") != std::string::npos) break;
    // An entry has six blanks and then its name in column 7. The further text lines of an entry
    // start in column 48, so column 7 is blank there and they are not taken for units.
    if (l.size() > 6 && l.compare(0, 6, "      ") == 0 && l[6] != ' ') {
      // The name field is nine wide and padded: "INPUT    " is cut back to "INPUT".
      std::string name = l.substr(6, 9);
      name.erase(name.find_last_not_of(' ') + 1);
      units.push_back(name);
    }
  }
  return units;
}

TEST(RunSequence, EndfiDeckInEmptyDirectory) {
  // The dimensions compared below are printed as numbers, which hold only for a build with the
  // default capacities.
  if (!vktest::default_capacities()) GTEST_SKIP() << vktest::kDefaultCapacitiesOnly;
  ScratchDir dir("endfi");
  auto r = run_deck(dir, kEndfiDeck);
  ASSERT_EQ(r.status, 0) << r.report;
  const auto& L = r.lines;

  // Banner first, starting a page.
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L[0], "\f");
  EXPECT_NE(find_line(L, "VESKAR - VERSION 2.1 (JULY 2011)"), std::string::npos);
  EXPECT_NE(find_line(L, "VKCG2 SOLVER PACKAGE"), std::string::npos);

  // Dimensions of this build.
  EXPECT_NE(find_line(L,
                      " MNEL =  12000   MNCON =  25000   MNEQ =  4   MNK =  3   MNPH =  3"
                      "   MNB =  8   MNOGN =  300   MGTAB =  2000"),
            std::string::npos);
  EXPECT_NE(find_line(L, "MNEL  =   12000"), std::string::npos);
  EXPECT_NE(find_line(L, "LENGTH OF SECONDARY PARAMETER ARRAY:"), std::string::npos);
  EXPECT_NE(find_line(L, "2100000"), std::string::npos);

  // The disk files, in order, all new.
  std::size_t at = find_line(L, " SUMMARY OF DISK FILES");
  // This index is where the search for the file messages starts, so it must be a real line.
  ASSERT_NE(at, std::string::npos);
  for (const char* f : {"VERS", "MESH", "INCON", "GENER", "SAVE", "LINEQ", "TABLE"}) {
    std::string msg = std::string(" FILE *") + f + "* DOES NOT EXIST --- OPEN AS A NEW FILE";
    // Each search starts from the line of the file before, so a message that came out of order
    // would not be found.
    std::size_t k = find_line(L, msg, at);
    ASSERT_NE(k, std::string::npos) << msg;
    // The search accepts a part of a line; this comparison makes sure that nothing else stands on
    // it.
    EXPECT_EQ(L[k], msg);
    at = k;
  }

  EXPECT_NE(find_line(L, "     PROBLEM TITLE:  TITLE OF A DECK THAT ONLY ENDS"), std::string::npos);
  std::size_t flop =
      find_line(L, "FLOATING POINT PROCESSOR HAS APPROXIMATELY 15 SIGNIFICANT DIGITS");
  // The loop over the box counts back from this line, so npos has to stop the test here.
  ASSERT_NE(flop, std::string::npos);
  // Searching from `flop` ties the DFAC lines to the processor message, not to an earlier part of
  // the report.
  EXPECT_NE(find_line(L, "DFAC = 0.1051E-07", flop), std::string::npos);
  EXPECT_NE(find_line(L, "DEFAULT VALUE FOR DFAC WILL BE USED", flop), std::string::npos);
  // The box is 84 columns wide from column 25.
  for (std::size_t i = flop - 4; i < flop + 6; ++i) EXPECT_EQ(L[i].size(), 108u) << L[i];

  EXPECT_NE(find_line(L, " HAVE READ KEYWORD *ENDFI* IN FILE INPUT --- BYPASS FLOW SIMULATION"),
            std::string::npos);
  // Nothing of the simulation part.
  EXPECT_EQ(find_line(L, "MESH HAS"), std::string::npos);
  // These texts belong to the steps that ENDFI bypasses, so npos is the expected result.
  EXPECT_EQ(find_line(L, "END OF VESKAR INPUT JOB"), std::string::npos);
  EXPECT_EQ(find_line(L, "ARRAY *MOP*"), std::string::npos);

  // The registry lists exactly the units called, in call order.
  EXPECT_EQ(summary_units(L),
            (std::vector<std::string>{"IO", "CPUSEC", "VESKAR", "INPUT", "FLOP"}));
  EXPECT_NE(find_line(L, "      VESKAR   2.1      30 JUNE      2011      MAIN PROGRAM"),
            std::string::npos);
  // The 47 blanks put this further line of the main program's entry under the text that starts in
  // column 48.
  EXPECT_NE(find_line(L, std::string(47, ' ') + "HAS ADDITIONAL COMMON BLOCKS FOR LIMSA"),
            std::string::npos);

  // The final timing line, then a form feed.
  std::size_t end = find_line(L, " END OF VESKAR SIMULATION --- ELAPSED TIME =");
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(L[end].find(" SEC --- CALCULATION TIME ="), std::string::npos);
  EXPECT_NE(L[end].find(" SEC --- DATA INPUT TIME ="), std::string::npos);
  // The timing line is the last but one: with `end` at index 9, for example, the report has 11
  // lines and the form feed is at index 10.
  ASSERT_EQ(end + 2, L.size());
  EXPECT_EQ(L.back(), "\f");

  // VERS holds this run's entries only.
  auto vers = vktest::lines_of(dir.file("VERS"));
  EXPECT_EQ(vers.size(), 9u);  // IO, CPUSEC, blank + 4 lines of MAIN, INPUT, FLOP
}

TEST(RunSequence, SecondRunFindsFilesAndKeepsOnlyItsUnits) {
  ScratchDir dir("again");
  // The first run leaves the files behind, so the second one finds all seven of them.
  ASSERT_EQ(run_deck(dir, kEndfiDeck).status, 0);
  // Make VERS longer than a run writes, so a missing truncation would show.
  dir.put("VERS", dir.file("VERS") + std::string(200, 'X') + "\nSTALE ENTRY\n");
  auto r = run_deck(dir, kEndfiDeck);
  ASSERT_EQ(r.status, 0) << r.report;
  // Names of four letters have one more blank after the asterisk, which lines up EXISTS for all
  // the files.
  for (const char* msg : {" FILE *VERS*  EXISTS --- OPEN AS AN OLD FILE",
                          " FILE *MESH*  EXISTS --- OPEN AS AN OLD FILE",
                          " FILE *INCON* EXISTS --- OPEN AS AN OLD FILE",
                          " FILE *GENER* EXISTS --- OPEN AS AN OLD FILE",
                          " FILE *SAVE*  EXISTS --- OPEN AS AN OLD FILE",
                          " FILE *LINEQ* EXISTS --- OPEN AS AN OLD FILE",
                          " FILE *TABLE* EXISTS --- OPEN AS AN OLD FILE"})
    EXPECT_NE(find_line(r.lines, msg), std::string::npos) << msg;
  // The list is the same as after a single run: entries of the earlier run are replaced, not added
  // to.
  EXPECT_EQ(summary_units(r.lines),
            (std::vector<std::string>{"IO", "CPUSEC", "VESKAR", "INPUT", "FLOP"}));
  // The summary is printed from VERS, so a leftover record would turn up in the report.
  EXPECT_EQ(find_line(r.lines, "STALE ENTRY"), std::string::npos);
}

TEST(RunSequence, UserDfacIsKeptAndEchoed) {
  ScratchDir dir("dfac");
  // The values are read by column, so the blanks in these records matter. DFAC is the 1.0e-7 on
  // the third record after PARAM.
  const std::string deck =
      "USER DFAC\n"
      "PARAM\n"
      " 8 1  20 100   1000000000000000000000000\n"
      "       0.0    1.0e+5    1.0e+3    1.0e+4                9.81       4.0       1.0\n"
      "     1.e-5       1.0                                  1.0e-7\n"
      "            1.0e+05                 0.0                 0.0                20.0\n"
      "ENDFI\n";
  auto r = run_deck(dir, deck);
  ASSERT_EQ(r.status, 0) << r.report;
  // The report writes the mantissa below one, so 1.0e-7 comes out as 0.1000E-06.
  EXPECT_NE(find_line(r.lines, "USER-SPECIFIED VALUE DFAC = 0.1000E-06 WILL BE USED"),
            std::string::npos);
}

TEST(RunSequence, EndOfInputBeforeEndIsAnInputError) {
  ScratchDir dir("eof");
  // The deck breaks off after the first record of PARAM, while the block still expects more.
  auto r = run_deck(dir, "A TITLE\nPARAM\n 8  1\n");
  EXPECT_EQ(r.status, 2);
  // The line named is the last one that could be read: title, PARAM and one record make three.
  EXPECT_NE(r.report.find(" INPUT ERROR IN FILE *INPUT*, LINE 3"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("IN BLOCK *PARAM*"), std::string::npos) << r.report;
  // The files opened are closed intact: VERS holds the entries written so far.
  EXPECT_NE(dir.file("VERS").find("MAIN PROGRAM"), std::string::npos);
}

TEST(RunSequence, UnreadableFieldNamesLineColumnsAndText) {
  ScratchDir dir("bad");
  // The third line holds two fields of five columns: "    3" can be read as a number, "   x4"
  // cannot.
  auto r = run_deck(dir, "A TITLE\nMULTI\n    3   x4\nENDFI\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.report.find("LINE 3"), std::string::npos) << r.report;
  // The columns are those of the whole field, not of the letter in it, and the text is quoted with
  // its leading blanks.
  EXPECT_NE(r.report.find("COLUMNS 6-10"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("   x4"), std::string::npos) << r.report;
}

}  // namespace
