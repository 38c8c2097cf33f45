// The file reader: mesh (active and inactive elements, domains, scaling,
// unknown connections, completion with index records and the second load),
// sinks and sources (types, time tables, wellbore tables, completion), the
// time-series names, initial conditions with START on and off, restart
// records and hysteresis records, and the conditions that skip the flow
// simulation. Expected report lines were written by gfortran with the same
// formats.
#include "input/rfile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/format.hpp"
#include "common/seqfile.hpp"
#include "input/deck_blocks.hpp"
#include "input/input.hpp"
#include "state/state.hpp"
#include "support/capacity.hpp"
#include "support/run_deck.hpp"

namespace {

using Lines = std::vector<std::string>;
using vk::i64;

// The line that closes the report of a rejected input. The tests look for it directly after the
// message and a blank line.
const std::string kSkip = " ----------------- SKIP FLOW SIMULATION -----------------";

// Pads on the left for numeric fields: rj("0.5", 10) is seven blanks and 0.5. Longer text is
// returned uncut and would push the fields after it out of their columns.
std::string rj(const std::string& t, std::size_t w) {
  return t.size() >= w ? t : std::string(w - t.size(), ' ') + t;
}
std::string lj(const std::string& t, std::size_t w) {
  return t.size() >= w ? t : t + std::string(w - t.size(), ' ');
}

// An element record of the mesh file: name, domain (columns 16-20), volume
// and the further reals.
std::string elem(const std::string& name, const std::string& dom, const std::string& vol,
                 std::initializer_list<const char*> more = {}) {
  // The widths 5 + 10 + 5 put the volume in columns 21-30. The further reals follow in tens from
  // column 31: the heat exchange area AHT, the modifier PMX and the three coordinates.
  std::string r = lj(name, 5) + std::string(10, ' ') + lj(dom, 5) + rj(vol, 10);
  for (const char* x : more) r += rj(x, 10);
  return r;
}
// A connection record: names, ISOT, DEL1, DEL2, AREA, BETA.
std::string conn(const std::string& a, const std::string& b, int isot,
                 std::initializer_list<const char*> v = {"0.5", "0.5", "1.0"}) {
  // The 15 blanks bring ISOT to columns 26-30, so DEL1 falls in 31-40 and DEL2 in 41-50, the
  // columns an expected error message below refers to.
  std::string r = lj(a, 5) + lj(b, 5) + std::string(15, ' ') + rj(std::to_string(isot), 5);
  for (const char* x : v) r += rj(x, 10);
  return r;
}
std::string join(const Lines& l) {
  std::string t;
  // A newline follows each line, the last included. An empty list gives an empty file, which the
  // tests use as a case of its own.
  for (const auto& x : l) t += x + "\n";
  return t;
}
// Takes its first list by value, so the shared constants kElements and kConnections are copied and
// stay unchanged from test to test.
Lines cat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Three elements A1  1..A1  3 in domain 1 and two connections between them.
const Lines kElements = {"ELEME", elem("A1  1", "SAND1", "1.0"), elem("A1  2", "SAND1", "2.0"),
                         elem("A1  3", "SHALE", "3.0"), "     "};
// Ends with a blank record and not with "+++", so RFILE has to find the element numbers by name
// and then completes the file.
const Lines kConnections = {"CONNE", conn("A1  1", "A1  2", 1), conn("A1  2", "A1  3", 3), ""};

// Runs RFILE on files in a scratch directory. The State and the report can be renewed by fresh()
// while the directory stays, so a test can load a second time what the first load wrote.
struct Rfile : ::testing::Test {
  vktest::ScratchDir dir{"rfile"};
  std::filesystem::path cwd = std::filesystem::current_path();
  std::unique_ptr<vk::State> s;
  std::FILE* out = nullptr;
  std::unique_ptr<vk::Report> report;
  std::unique_ptr<vk::StringSource> input;

