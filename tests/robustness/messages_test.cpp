// Bad input ends a run with a non-zero status and a message that names the
// file, the line, the columns and the text found there, and what was expected:
// one case for each reader (deck blocks, mesh maker, MESH, GENER, INCON, a
// wellbore table) and for the kinds of fault (a field no number can be read
// from, an end of file, a value out of range, a count beyond any capacity).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/capacity.hpp"
#include "support/run_deck.hpp"

namespace {

using vktest::RunResult;
using vktest::ScratchDir;
using vktest::slurp;

// The status 3 cases expect this line after a blank one, below the message; the status 2 cases do
// not list it.
const std::string kSkip = " ----------------- SKIP FLOW SIMULATION -----------------";

std::string quickstart() { return slurp(VESKAR_SOURCE_DIR "/examples/quickstart/deck"); }

// The quick-start deck with one text replaced.
std::string edited(const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced. Replacements in a fixed-column record keep its length,
  // as " 8.640E+05" and " 8.64OE+05" both fill ten columns; otherwise the columns named in the
  // message would move.
  std::string d = quickstart();
  const auto at = d.find(from);
  // A text that is gone from the example deck fails the test here but does not end it: the deck
  // comes back unchanged and the remaining cases still run.
  if (at == std::string::npos)
    ADD_FAILURE() << "not in the deck: " << from;
  else
    d.replace(at, from.size(), to);
  return d;
}

// The quick-start deck without the blocks that start with the keys (each up
// to its closing blank record): the mesh or the sources then come from the
// files of the case.
std::string without(const std::vector<std::string>& keys) {
  std::string out;
  bool skip = false;
  for (const auto& l : vktest::lines_of(quickstart())) {
    // Once a key has matched, skip stays true for the records after it, whatever they start with.
    // A key matches only at the start of a record, and one that matches nothing leaves the deck
    // whole.
    for (const auto& k : keys) skip = skip || l.rfind(k, 0) == 0;
    if (!skip) out += l + "\n";
    // Tested after the output line, so the blank record that closes a block is dropped with it and
    // the next block starts right after the previous one. The record has to be empty; one made of
    // spaces would not end the skipping.
    if (skip && l.empty()) skip = false;
  }
  return out;
}

// One run and what it must leave. The status goes with the stage that finds the fault, not with
// the file: a bad MESH gives 2 when the mesh maker reads it and 3 when it is read for the
// simulation.
struct Case {
  std::string name;
  std::string deck;
  std::vector<std::pair<std::string, std::string>> files;
  int status;
  // Compared as whole, consecutive lines, so a blank line between two messages needs its own ""
  // entry.
  std::vector<std::string> says;  // lines of the report, in this order
};

std::vector<Case> cases() {
  // Columns 6-10 hold the 19 additional elements and 21-30 the real that the case below spoils.
  // The text must match the example's record exactly to be found.
  const std::string eleme_rec = "A1  1   19    1SAND  1.000E-01";
  std::string many = "MANY ELEMENTS\nELEME\n";
  for (int i = 0; i < 20; ++i) many += "A1  199999    0\n";
  // The scale case uses 1.00E+200, which is readable as a number but has the cube 1E+600, far past
  // the largest double of about 1.8E+308. A factor of 1.E+100 still has a cube of 1.E+300.
  return {
      {"letter in a real of PARAM",
       edited(" 0.000E+00 8.640E+05", " 0.000E+00 8.64OE+05"),
       {},
       2,
       {" INPUT ERROR IN FILE *INPUT*, LINE 19, COLUMNS 11-20: \" 8.64OE+05\" --- A REAL NUMBER "
        "(E10.4)",
        " !!!!!!!!!! STOP EXECUTION !!!!!!!!!!"}},
      {"two points in a real of ELEME",
       edited(eleme_rec, "A1  1   19    1SAND  1.0.0E-01"),
       {},
       2,
       {" INPUT ERROR IN FILE *INPUT*, LINE 23, COLUMNS 21-30: \" 1.0.0E-01\" --- A REAL NUMBER "
        "(E10.4)"}},
      {"deck ending inside PARAM",
       quickstart().substr(0, quickstart().find(" 1.000E-05")),
       {},
       2,
       {" INPUT ERROR IN FILE *INPUT*, LINE 19 --- END OF INPUT IN BLOCK *PARAM* BEFORE KEYWORD "
        "*ENDCY* OR *ENDFI*"}},
      {"empty deck",
       "",
       {},
       2,
       {" INPUT ERROR IN FILE *INPUT*, LINE 0 --- EMPTY INPUT: NO PROBLEM TITLE"}},
      {"length scale whose cube overflows",
       edited(" 4.000E+00 1.000E+00", " 4.000E+00 1.00E+200"),
       {},
       2,
       {" INPUT ERROR IN FILE *INPUT*, LINE 19, COLUMNS 71-80: \"0.1000+201\" --- BLOCK *PARAM*: "
        "SCALE = 0.1000+201 HAS A CUBE BEYOND THE RANGE OF REAL NUMBERS; EXPECTED A LENGTH SCALE "
        "FACTOR BETWEEN 1.E-100 AND 1.E+100"}},
      {"MULTI out of range",
       "T\nMULTI\n    5    4    3    6\nENDFI\n",
       {},
       2,
       {" INPUT ERROR IN FILE *INPUT*, LINE 3, COLUMNS 1-5: \"5\" --- BLOCK *MULTI*: NK = 5 IS OUT "
        "OF RANGE 1 TO 3"}},
      {"element sequences beyond any capacity",
       many,
       {},
       2,
       {" INPUT ERROR IN FILE *INPUT*, LINE 4, COLUMNS 6-10: \"99999\" --- BLOCK \"ELEME\" WOULD "
        "HOLD MORE THAN 120000 ELEMENTS (10 TIMES THE CAPACITY OF 12000); EXPECTED A SMALLER "
        "NUMBER "
        "OF ADDITIONAL ELEMENTS"}},
      {"mesh maker label",
       "T\nMESHM\nXYZ\n0.\nNX      3       1.\nNY\n\nENDFI\n",
       {},
       2,
       {" A CARTESIAN MESH NEEDS AT LEAST ONE INCREMENT IN EACH DIRECTION; HAVE READ NX =     3, "
        "NY "
        "=     0, NZ =     0  ---  STOP EXECUTION",
        "",
        " INPUT ERROR IN FILE *INPUT*, LINE 7 --- THE MESH MAKER CANNOT GO ON FROM THIS RECORD"}},
      {"primary mesh of the continua without domain numbers",
       "T\nMESHM\nMINC\nPART ONE-D\n  2  0OUT 1.000E+01\n\nENDFI\n",
       {{"MESH", "ELEME\nA1  1          SAND 0.1000E+00\n     \nCONNE\n     \n"}},
       2,
       {" INPUT ERROR IN FILE *MESH*, LINE 2, COLUMNS 16-20: \"SAND \" --- A DOMAIN NUMBER: THE "
        "MULTIPLE-CONTINUA GENERATOR NEEDS THE DOMAIN OF EVERY PRIMARY ELEMENT AS A NUMBER"}},
      {"MESH with a letter in a real",
       without({"ELEME", "CONNE"}),
       {{"MESH",
         "ELEME\nA1  1              10.1000E+000.0000E+000.0000E+00X.5000E-01\n     \nCONNE\n"
         "     \n"}},
       3,
       {" INPUT ERROR IN FILE *MESH*, LINE 2, COLUMNS 51-60: \"X.5000E-01\" --- A REAL NUMBER "
        "(E10.4)",
        "", kSkip}},
      {"GENER with letters in a rate",
       without({"GENER"}),
       {{"GENER", "GENER\nA1  1INJ 1                   1     WATE 0.5000E-03ABCDEFGHIJ\n     \n"}},
       3,
       {" INPUT ERROR IN FILE *GENER*, LINE 2, COLUMNS 51-60: \"ABCDEFGHIJ\" --- A REAL NUMBER "
        "(G10.4)",
        "", kSkip}},
      {"wellbore table with a letter",
       without({"GENER"}),
       {{"GENER",
         "GENER\nA1 20WEL 1                   1     FTAB1 1.000E-12            1.000E+00\n"
         "     \n"},
        {"FTAB1",
         "table\n    2    2\n 1.000E-03 1.000E+01\n 1.000E+05 1.000E+06\n 1.000E+05 "
         "2.0Q0E+05\n 1.500E+05 2.500E+05\n"}},
       3,
       {" INPUT ERROR IN FILE *FTAB1*, LINE 5, COLUMNS 11-20: \" 2.0Q0E+05\" --- A REAL NUMBER "
        "(E10.4)",
        "", kSkip}},
      {"INCON with a letter in a primary variable",
       quickstart(),
       {{"INCON",
         "INCON\nA1  1           0.35000000E+00\n 0.1008496519145E+06 0.500000000x428E+02 "
         "0.5822436627788E-10 0.5837447100956E+02\n"}},
       3,
       {" INPUT ERROR IN FILE *INCON*, LINE 3, COLUMNS 21-40: \" 0.500000000x428E+02\" --- A REAL "
        "NUMBER (E20.13)",
        "", kSkip}},
      {"INCON short of the elements without START",
       edited("START\n", ""),
       {{"INCON",
         "INCON\nA1  1           0.35000000E+00\n 0.1008496519145E+06 0.5000000004428E+02 "
         "0.5822436627788E-10 0.5837447100956E+02\n"}},
       3,
       {" INPUT ERROR IN FILE *INCON*, LINE 4 --- END OF FILE AFTER 1 ENTRIES; EXPECTED ONE ENTRY "
        "FOR EACH OF THE 21 ELEMENTS, THE NEXT FOR ELEMENT *A1  2*",
        " IMPROPER FORMAT ON FILE INCON --- IDENTIFIER \"INCON\"", "", kSkip}},
  };
}

TEST(Messages, BadInputNamesFileLineColumnsAndTextAndEndsWithItsStatus) {
  for (const Case& c : cases()) {
    // All cases share one test, so the trace is what tells which of them a failure belongs to.
    SCOPED_TRACE(c.name);
    // The message names the capacity of the build.
    if (c.name == "element sequences beyond any capacity" && !vktest::default_capacities())
      continue;
    ScratchDir dir("messages");
    // The files must be in place before the run starts, because the decks made by without() lack
    // the blocks these files supply.
    for (const auto& [name, text] : c.files) dir.put(name, text);
    const RunResult r = vktest::run_deck(dir, c.deck);
    // Not fatal, so a wrong status still lets the message be checked.
    EXPECT_EQ(r.status, c.status);
    // The expected lines, one after the other.
    bool found = false;
    // The sum on the left avoids a subtraction that would wrap around when the report has fewer
    // lines than expected. Such a report skips the loop and leaves found false.
    for (std::size_t i = 0; i + c.says.size() <= r.lines.size() && !found; ++i) {
      found = true;
      // With three expected lines, a match at i needs the message at i, the blank at i + 1 and the
      // skip line at i + 2; the first difference clears found and the search moves to the next i.
      for (std::size_t k = 0; found && k < c.says.size(); ++k) found = r.lines[i + k] == c.says[k];
    }
    // On a failure the last 3000 characters of the report are shown, or all of a shorter one.
    EXPECT_TRUE(found) << "expected\n"
                       << c.says[0] << "\nin\n"
                       << r.report.substr(r.report.size() > 3000 ? r.report.size() - 3000 : 0);
  }
}

}  // namespace