  Rfile() {
    std::filesystem::current_path(dir.path);
    fresh();
  }
  // Lets go of the State while its report still exists, and leaves the scratch directory before
  // the member that owns it is destroyed.
  ~Rfile() override {
    s.reset();
    std::filesystem::current_path(cwd);
    std::fclose(out);
  }
  // A new run: fresh records and report, two domains, START on.
  void fresh() {
    // Assigning the new State destroys the old one at this point, before its report is replaced
    // and the stream under that report is closed.
    s = std::make_unique<vk::State>();
    // The stream is null on the call from the constructor, where there is nothing to close yet.
    if (out) std::fclose(out);
    out = std::tmpfile();
    report = std::make_unique<vk::Report>(out);
    s->report = report.get();
    s->rp.SCALE = 1.0;
    s->sz.NM = 2;
    s->dom.MAT[1] = "SAND1";
    s->dom.POR[1] = 0.35;
    s->dom.MAT[2] = "SHALE";
    s->dom.POR[2] = 0.1;
    // The leading 0 is a filler for counting from 1. The four defaults are 1.0e5, 0, 0 and 20, the
    // last being the temperature in slot 4.
    s->rp.DEP = {0, 1.0e5, 0.0, 0.0, 20.0};
    s->rp.START = true;
  }
  void put(const std::string& name, const Lines& l) { dir.put(name, join(l)); }
  Lines file(const std::string& name) { return vktest::lines_of(dir.file(name)); }
  // Closes the three files after the load so that a test can compare what is on disk. MINC is left
  // out, and the one test that reads it opens and closes it itself.
  void rfile() {
    s->files.MESH.open("MESH");
    s->files.GENER.open("GENER");
    s->files.INCON.open("INCON");
    vk::RFILE(*s);
    s->files.MESH.close();
    s->files.GENER.close();
    s->files.INCON.close();
  }
  Lines printed() { return vktest::lines_of(vktest::whole_file(out)); }
  bool has(const std::string& line) {
    for (const auto& l : printed())
      if (l == line) return true;
    return false;
  }
  // The report contains these lines one after the other.
  bool has_block(const Lines& want) {
    const Lines p = printed();
    // Adding on the left keeps the unsigned sizes from wrapping when the block is longer than the
    // report; the loop then does not run and the result is false.
    for (std::size_t i = 0; i + want.size() <= p.size(); ++i)
      if (std::equal(want.begin(), want.end(), p.begin() + static_cast<long>(i))) return true;
    return false;
  }
  // Asks for both signs of a rejected input, the flag that stops the simulation and the line in
  // the report, so that one without the other fails.
  bool skipped() { return s->fl.NOSIM == 1 && has(kSkip); }
  // The values of an element lie next to each other in one array, NKP1 per element. With NKP1 = 4,
  // value 3 of element 2 is X(1 * 4 + 3) = X(7).
  double X(i64 n, i64 k) { return s->X((n - 1) * s->sz.NKP1 + k); }
};

// ------------------------------------------------------------------ mesh

TEST_F(Rfile, ActiveAndInactiveElementsDomainsAndScale) {
  s->rp.MOP[7] = 1;
  // The factor 2 makes the powers of the scale tell apart: lengths change by 2, areas by 4 and
  // volumes by 8.
  s->rp.SCALE = 2.0;
  // The domain field takes a name, a right-justified number or blanks. The first zero volume
  // starts the inactive part of the mesh, so the order of these records matters.
  put("MESH", cat({"ELEME", elem("A1  1", "SAND1", "1.0", {"0.5", "1.5", "1.", "2.", "3."}),
                   elem("A1  2", "    2", "1.0"), elem("A1  3", "    2", "1.0"),
                   elem("A1  4", "", "1.0"),       // no domain: domain 1
                   elem("A1  X", "XXXXX", "1.0"),  // unknown material: dropped
                   elem("A1  5", "SHALE", "0.0"),  // the first inactive element
                   elem("A1  6", "SAND1", "1.0"), elem("A1  7", "SAND1", "1.0"),
                   elem("A1  8", "SAND1", "-1.0"),  // all from the first are inactive
                   "     "},
                  {"CONNE", conn("A1  1", "A1  2", 2, {"1.0", "0.25", "3.0"}), ""}));
  rfile();
  EXPECT_EQ(s->fl.NOSIM, 0);
  // Nine records are read and the one with the unknown material leaves no gap, so A1  5 becomes
  // element 5. Its zero volume ends the active part at 4, although A1  6 and A1  7 have positive
  // volumes.
  EXPECT_EQ(s->sz.NEL, 8);
  EXPECT_EQ(s->sz.NELA, 4);
  const i64 imat[] = {1, 2, 2, 1, 2, 1, 1, 1};
  for (i64 n = 1; n <= 8; ++n) EXPECT_EQ(s->el.IMAT(n), imat[n - 1]) << n;
  EXPECT_EQ(s->el.ELEM(5), vk::Name5("A1  5"));
  // 1.0 * 2 * 2 * 2 = 8.
  EXPECT_DOUBLE_EQ(s->el.VOL(1), 8.0);  // volumes scale with SCALE**3
  EXPECT_DOUBLE_EQ(s->el.AHT(1), 2.0);  // areas with SCALE**2
  EXPECT_DOUBLE_EQ(s->el.PMX(1), 1.5);
  EXPECT_DOUBLE_EQ(s->el.XC(1), 1.0);  // coordinates are not scaled
  EXPECT_DOUBLE_EQ(s->el.ZC(1), 3.0);
  // The distances 1.0 and 0.25 double to 2.0 and 0.5, and the area becomes 3.0 * 4 = 12.
  EXPECT_DOUBLE_EQ(s->cn.DEL1(1), 2.0);
  EXPECT_DOUBLE_EQ(s->cn.DEL2(1), 0.5);
  EXPECT_DOUBLE_EQ(s->cn.AREA(1), 12.0);
  EXPECT_TRUE(
      has(" WWWWW WARNING WWWWW: ELEMENT *A1  4* HAS NO DOMAIN ASSIGNMENT; ASSIGN TO "
          "DOMAIN # 1, *SAND1*"));
  EXPECT_TRUE(
      has(" REFERENCE TO UNKNOWN MATERIAL XXXXX AT ELEMENT *A1  X* --- WILL IGNORE ELEMENT"));
}

TEST_F(Rfile, UnknownMaterialIsDroppedSilentlyWithoutMop7AndFirstElementInactive) {
  // The first element has volume zero, so the inactive part starts at once and NELA is 0, even
  // though a positive volume follows.
  put("MESH", cat({"ELEME", elem("A1  1", "SAND1", "0.0"), elem("A1  X", "XXXXX", "1.0"),
                   elem("A1  2", "SAND1", "1.0"), "     "},
                  {"CONNE", ""}));
  rfile();
  EXPECT_EQ(s->sz.NEL, 2);
  EXPECT_EQ(s->sz.NELA, 0);
  // The element is dropped just as with MOP(7) = 1; the setting decides about the message alone.
  for (const auto& l : printed()) EXPECT_EQ(l.find("UNKNOWN MATERIAL"), std::string::npos);
}

TEST_F(Rfile, UnknownConnectionsAreRemovedAndTheCompletedFileLoadsWithoutSearch) {
  s->rp.MOP[7] = 1;
  // The second connection has an unknown first name and the fourth an unknown second name. The
  // area 7.0 marks the third, so that it can be recognised after it has moved up.
  put("MESH", cat(kElements, {"CONNE", conn("A1  1", "A1  2", 1), conn("ZZ  1", "A1  2", 2),
                              conn("A1  2", "A1  3", 3, {"0.5", "0.5", "7.0"}),
                              conn("A1  3", "ZZ  2", 1), ""}));
  rfile();
  // The directions are counted over the four connections read, the ignored ones included: ISOT is
  // 1, 2, 3, 1, which gives 2, 1 and 1.
  const Lines directions = {
      "*        THE NUMBERS OF CONNECTIONS IN THE X-, Y- AND Z-DIRECTIONS ARE     2,     1 AND "
      "    1 RESPECTIVELY                       *",
      "*" + std::string(128, ' ') + "*", std::string(130, '*'), "", ""};
  const Lines summary = {
      " OF      4 CONNECTIONS READ FROM FILE *MESH*, NDUM =      2 CONNECTIONS MAKE REFERENCE TO "
      "UNKNOWN ELEMENTS AND WILL BE IGNORED",
      " INITIALIZE A TOTAL OF NCON =      2 CONNECTIONS TO THE DATA ARRAYS", ""};
  EXPECT_TRUE(has_block(directions));
  EXPECT_TRUE(has_block(summary));
  EXPECT_TRUE(
      has(" REFERENCE TO UNKNOWN ELEMENT ZZ  1 AT CONNECTION       2 --- WILL IGNORE CONNECTION"));
  EXPECT_TRUE(
      has(" REFERENCE TO UNKNOWN ELEMENT ZZ  2 AT CONNECTION       4 --- WILL IGNORE CONNECTION"));

  // Used after both loads, which must give the same arrays. The connections kept are closed up, so
  // the third one read is stored as number 2 with ISOT 3 and area 7.0.
  auto check = [&] {
    ASSERT_EQ(s->sz.NCON, 2);
    EXPECT_EQ(s->cn.IEL1(1), 1);
    EXPECT_EQ(s->cn.IEL2(1), 2);
    EXPECT_EQ(s->cn.IEL1(2), 2);
    EXPECT_EQ(s->cn.IEL2(2), 3);
    EXPECT_EQ(s->cn.ISOT(2), 3);
    EXPECT_EQ(s->cn.ELEM2(2), vk::Name5("A1  3"));
    EXPECT_DOUBLE_EQ(s->cn.AREA(2), 7.0);
  };
  check();
  // The file now ends with "+++" and the element numbers (0: unknown; the
  // second name of a connection whose first is unknown is not looked up).
  const Lines mesh = file("MESH");
  // After the elements come CONNE, four connections, "+++" and one index record, seven lines. The
  // "+++" takes the place of the blank record that ended the connections.
  ASSERT_EQ(mesh.size(), kElements.size() + 7);
  EXPECT_EQ(mesh[mesh.size() - 2], "+++  ");
  // Two numbers per connection read: (1, 2), (0, 0), (2, 3) and (3, 0). Ignored connections keep
  // their pair, since the next load counts pairs against the connection records.
  EXPECT_EQ(mesh.back(), "    1    2    0    0    2    3    3    0");

  // Renews the State and the report while MESH stays as completed, so the second load finds the
  // "+++" records.
  fresh();
  rfile();
  check();
  EXPECT_EQ(s->fl.NOSIM, 0);
  EXPECT_TRUE(has_block(summary));
  // The count by direction belongs to the load that looks the names up. Its absence shows that the
  // element numbers came from the index records.
  for (const auto& l : printed()) EXPECT_EQ(l.find("DIRECTIONS ARE"), std::string::npos);
  EXPECT_EQ(file("MESH"), mesh);  // read, not rewritten
}

TEST_F(Rfile, AllKnownConnectionsAndMincFile) {
  put("MESH", {"ELEME", "     ", "CONNE", ""});  // not read
  put("MINC", cat(kElements, kConnections));
  // Sends the mesh input to MINC. The MESH file written above has no elements, so reading it by
  // mistake would give NEL = 0.
  s->fl.NMINC = 1;
  s->files.MINC.open("MINC");
  rfile();
  EXPECT_EQ(s->sz.NEL, 3);
  EXPECT_EQ(s->sz.NCON, 2);
  // The message names MESH although the connections came from MINC; the text is fixed and does not
  // follow the file.
  EXPECT_TRUE(
      has(" ALL NCON =      2 CONNECTIONS READ FROM FILE *MESH* REFERENCE KNOWN ELEMENTS, "
          "AND HAVE BEEN INITIALIZED TO THE DATA ARRAYS"));
  s->files.MINC.close();
  // The index record goes into the file that was read, while MESH stays as it was.
  EXPECT_EQ(file("MINC").back(), "    1    2    2    3");
  EXPECT_EQ(file("MESH"), (Lines{"ELEME", "     ", "CONNE", ""}));
}

TEST_F(Rfile, ElstFoftAndCoftTakeTheFirstMatch) {
  // A1  1 stands for elements 1 and 3, and connections 1 and 3 have the same two names, so the
  // expected numbers show which match is taken.
  put("MESH", cat({"ELEME", elem("A1  1", "SAND1", "1.0"), elem("A1  2", "SAND1", "1.0"),
                   elem("A1  1", "SAND1", "1.0"), "     "},
                  {"CONNE", conn("A1  1", "A1  2", 1), conn("A1  2", "A1  1", 1),
                   conn("A1  1", "A1  2", 1), ""}));
  s->rp.ELST = "A1  1";
  s->series.FOFT = {"A1  2", "QQ  1", "A1  1"};
  s->series.NFOFT = 3;
  // An entry is two five-character names run together, and their order counts: A1  2A1  1 is
  // connection 2, while the reverse finds connection 1 before connection 3.
  s->series.COFT = {"A1  2A1  1", "A1  1A1  2", "A1  1QQ  1"};
  s->series.NCOFT = 3;
  rfile();
  EXPECT_EQ(s->ts.NELST, 1);
  // The result keeps one number per name asked for, with 0 for the unknown one. NFOFTV counts the
  // entries that were found, here 2 of 3.
  EXPECT_EQ(s->series.IFOFT, (std::vector<i64>{2, 0, 1}));
  EXPECT_EQ(s->series.NFOFTV, 2);
  EXPECT_EQ(s->series.ICOFT, (std::vector<i64>{2, 1, 0}));
  EXPECT_EQ(s->series.NCOFTV, 2);
  EXPECT_TRUE(
      has(" HAVE ENCOUNTERED UNKNOWN ELEMENT *QQ  1* IN DATA BLOCK \"FOFT\" - WILL IGNORE "
          "UNKNOWN ELEMENT"));
  EXPECT_TRUE(
      has(" HAVE ENCOUNTERED UNKNOWN CONNECTION (A1  1)-(QQ  1) IN DATA BLOCK \"COFT\" - "
          "WILL IGNORE UNKNOWN CONNECTION"));
}

// Malformed or truncated files name the file, line and columns and skip the
// flow simulation; the mesh file is not completed then.
TEST_F(Rfile, BadMeshFilesSkipTheFlowSimulation) {
  struct Case {
    const char* what;
    Lines mesh;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"letters in a real field",
       cat(kElements, {"CONNE", conn("A1  1", "A1  2", 1, {"0.5", "abc"}), ""}),
       " INPUT ERROR IN FILE *MESH*, LINE 7, COLUMNS 41-50: \"       abc\" --- A REAL NUMBER "
       "(E10.4)"},
      {"domain number beyond the domains of ROCKS",
       {"ELEME", elem("A1  1", "SAND1", "1.0"), elem("A1  2", "    3", "1.0"), "     "},
       " INPUT ERROR IN FILE *MESH*, LINE 3, COLUMNS 19-20: \" 3\" --- ELEMENT *A1  2* IS IN "
       "DOMAIN NUMBER 3; EXPECTED ONE OF THE 2 DOMAINS OF BLOCK *ROCKS* (1 .. 2, 0 OR BLANK FOR "
       "DOMAIN 1)"},
      {"element number beyond NEL",
       cat(kElements, {"CONNE", conn("A1  1", "A1  2", 1), "+++  ", "    1    4"}),
       " INPUT ERROR IN FILE *MESH*, LINE 9, COLUMNS 6-10: \"    4\" --- ELEMENT NUMBER OUTSIDE "
       "THE RANGE 0 .. 3 IN THE INDEX RECORD \"    1    4\""},
      {"missing index records", cat(kElements, {"CONNE", conn("A1  1", "A1  2", 1), "+++  "}),
       " INPUT ERROR IN FILE *MESH*, LINE 8 --- END OF FILE INSIDE THE INDEX RECORDS AFTER "
       "\"+++\"; EXPECTED 2 ELEMENT NUMBERS OF THE CONNECTIONS"},
      {"no end of the connections", cat(kElements, {"CONNE", conn("A1  1", "A1  2", 1)}),
       " INPUT ERROR IN FILE *MESH*, LINE 7 --- END OF FILE INSIDE THE CONNECTION SECTION; "
       "EXPECTED A BLANK RECORD OR \"+++\" AFTER THE LAST CONNECTION"},
      {"no end of the elements",
       {"ELEME", elem("A1  1", "SAND1", "1.0")},
       " INPUT ERROR IN FILE *MESH*, LINE 2 --- END OF FILE INSIDE THE ELEMENT SECTION; EXPECTED "
       "A BLANK RECORD AFTER THE LAST ELEMENT"},
      {"empty file",
       {},
       " INPUT ERROR IN FILE *MESH*, LINE 0 --- THE FILE IS EMPTY; EXPECTED THE HEADER RECORD "
       "\"ELEME\" AND THE ELEMENTS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new State and report, as NOSIM and the messages of the case before
    // would otherwise satisfy the checks.
    fresh();
    put("MESH", c.mesh);
    rfile();
    EXPECT_TRUE(skipped());
    EXPECT_TRUE(has_block({c.message, "", kSkip}));
    EXPECT_EQ(file("MESH"), c.mesh);
  }
}

TEST_F(Rfile, CapacitiesSkipTheFlowSimulation) {
  // The expected messages contain the default limits as numbers, so they do not hold in a build
  // with other capacities.
  if (!vktest::default_capacities()) GTEST_SKIP() << vktest::kDefaultCapacitiesOnly;
  Lines many = {"ELEME"};
  // One element more than fits. The number is cut to four digits to stay within the five-character
  // name, so names repeat, but the limit on the count is reported all the same.
  for (i64 n = 1; n <= vk::kMNEL + 1; ++n)
    many.push_back(elem("E" + std::to_string(n % 10000), "SAND1", "1."));
  many.push_back("     ");
  put("MESH", many);
  rfile();
  EXPECT_TRUE(skipped());
  EXPECT_TRUE(
      has_block({" NUMBER OF ELEMENTS SPECIFIED IN DATA BLOCK \"ELEME\" EXCEEDS ALLOWABLE "
                 "MAXIMUM OF   12000",
                 " INCREASE PARAMETER *MNEL* IN MAIN PROGRAM, AND RECOMPILE", "", kSkip}));

  fresh();
  Lines conns = cat(kElements, {"CONNE"});
  // The same connection is repeated; for this check the number of records matters and not what
  // they connect.
  for (i64 k = 1; k <= vk::kMNCON + 1; ++k) conns.push_back(conn("A1  1", "A1  2", 1));
  conns.push_back("");
  put("MESH", conns);
  rfile();
  EXPECT_TRUE(skipped());
  EXPECT_TRUE(
      has_block({"NUMBER OF CONNECTIONS SPECIFIED IN DATA BLOCK \"CONNE\" EXCEEDS "
                 "ALLOWABLE MAXIMUM OF   25000",
                 " INCREASE PARAMETER *MNCON* IN MAIN PROGRAM, AND RECOMPILE", "", kSkip}));

  fresh();
  // A good mesh has to come first, or the run would be rejected before the sources are reached.
  put("MESH", cat(kElements, kConnections));
  Lines gener = {"GENER"};
  // The ten characters of the two names and the field of 20 put the table length in columns 26-30,
  // and five blanks put the type at column 36. A length of 1 means a constant rate, so no table
  // follows.
  for (i64 j = 1; j <= vk::kMNOGN + 1; ++j)
    gener.push_back("A1  1SRC 1" + rj("1", 20) + "     MASS");
  gener.push_back("");
  put("GENER", gener);
  rfile();
  EXPECT_TRUE(skipped());
  EXPECT_TRUE(
      has_block({" NUMBER OF SINKS/SOURCES SPECIFIED IN DATA BLOCK \"GENER\" EXCEEDS "
                 "ALLOWABLE MAXIMUM OF    300",
                 " INCREASE PARAMETER *MNOGN* IN MAIN PROGRAM, AND RECOMPILE", "", kSkip}));

  fresh();
  gener = {"GENER"};
  // 250 records of four values make 1000 numbers, the length of one table.
  const Lines table(250, rj("1.0", 14) + rj("2.0", 14) + rj("3.0", 14) + rj("4.0", 14));
  // MASS without a final E has a table of times and one of rates, hence the table appended twice.
  // Two sources fill the 2000 entries exactly and the third goes over.
  for (int j = 1; j <= 3; ++j) {  // 3 x 1000 entries > 2000
    gener.push_back("A1  1SRC 1" + rj("1000", 20) + "     MASS");
    gener = cat(cat(gener, table), table);
  }
  gener.push_back("");
  put("GENER", gener);
  rfile();
  EXPECT_TRUE(skipped());
  EXPECT_TRUE(
      has_block({" NUMBER OF TABULAR GENERATION DATA SPECIFIED IN DATA BLOCK \"GENER\" "
                 "EXCEEDS ALLOWABLE MAXIMUM OF    2000",
                 " INCREASE PARAMETER *MGTAB* IN MAIN PROGRAM, AND RECOMPILE", "", kSkip}));
  // The two sources whose tables fitted are counted; the one that exceeded the limit is not.
  EXPECT_EQ(s->sz.NOGN, 2);
}

// ------------------------------------------------------ sinks and sources

// A source record: element, source, table entries, type field, values.
std::string source(const std::string& el, const std::string& so, int ltab, const std::string& type,
                   std::initializer_list<const char*> v = {}) {
  // Puts the table length in columns 26-30 and the type in 36-40, with the values in tens from
  // column 41. The fifth character of the type decides whether a table of enthalpies follows.
  std::string r = lj(el, 5) + lj(so, 5) + std::string(15, ' ') + rj(std::to_string(ltab), 5) +
                  std::string(5, ' ') + lj(type, 5);
  for (const char* x : v) r += rj(x, 10);
  return r;
}
// One record of a time table, in fields of 14 columns. Four values fill a record, so a table of
// five entries takes a second one.
std::string row14(std::initializer_list<const char*> v) {
  std::string r;
  for (const char* x : v) r += rj(x, 14);
  return r;
}

TEST_F(Rfile, SourceTypesTablesAndCompletion) {
  put("MESH", cat(kElements, kConnections));
  // Ten sources are given. The one of unknown type is dropped, but its six table records still
  // have to be read past, as the record after them would otherwise be taken for a table and a
  // table for a source.
  const Lines gener = {
      "GENER",
      source("A1  1", "HEA 1", 1, "HEAT", {"1.0E3"}),
      source("A1  2", "WAT 1", 0, "WATR", {"-0.5"}),
      source("A1  3", "COM 9", 1, "COM9"),
      source("A1  3", "COM12", 1, "CO12"),
      source("A1  1", "DEL 1", 3, "DELV", {"1.0E-12", "1.0E5", "10.0"}),
      source("A1  1", "VOL 1", 1, "VOL.", {"2.5"}),
      source("A1  2", "BAD 1", 5, "BOGUE"),  // unknown, with three tables of 5 to pass over
      row14({"0.", "1.", "2.", "3."}),
      row14({"4."}),
      row14({"0.", "1.", "2.", "3."}),
      row14({"4."}),
      row14({"0.", "1.", "2.", "3."}),
      row14({"4."}),
      source("A1  2", "TAB 1", -3, "MASSE"),
      row14({"0.0", "100.0", "1000.0"}),
      row14({"1.0", "2.0", "3.0"}),
      row14({"1.0E5", "2.0E5", "3.0E5"}),
      source("A1  3", "TAB 2", 2, "COM1"),
      row14({"0.0", "50.0"}),
      row14({"-1.0", "-2.0"}),
      source("ZZ  9", "NOWH1", 1, "MASS"),
      "     "};
  put("GENER", gener);
  s->series.GOFT = {"A1  2", "ZZ  9", "A1  9"};
  s->series.NGOFT = 3;
  rfile();
  ASSERT_EQ(s->fl.NOSIM, 0);
  const vk::Generation& g = s->gen;
  ASSERT_EQ(s->sz.NOGN, 9);
  const i64 ktyp[] = {4, 2, 9, 12, 5, 7, 1, 1, 1};  // NK = 3: HEAT 4, DELV 5, VOL. 7
  // The source at ZZ  9 is kept with element number 0 and still counts in NOGN, unlike the source
  // of unknown type, which gets no place in the arrays.
  const i64 gnel[] = {1, 2, 3, 3, 1, 1, 2, 3, 0};
  for (i64 j = 1; j <= 9; ++j) {
    EXPECT_EQ(g.GKTYP(j), ktyp[j - 1]) << j;
    EXPECT_EQ(g.GNEL(j), gnel[j - 1]) << j;
  }
  EXPECT_DOUBLE_EQ(g.GRATE(1), 1.0e3);
  EXPECT_DOUBLE_EQ(g.PI(5), 1.0e-12);
  EXPECT_DOUBLE_EQ(g.PWB(5), 1.0e5);
  EXPECT_DOUBLE_EQ(g.DELZ(5), 10.0);
  // For DELV the number in the table field is kept but no tables are read: the next record is a
  // source again, and the first table entry is still free for TAB 1.
  EXPECT_EQ(g.GLTAB(5), 3);
  EXPECT_DOUBLE_EQ(g.GVOL(6), 2.5);
  EXPECT_EQ(g.GSORC(7), vk::Name5("TAB 1"));
  EXPECT_EQ(g.GTYPE(7), vk::Name5("MASSE"));
  EXPECT_EQ(g.GLTAB(7), -3);
  // GTPOS is the number of entries before the table. TAB 1 has offset 0 and uses entries 1 to 3,
  // so TAB 2 has offset 3 and uses 4 and 5. The length -3 counts by its size, while the sign is
  // kept in GLTAB.
  EXPECT_EQ(g.GTPOS(7), 0);
  EXPECT_EQ(g.GTPOS(8), 3);
  const double times[] = {0.0, 100.0, 1000.0, 0.0, 50.0};
  const double rates[] = {1.0, 2.0, 3.0, -1.0, -2.0};
  for (i64 k = 1; k <= 5; ++k) {
    EXPECT_DOUBLE_EQ(g.GTTIME(k), times[k - 1]);
    EXPECT_DOUBLE_EQ(g.GTRATE(k), rates[k - 1]);
  }
  EXPECT_DOUBLE_EQ(g.GTENTH(3), 3.0e5);
  // COM1 has no E in the fifth place, so no enthalpies are read for it and its entries stay at
  // zero.
  EXPECT_DOUBLE_EQ(g.GTENTH(4), 0.0);
  EXPECT_TRUE(has(" IGNORE UNKNOWN GENERATION OPTION *BOGUE* AT ELEMENT *A1  2* SOURCE *BAD 1*"));
  EXPECT_TRUE(has(" REFERENCE TO UNKNOWN ELEMENT *ZZ  9* AT SOURCE #    9 --- WILL IGNORE SOURCE"));
  // GOFT: the first source of an element name in a known element.
  EXPECT_EQ(s->series.IGOFT, (std::vector<i64>{2, 0, 0}));
  // A1  2 has the sources 2 and 7 and the first is taken. ZZ  9 has a source but no element and A1
  // 9 has no source, so both get 0 and are not counted.
  EXPECT_EQ(s->series.NGOFTV, 1);
  EXPECT_TRUE(
      has(" ELEMENT *ZZ  9* IN DATA BLOCK \"GOFT\" DOES NOT HAVE A VALID \"GENER\" ITEM - "
          "IGNORE THIS AND PROCEED"));

  // Completed: the records as they were, then "+++" and the element numbers.
  Lines want(gener.begin(), gener.end() - 1);
  // Nine numbers stand for ten source records, as the dropped source has none. The next load has
  // to drop it again for numbers and sources to stay in step.
  want = cat(want, {"+++  ", "    1    2    3    3    1    1    2    3    0"});
  EXPECT_EQ(file("GENER"), want);

  // The second load finds the completed file and takes the element numbers from it, so the message
  // about the unknown element must not come again.
  fresh();
  rfile();
  EXPECT_EQ(s->sz.NOGN, 9);
  for (i64 j = 1; j <= 9; ++j) EXPECT_EQ(s->gen.GNEL(j), gnel[j - 1]) << j;
  for (const auto& l : printed()) EXPECT_EQ(l.find("AT SOURCE #"), std::string::npos);
  EXPECT_EQ(file("GENER"), want);
}

TEST_F(Rfile, HeaderOnlyAndEmptyGenerFiles) {
  put("MESH", cat(kElements, kConnections));
  put("GENER", {"GENER", "     "});
  // A negative count names no sources; it has to reach NGOFTV unchanged and not be replaced by a
  // count of matches.
  s->series.NGOFT = -1;
  rfile();
  EXPECT_EQ(s->sz.NOGN, 0);
  EXPECT_EQ(s->series.NGOFTV, -1);
  // Without sources there is nothing to index, so no "+++" is added to the file.
  EXPECT_EQ(file("GENER"), (Lines{"GENER", "     "}));

  fresh();
  // An empty GENER file means no sources and the run goes on, whereas an empty mesh file is an
  // input error.
  put("GENER", {});
  rfile();
  EXPECT_EQ(s->fl.NOSIM, 0);
  EXPECT_EQ(s->sz.NOGN, 0);
}

TEST_F(Rfile, WellboreTablesAreSharedBetweenSourcesNamingTheSameFile) {
  put("MESH", cat(kElements, kConnections));
  // The records are a title, the numbers of rates and enthalpies, the 2 rates, the 3 enthalpies,
  // and then one record of 3 pressures for each rate.
  put("F12", {"WELLBORE TABLE", "    2    3", rj("1.0", 10) + rj("2.0", 10),
              rj("1.0E5", 10) + rj("2.0E5", 10) + rj("3.0E5", 10),
              rj("1.1E6", 10) + rj("1.2E6", 10) + rj("1.3E6", 10),
              rj("2.1E6", 10) + rj("2.2E6", 10) + rj("2.3E6", 10)});
  // The type field names the table file. F12 is named twice and F99 does not exist, so the third
  // source is dropped like one of unknown type.
  put("GENER", {"GENER", source("A1  1", "WEL 1", 1, "F12", {"4.0E-12"}),
                source("A1  2", "WEL 2", 2, "F12", {"5.0E-12"}),  // its time table is read
                row14({"0.0", "10.0"}), row14({"1.0", "1.0"}), source("A1  3", "WEL 3", 1, "F99"),
                source("A1  3", "HEA 1", 1, "HEAT"), ""});
  rfile();
  ASSERT_EQ(s->fl.NOSIM, 0);
  const vk::Generation& g = s->gen;
  ASSERT_EQ(s->sz.NOGN, 3);
  // Both sources point to table 1, so the file is stored once however many sources name it. The
  // productivity index stays with the source.
  EXPECT_EQ(g.NWTAB, 1);
  EXPECT_EQ(g.GKTYP(1), 6);
  EXPECT_EQ(g.GKTYP(2), 6);
  EXPECT_EQ(g.WTAB(1), 1);
  EXPECT_EQ(g.WTAB(2), 1);
  EXPECT_DOUBLE_EQ(g.PI(1), 4.0e-12);
  EXPECT_DOUBLE_EQ(g.PI(2), 5.0e-12);
  // WEL 1 has length 1 and no time table, so the two entries of WEL 2 are the first in the arrays.
  EXPECT_DOUBLE_EQ(g.GTTIME(2), 10.0);
  // The source with the missing file leaves no gap, and the HEAT source moves up to place 3.
  EXPECT_EQ(g.GSORC(3), vk::Name5("HEA 1"));
  EXPECT_EQ(g.WPOS(1), 0);
  EXPECT_EQ(g.WNG(1), 2);
  EXPECT_EQ(g.WNH(1), 3);
  // One block holds the rates, the enthalpies and the pressures rate by rate: 2 + 3 + 2 * 3 = 11
  // numbers. WPOS is the offset of that block, 0 for the first table.
  const std::vector<double> wflo = {1.0,   2.0,   1e5,   2e5,   3e5,  1.1e6,
                                    1.2e6, 1.3e6, 2.1e6, 2.2e6, 2.3e6};
  EXPECT_EQ(g.WFLO.raw(), wflo);
  EXPECT_TRUE(
      has_block({" INVALID F-TYPE GENER ITEM;  FILE *F99  * IS NOT AVAILABLE",
                 " IGNORE UNKNOWN GENERATION OPTION *F99  * AT ELEMENT *A1  3* SOURCE *WEL 3*"}));
}

TEST_F(Rfile, BadTablesSkipTheFlowSimulation) {
  struct Case {
    const char* what;
    Lines table;  // the file F1
    Lines gener;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wellbore table ends early",
       {"T", "    2    2", rj("1.", 10) + rj("2.", 10), rj("1.", 10) + rj("2.", 10), rj("1.", 10)},
       {"GENER", source("A1  1", "WEL 1", 1, "F1"), ""},
       " INPUT ERROR IN FILE *F1*, LINE 5 --- END OF FILE INSIDE THE WELLBORE TABLE; EXPECTED THE "
       "PRESSURES OF EVERY RATE"},
      {"wellbore table of one rate",
       {"T", "    1    2"},
       {"GENER", source("A1  1", "WEL 1", 1, "F1"), ""},
       " INPUT ERROR IN FILE *F1*, LINE 2, COLUMNS 1-10: \"    1    2\" --- A WELLBORE TABLE "
       "NEEDS AT LEAST 2 RATES AND 2 ENTHALPIES"},
      {"wellbore rates that do not increase",
       {"T", "    2    2", rj("2.", 10) + rj("1.", 10), rj("1.", 10) + rj("2.", 10)},
       {"GENER", source("A1  1", "WEL 1", 1, "F1"), ""},
       " INPUT ERROR IN FILE *F1*, LINE 3 --- THE RATES OF A WELLBORE TABLE MUST INCREASE "
       "STRICTLY"},
      {"wellbore table far larger than its file",
       {"T", "9999999999", rj("1.", 10)},
       {"GENER", source("A1  1", "WEL 1", 1, "F1"), ""},
       " INPUT ERROR IN FILE *F1*, LINE 3 --- END OF FILE INSIDE THE WELLBORE TABLE; EXPECTED THE "
       "RATES"},
      {"generation table ends early",
       {},
       {"GENER", source("A1  1", "TAB 1", 3, "MASSE"), row14({"0.", "1.", "2."}),
        row14({"0.", "1.", "2."})},
       " INPUT ERROR IN FILE *GENER*, LINE 4 --- END OF FILE INSIDE THE GENERATION TABLE OF SOURCE "
       "*TAB 1*; EXPECTED 3 ENTHALPIES"},
      {"tables of an unknown type end early",
       {},
       {"GENER", source("A1  1", "TAB 1", 3, "XXXX"), row14({"0.", "1.", "2."})},
       " INPUT ERROR IN FILE *GENER*, LINE 3 --- END OF FILE INSIDE THE TABLES OF SOURCE *TAB 1*"},
      {"element number beyond NEL in the index records",
       {},
       {"GENER", source("A1  1", "SRC 1", 1, "MASS"), "+++  ", "    9"},
       " INPUT ERROR IN FILE *GENER*, LINE 4, COLUMNS 1-5: \"    9\" --- ELEMENT NUMBER OUTSIDE "
       "THE "
       "RANGE 0 .. 3 IN THE INDEX RECORD \"    9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    put("MESH", cat(kElements, kConnections));
    // Written for every case, and empty where the sources do not name it, so that no table is left
    // over from the case before.
    put("F1", c.table);
    put("GENER", c.gener);
    rfile();
    EXPECT_TRUE(skipped());
    EXPECT_TRUE(has_block({c.message, "", kSkip}));
    // A rejected file is left as it was, without "+++" or element numbers, so it can be corrected
    // and read again.
    EXPECT_EQ(file("GENER"), c.gener);
  }
}

// ------------------------------------------------------ initial conditions

// An initial-condition entry: name, porosity, four primary variables.
Lines entry(const std::string& name, const std::string& por, std::initializer_list<const char*> x,
            const std::string& index = "") {
  // The porosity lies in columns 16-30 and the optional phase index directly after it. The
  // variables form a second record in fields of 20 columns.
  std::string r = lj(name, 5) + std::string(10, ' ') + rj(por, 15) + index;
  std::string v;
  for (const char* y : x) v += rj(y, 20);
  return {r, v};
}

TEST_F(Rfile, StartOffTakesEntriesInElementOrderWhateverTheirNames) {
  put("MESH", cat(kElements, kConnections));
  // With START off an entry belongs to the element at the same place in the mesh, so the names X
  // 1 to X   3 are not looked up.
  s->rp.START = false;
  // No blank record after the last entry: the end of the file ends the data.
  put("INCON", cat(cat(cat({"INCON"}, entry("X   1", "0.2", {"1.0E5", "1.", "2.", "10."})),
                       entry("X   2", "0.0", {"2.0E5", "3.", "4.", "20."})),
                   entry("X   3", "", {"3.0E5", "5.", "6.", "30."})));
  rfile();
  ASSERT_EQ(s->fl.NOSIM, 0);
  EXPECT_DOUBLE_EQ(s->el.PHI(1), 0.2);
  EXPECT_DOUBLE_EQ(s->el.PHI(2), 0.35);  // 0: the domain's porosity
  // A blank porosity counts as zero too, and element 3 lies in SHALE, whose porosity is 0.1.
  EXPECT_DOUBLE_EQ(s->el.PHI(3), 0.1);
  EXPECT_DOUBLE_EQ(X(2, 1), 2.0e5);
  EXPECT_DOUBLE_EQ(X(3, 4), 30.0);
  EXPECT_EQ(s->ts.KCYC, 0);
}

TEST_F(Rfile, StartOffRejectsAWrongHeaderOrTooFewEntries) {
  struct Case {
    const char* what;
    Lines incon;
    std::string ident;
  };
  // The four faults give the same message, and only the identifier differs. It is the first five
  // characters of the file, blank if there are none, so a file that ends too early is reported
  // with the correct INCON.
  const std::vector<Case> cases = {
      {"wrong header", cat({"INCOM"}, entry("A1  1", "", {"1.", "2.", "3.", "4."})), "INCOM"},
      {"empty file", {}, "     "},
      {"too few entries", cat({"INCON"}, entry("A1  1", "", {"1.", "2.", "3.", "4."})), "INCON"},
      {"end inside the primary variables",
       {"INCON", entry("A1  1", "", {})[0], "", entry("A1  2", "", {})[0]},
       "INCON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    s->rp.START = false;
    put("MESH", cat(kElements, kConnections));
    put("INCON", c.incon);
    rfile();
    EXPECT_TRUE(skipped());
    EXPECT_TRUE(has_block(
        {" IMPROPER FORMAT ON FILE INCON --- IDENTIFIER \"" + c.ident + "\"", "", kSkip}));
  }
}

TEST_F(Rfile, StartOnTakesEntriesByNameAndDefaultsForTheRest) {
  put("MESH", cat(kElements, kConnections));
  // Slot 0 is a filler. Element 3 is the one element in SHALE, so it shows whether these values go
  // before those in DEP.
  s->dom.DEPDOM[2] = {0, 5.0e5, 0.5, 0.0, 50.0};  // domain SHALE has its own values
  // Two entries name unknown elements, one before and one after the good entry, so reading has to
  // go on past them. A1  1 and A1  3 have no entry and take defaults.
  const Lines incon = cat(cat(cat({"INCON"}, entry("ZZ  9", "0.5", {"9.", "9.", "9.", "9."})),
                              entry("A1  2", "0.3", {"2.0E5", "0.1", "0.2", "22."})),
                          cat(entry("ZZ  8", "", {"8.", "8.", "8.", "8."}), {"     "}));
  put("INCON", incon);
  rfile();
  ASSERT_EQ(s->fl.NOSIM, 0);
  EXPECT_DOUBLE_EQ(s->el.PHI(1), 0.35);
  EXPECT_DOUBLE_EQ(X(1, 1), 1.0e5);  // DEP
  EXPECT_DOUBLE_EQ(X(1, 4), 20.0);
  EXPECT_DOUBLE_EQ(s->el.PHI(2), 0.3);
  EXPECT_DOUBLE_EQ(X(2, 2), 0.1);
  EXPECT_DOUBLE_EQ(X(2, 4), 22.0);
  EXPECT_DOUBLE_EQ(s->el.PHI(3), 0.1);
  EXPECT_DOUBLE_EQ(X(3, 1), 5.0e5);  // the domain's own initial conditions
  EXPECT_DOUBLE_EQ(X(3, 2), 0.5);
  EXPECT_TRUE(has(" WILL IGNORE INITIAL CONDITION AT UNKNOWN ELEMENT   ZZ  9"));
  EXPECT_TRUE(has_block({"",
                         " WWWWW WARNING WWWWW: INCON DATA AT     2 UNKNOWN ELEMENTS HAVE BEEN "
                         "IGNORED"}));

  // Without a file the defaults stand; an end of file in place of an entry
  // rejects the file.
  fresh();
  // With START on an empty file is accepted. DEPDOM was set in the State that fresh() has just
  // replaced, so the values come from DEP.
  put("INCON", {});
  rfile();
  EXPECT_EQ(s->fl.NOSIM, 0);
  EXPECT_DOUBLE_EQ(X(2, 1), 1.0e5);
  fresh();
  // Leaves off the closing blank record. With START on it is needed, because the number of entries
  // is not known beforehand; with START off the number of elements tells where to stop.
  put("INCON", Lines(incon.begin(), incon.end() - 1));
  rfile();
  EXPECT_TRUE(skipped());
}

TEST_F(Rfile, SaveFileIsAcceptedWithAndWithoutStartAndSetsTheRestart) {
  const std::string save = vktest::slurp(VESKAR_SOURCE_DIR "/tests/decks/rfile/save_plain");
  // The same file must give the same state both ways, as its entries match the mesh by order as
  // well as by name.
  for (bool start : {false, true}) {
    SCOPED_TRACE(start);
    fresh();
    put("MESH", cat(kElements, kConnections));
    dir.put("INCON", save);
    s->rp.START = start;
    // One domain more than the file records, which brings up the warning. The value of the input
    // data stays in force.
    s->sz.NM = 3;
    s->rp.MOP[19] = 4;
    rfile();
    ASSERT_EQ(s->fl.NOSIM, 0);
    EXPECT_DOUBLE_EQ(s->el.PHI(1), 0.3);
    EXPECT_DOUBLE_EQ(s->el.PHI(2), 0.35);
    EXPECT_DOUBLE_EQ(X(2, 3), 1.0e-3);
    EXPECT_DOUBLE_EQ(X(3, 4), 30.25);
    EXPECT_EQ(s->ts.KCYC, 17);
    EXPECT_EQ(s->ts.ITERC, 52);
    EXPECT_DOUBLE_EQ(s->ts.TBEGIN, 8.64e4);
    // The "+++" of a restart puts MOP(19) back to 0, and the report has to say so because it
    // overrides the input data.
    EXPECT_EQ(s->rp.MOP[19], 0);
    EXPECT_TRUE(has_block({" WWWWW WARNING WWWWW: NUMBER OF DOMAINS READ FROM FILE *INCON* IS  2",
                           "                      THIS IS DIFFERENT FROM NM =  3 PROVIDED THROUGH "
                           "INPUT DATA",
                           " THE LATTER VALUE NM =  3 WILL BE USED", ""}));
    EXPECT_TRUE(has_block({"", "",
                           " SUBROUTINE RFILE: HAVE ENCOUNTERED '+++' ON FILE *INCON* --- "
                           "RESET MOP(19) = 4 TO DEFAULT VALUE ZERO.",
                           ""}));
  }
  // A restart time at or beyond TIMAX starts the run at time 0.
  fresh();
  dir.put("INCON", save);
  // Equal to the restart time in the file, which tests the edge of the condition. The cycle count
  // is still taken over; only the start time goes back to 0.
  s->rp.TIMAX = 8.64e4;
  rfile();
  EXPECT_EQ(s->ts.KCYC, 17);
  EXPECT_DOUBLE_EQ(s->ts.TBEGIN, 0.0);
}

TEST_F(Rfile, HysteresisRecordsAreReadOnlyWithMop13EqualTwo) {
  put("MESH", cat(kElements, kConnections));
  const std::string save = vktest::slurp(VESKAR_SOURCE_DIR "/tests/decks/rfile/save_hyst");
  dir.put("INCON", save);
  s->fl.IHYST = -1;
  s->rp.MOP[13] = 2;
  s->rp.START = false;
  rfile();
  ASSERT_EQ(s->fl.NOSIM, 0);
  for (i64 n = 1; n <= 3; ++n) {
    // The history has 16 slots per element, so element 2 starts after slot 16 and element 3 after
    // slot 32.
    const i64 b = (n - 1) * 16;
    EXPECT_DOUBLE_EQ(s->hys.H(b + 1), 0.5 + static_cast<double>(n) / 10.0);
    EXPECT_DOUBLE_EQ(s->hys.H(b + 2), 1000.0 * static_cast<double>(n));
    // The curve number is an integer kept in ICURV, one per element, and not among the reals of H.
    EXPECT_EQ(s->hys.ICURV(n), n);
    EXPECT_DOUBLE_EQ(s->hys.H(b + 4), 0.25);
    for (i64 k = 5; k <= 16; ++k)
      EXPECT_DOUBLE_EQ(s->hys.H(b + k), static_cast<double>(k - 4 + n) / 16.0);
  }
  EXPECT_DOUBLE_EQ(X(3, 4), 30.25);
  EXPECT_EQ(s->ts.KCYC, 17);

  // Without MOP(13) = 2 the histories keep their reset values.
  fresh();
  put("INCON", {"INCON", "     "});
  s->fl.IHYST = -1;
  rfile();
  // A reset history has 1 in slots 1 and 15 and 0 elsewhere. The loop below reads slots 17 to 32,
  // which belong to element 2.
  const double reset[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  for (i64 k = 1; k <= 16; ++k) EXPECT_DOUBLE_EQ(s->hys.H(16 + k), reset[k - 1]);

  // An end of file inside a hysteresis record is an input error.
  fresh();
  Lines cut = vktest::lines_of(save);
  cut.resize(5);
  put("INCON", cut);
  s->fl.IHYST = -1;
  s->rp.MOP[13] = 2;
  s->rp.START = false;
  rfile();
  EXPECT_TRUE(skipped());
  EXPECT_TRUE(
      has(" INPUT ERROR IN FILE *INCON*, LINE 5 --- END OF FILE INSIDE THE HYSTERESIS "
          "RECORD OF ELEMENT *A1  1*"));
}

TEST_F(Rfile, IndexModeCarriesThePhaseStateIndex) {
  put("MESH", cat(kElements, kConnections));
  s->rp.INDEX = true;
  // There are three sources for the index: the entry of the element, then the value of its domain,
  // then this default. Elements 1, 3 and 2 show them in that order with 2, 7 and 3.
  s->rp.INDEXDEF = 3;
  s->dom.DEPDOM[2] = {0, 5.0e5, 0.5, 0.0, 50.0};
  s->dom.INDOMX[2] = 7;
  put("INCON",
      cat(cat({"INCON"}, entry("A1  1", "0.2", {"1.", "2.", "3.", "4."}, " 2")), {"     "}));
  rfile();
  ASSERT_EQ(s->fl.NOSIM, 0);
  EXPECT_EQ(s->el.INDC(1), 2);
  EXPECT_EQ(s->el.INDC(2), 3);  // PARAM.1a
  EXPECT_EQ(s->el.INDC(3), 7);  // the domain's INDOM
}

// ------------------------------------------------------------ whole deck

// A problem given entirely in the deck is transcribed and loaded; a second
// run takes the completed files.
TEST_F(Rfile, ProblemGivenInTheDeck) {
  const auto e20 = [](std::initializer_list<const char*> v) {
    std::string r;
    for (const char* x : v) r += rj(x, 20);
    return r;
  };
  // The three blank records after PARAM leave those settings at their defaults, and the fourth
  // holds the default primary variables. In ELEME and CONNE the 3 asks for three more items, so
  // the connections run from A1  1-A1  2 to A1  4-A1  5.
  const Lines deck = {
      "ROCKS",
      "SAND1    0    2650.0      0.35   1.0E-12   1.0E-12   1.0E-13       2.0    1000.0",
      "",
      "PARAM",
      "",
      "",
      "",
      e20({"1.0E5", "0.0", "0.0", "20.0"}),
      "ELEME",
      "A1  1    3    1SAND1       1.0",  // A1  1 .. A1  4
      "A1  5          SAND1       0.0",
      "",
      "CONNE",
      "A1  1A1  2    3    1    1    1       0.5       0.5       1.0",
      "",
      "GENER",
      source("A1  1", "INJ 1", 2, "MASSE", {"1.0E-3"}),
      row14({"0.0", "1000.0"}),
      row14({"1.0E-3", "2.0E-3"}),
      row14({"1.0E5", "2.0E5"}),
      "",
      "INCON",
      "A1  2                 0.2",
      e20({"2.0E5", "0.0", "0.0", "30.0"}),
      "",
      "START",
      "ENDCY",
  };
  // INPUT writes the blocks of the deck to the three files, and RFILE then loads them, so the
  // files must be open before INPUT runs. The deck source is kept in a member because the State
  // holds a bare pointer to it.
  auto run = [&](const Lines& d) {
    s->files.MESH.open("MESH");
    s->files.GENER.open("GENER");
    s->files.INCON.open("INCON");
    input = std::make_unique<vk::StringSource>(d, "INPUT");
    s->deck = input.get();
    vk::INPUT(*s);
    vk::RFILE(*s);
    s->files.MESH.close();
    s->files.GENER.close();
    s->files.INCON.close();
  };
  fresh();
  // Undoes the setting made by fresh(), so that START has to come from the deck. Without it the
  // single INCON entry for five elements would be rejected.
  s->rp.START = false;
  run(deck);
  ASSERT_EQ(s->fl.NOSIM, 0);
  auto check = [&] {
    // Four elements from the first record and one more with volume zero, which is inactive. The
    // fourth connection reaches that element.
    EXPECT_EQ(s->sz.NEL, 5);
    EXPECT_EQ(s->sz.NELA, 4);
    EXPECT_EQ(s->sz.NCON, 4);
    EXPECT_EQ(s->sz.NOGN, 1);
    EXPECT_EQ(s->el.ELEM(4), vk::Name5("A1  4"));
    EXPECT_EQ(s->cn.IEL1(4), 4);
    EXPECT_EQ(s->cn.IEL2(4), 5);
    EXPECT_DOUBLE_EQ(s->gen.GTRATE(2), 2.0e-3);
    EXPECT_DOUBLE_EQ(s->gen.GTENTH(2), 2.0e5);
    EXPECT_DOUBLE_EQ(s->el.PHI(2), 0.2);
    EXPECT_DOUBLE_EQ(X(2, 4), 30.0);
    EXPECT_DOUBLE_EQ(X(3, 4), 20.0);
  };
  check();
  EXPECT_TRUE(
      has(" ALL NCON =      4 CONNECTIONS READ FROM FILE *MESH* REFERENCE KNOWN ELEMENTS, "
          "AND HAVE BEEN INITIALIZED TO THE DATA ARRAYS"));
  // Four pairs of numbers for the four generated connections; each joins an element to the next.
  EXPECT_EQ(file("MESH").back(), "    1    2    2    3    3    4    4    5");
  EXPECT_EQ(file("GENER").back(), "    1");

  // Second run: the deck without the mesh, generation and initial-condition blocks.
  fresh();
  s->rp.START = false;
  // The first eight lines are ROCKS and PARAM with their records. Mesh, sources and initial
  // conditions then have to come from the files the first run left behind.
  Lines second(deck.begin(), deck.begin() + 8);
  second = cat(second, {"START", "ENDCY"});
  run(second);
  ASSERT_EQ(s->fl.NOSIM, 0);
  check();
  // The numbers were taken from the index records, so the search by name and its count by
  // direction did not run.
  for (const auto& l : printed()) EXPECT_EQ(l.find("DIRECTIONS ARE"), std::string::npos);
}

}  // namespace
