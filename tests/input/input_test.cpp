// The deck reader: keyword table, parameter blocks and their defaults, the
// comment notice, domain initial conditions, time-series lists and files,
// and the refusal of decks that end early or exceed the tables.
#include "input/input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/seqfile.hpp"
#include "state/state.hpp"
#include "support/run_deck.hpp"

namespace {

using vk::i64;

// Fields of fixed-column records.
std::string rj(const std::string& t, std::size_t w) {
  // Text that already fills the width is returned whole, not cut, so an over-long value would
  // shift the fields behind it.
  return t.size() >= w ? t : std::string(w - t.size(), ' ') + t;
}
// Pads on the right: for names in columns 1-5 and for the 80-column records in the comment notice.
std::string lj(const std::string& t, std::size_t w) {
  return t.size() >= w ? t : t + std::string(w - t.size(), ' ');
}
std::string I5(i64 v) { return rj(std::to_string(v), 5); }
// Reals in 10-column fields, from their written form.
std::string E10(std::initializer_list<const char*> v) {
  // An empty string gives ten blanks, which is how the tests leave a field out while keeping the
  // later ones in their columns.
  std::string r;
  for (const char* x : v) r += rj(x, 10);
  return r;
}
std::string E20(std::initializer_list<const char*> v) {
  std::string r;
  for (const char* x : v) r += rj(x, 20);
  return r;
}
std::string rep(char c, std::size_t n) { return std::string(n, c); }

using Deck = std::vector<std::string>;
// The left operand is taken by value, so a deck piece used in several runs is not changed by
// joining it.
Deck operator+(Deck a, const Deck& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A PARAM block with blank numeric fields except where given.
Deck param_block(const std::string& rec1 = "", const std::string& rec2 = "",
                 const std::string& rec3 = "", const Deck& steps = {}) {
  // The time-step records go between PARAM.2 and PARAM.3, because a negative DELTEN in PARAM.2
  // makes the reader fetch them before it goes on.
  Deck d{"PARAM", rec1, rec2};
  d.insert(d.end(), steps.begin(), steps.end());
  d.push_back(rec3);
  // PARAM.4 holds four initial values, of which the reader takes NKIC+1. The tests compare DEP
  // with them to see that the block was read in step to its end.
  d.push_back(E20({"1.0E5", "0.0", "20.", "0.5"}));
  return d;
}

// Series files are opened under relative names, hence the scratch directory. A test that needs
// untouched defaults replaces s and attaches the report again; the printout stream stays the same
// for the whole test.
struct InputTest : ::testing::Test {
  vktest::ScratchDir dir{"input"};
  std::filesystem::path cwd = std::filesystem::current_path();
  std::unique_ptr<vk::State> s = std::make_unique<vk::State>();
  std::FILE* out = std::tmpfile();
  vk::Report report{out};
  std::unique_ptr<vk::StringSource> src;

  InputTest() {
    std::filesystem::current_path(dir.path);
    s->report = &report;
  }
  ~InputTest() override {
    s.reset();  // closes the time-series files before the directory goes
    std::filesystem::current_path(cwd);
    std::fclose(out);
  }

  // The source is kept in the fixture because the state only points to it. A second call works on
  // the same state, so values of the first run remain unless the deck replaces them.
  void run(const Deck& lines) {
    src = std::make_unique<vk::StringSource>(lines, "INPUT");
    s->deck = src.get();
    vk::INPUT(*s);
  }
  // Runs the deck and returns the input error it must end with.
  vk::InputError run_fails(const Deck& lines) {
    // Only InputError is caught, so an exception of another type still fails the test.
    try {
      run(lines);
    } catch (const vk::InputError& e) {
      return e;
    }
    ADD_FAILURE() << "the deck was accepted";
    return vk::InputError("", 0, "");
  }
  // Takes the whole printout so far, so after several runs in one test it includes the lines of
  // the earlier ones.
  std::vector<std::string> printed() { return vktest::lines_of(vktest::whole_file(out)); }
  // Compares complete lines, including leading and trailing blanks.
  bool printed_line(const std::string& l) {
    for (const auto& x : printed())
      if (x == l) return true;
    return false;
  }
};

// ----------------------------------------------------------- keyword table

TEST_F(InputTest, KeywordsMatchOnAllFiveColumnsAndCase) {
  // Five of these records are comments: the lower-case start, STAR, FOFTX, the free text and the
  // blank one. The START record counts as a keyword because only its first five columns are
  // compared.
  run({"start",                  // lower case: a comment
       "STAR  not the keyword",  // differs in column 5
       "FOFTX",                  // FOFT needs a blank in column 5
       "START anything after column 5 still opens the block", "just a line of free text",
       "",  // a blank record between blocks is a comment too
       "ENDCY"});
  EXPECT_TRUE(s->rp.START);
  EXPECT_EQ(s->series.NFOFT, 0);
  const auto p = printed();
  // The count is right-justified, so a single digit has three blanks in front of it.
  const std::string head = rep(' ', 23) +
                           "*     COMMENTS IN INPUT DATA (HAVE ENCOUNTERED   5 RECORDS" +
                           " WITH UNKNOWN KEYWORDS)    *";
  ASSERT_NE(std::find(p.begin(), p.end(), head), p.end());
  // A listed record is padded to 80 columns, so even the blank one has its line in the box.
  for (const char* c :
       {"start", "STAR  not the keyword", "FOFTX", "just a line of free text", ""}) {
    EXPECT_TRUE(printed_line(rep(' ', 23) + "*  " + lj(c, 80) + "  *")) << c;
  }
}

// The heading gives the full count, 51, while the list stops at 50. Comparing the complete
// printout ensures that NOTE 51 does not appear anywhere.
TEST_F(InputTest, FiftyOneUnknownRecordsAreCountedAndFiftyListed) {
  Deck d;
  for (int i = 1; i <= 51; ++i) d.push_back("NOTE " + std::to_string(i));
  d.push_back("ENDCY");
  run(d);

  // The box is 86 columns wide: an 80-column record with three characters on either side. The
  // notice starts with a form feed on a line of its own, and other tests look for that line to
  // learn whether a record was left over as a comment.
  std::vector<std::string> want{
      "\f",
      rep(' ', 23) + rep('*', 86),
      rep(' ', 23) + "*" + rep(' ', 84) + "*",
      rep(' ', 23) + "*     COMMENTS IN INPUT DATA (HAVE ENCOUNTERED  51 RECORDS WITH UNKNOWN" +
          " KEYWORDS)    *",
      rep(' ', 23) + "*" + rep(' ', 30) + "(PRINT UP TO 50 OF THEM)" + rep(' ', 30) + "*",
      rep(' ', 23) + "*" + rep(' ', 84) + "*",
      rep(' ', 23) + rep('*', 86),
      rep(' ', 23) + "*" + rep(' ', 84) + "*",
  };
  for (int i = 1; i <= 50; ++i) {
    want.push_back(rep(' ', 23) + "*  " + lj("NOTE " + std::to_string(i), 80) + "  *");
  }
  want.push_back(rep(' ', 23) + "*" + rep(' ', 84) + "*");
  want.push_back(rep(' ', 23) + rep('*', 86));
  EXPECT_EQ(printed(), want);
}

TEST_F(InputTest, NoNoticeWithoutUnknownRecordsAndEndcyKeepsTheSimulation) {
  // NOVER and RESTA are known keywords without data records, so neither is counted as a comment,
  // and RESTA does not set START.
  run({"NOVER", "RESTA", "ENDCY"});
  EXPECT_TRUE(printed().empty());
  EXPECT_EQ(s->fl.NOSIM, 0);
  EXPECT_FALSE(s->rp.START);
}

TEST_F(InputTest, EndfiAnnouncesTheBypassAndCountsASkip) {
  run({"ENDFI"});
  // NOSIM is 0 in a fresh state, so one ENDFI brings it to 1. After ENDCY it stays 0.
  EXPECT_EQ(s->fl.NOSIM, 1);
  EXPECT_EQ(
      printed(),
      (std::vector<std::string>{
          "",
          " HAVE READ KEYWORD *ENDFI* IN FILE INPUT --- BYPASS FLOW SIMULATION   " + rep('*', 62),
          " OPTIONAL  PRINTOUT OF INPUT DATA (FOR MOP(7).NE.0) IS AVAILABLE"}));
}

TEST_F(InputTest, WritesItsRegistryLineOnce) {
  s->files.VERS.open_replace("VERS");
  run({"ENDCY"});
  // Closed before the file is read back, so that buffered text has reached it.
  s->files.VERS.close();
  const auto v = vktest::lines_of(dir.file("VERS"));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NE(v[0].find("INPUT"), std::string::npos);
  EXPECT_NE(v[0].find("2.1"), std::string::npos);
  EXPECT_NE(v[0].find("1 JULY      2011"), std::string::npos);
  EXPECT_NE(v[0].find("READ ALL DATA PROVIDED THROUGH FILE *INPUT*"), std::string::npos);
  EXPECT_EQ(s->in.icall_input, 1);
}

// ----------------------------------------------------------- the full deck

TEST_F(InputTest, ReadsEveryParameterBlockOfTheSampleDeck) {
  // The fixture has left the starting directory, so the deck is located through VESKAR_SOURCE_DIR.
  std::ifstream f(std::string(VESKAR_SOURCE_DIR) + "/tests/decks/input/all_blocks.dat");
  Deck d;
  for (std::string l; std::getline(f, l);) d.push_back(l);
  // A file that could not be opened yields no lines, and erasing the first of none would be
  // undefined.
  ASSERT_GT(d.size(), 50u);
  d.erase(d.begin());  // the title is the run sequence's
  run(d);

  // ROCKS
  const auto& m = s->dom;
  ASSERT_EQ(s->sz.NM, 2);
  EXPECT_EQ(m.MAT[1].str(), "SAND1");
  EXPECT_DOUBLE_EQ(m.DROK[1], 2650.);
  EXPECT_DOUBLE_EQ(m.POR[1], 0.35);
  EXPECT_DOUBLE_EQ(m.PER[1][1], 1e-12);
  EXPECT_DOUBLE_EQ(m.PER[1][2], 2e-12);
  EXPECT_DOUBLE_EQ(m.PER[1][3], 5e-13);
  EXPECT_DOUBLE_EQ(m.KWET[1], 2.51);
  EXPECT_DOUBLE_EQ(m.SPH[1], 920.);
  EXPECT_DOUBLE_EQ(m.COMPR[1], 1e-8);
  EXPECT_DOUBLE_EQ(m.EXPAN[1], 3e-5);
  EXPECT_DOUBLE_EQ(m.KDRY[1], 2.51);  // 0 given: the saturated value
  EXPECT_DOUBLE_EQ(m.TAU[1], 0.25);
  EXPECT_DOUBLE_EQ(m.BKLINK[1], 1e5);
  EXPECT_DOUBLE_EQ(m.XKD6[1], 0.006);
  EXPECT_DOUBLE_EQ(m.XKD7[1], 0.5);
  EXPECT_EQ(m.RP[1].type, 0);
  EXPECT_EQ(m.MAT[2].str(), "CLAY1");
  EXPECT_DOUBLE_EQ(m.KDRY[2], 1.2);
  EXPECT_EQ(m.RP[2].type, 12);
  // Fourteen parameters need two records: seven follow the curve type, and the continuation record
  // starts at p[7].
  for (int k = 0; k < 14; ++k) EXPECT_DOUBLE_EQ(m.RP[2].p[k], 0.1 * (k + 1)) << k;
  EXPECT_EQ(m.CP[2].type, 7);
  EXPECT_DOUBLE_EQ(m.CP[2].p[0], 0.457);
  EXPECT_DOUBLE_EQ(m.CP[2].p[3], 1e7);
  EXPECT_DOUBLE_EQ(m.CP[2].p[5], 0.0);
  // A curve of type 12 in a domain is enough to switch hysteresis on.
  EXPECT_EQ(s->fl.IHYST, -1);
  EXPECT_TRUE(printed_line(" DOMAIN NO.  1     MATERIAL NAME -- SAND1"));
  EXPECT_TRUE(printed_line(" DOMAIN NO.  2     MATERIAL NAME -- CLAY1"));

  // MULTI
  EXPECT_EQ(s->sz.NK, 3);
  EXPECT_EQ(s->sz.NEQ, 4);
  EXPECT_EQ(s->sz.NKIC, 3);

  // SELEC, and the hysteresis options it supplies without HYSTE
  EXPECT_EQ(s->rp.IE[1], 2);
  EXPECT_DOUBLE_EQ(s->rp.FE[1], 1.);
  EXPECT_DOUBLE_EQ(s->rp.FE[16], 16.);
  // The three options come from IE(5) to IE(7). IEHYS(4) and beyond are not supplied by SELEC.
  EXPECT_EQ(s->fl.IEHYS[1], 5);
  EXPECT_EQ(s->fl.IEHYS[2], 6);
  EXPECT_EQ(s->fl.IEHYS[3], 7);
  EXPECT_EQ(s->fl.IEHYS[4], 0);

  // RPCAP
  EXPECT_EQ(s->rp.IRP.type, 3);
  EXPECT_DOUBLE_EQ(s->rp.IRP.p[0], 0.2);
  EXPECT_DOUBLE_EQ(s->rp.IRP.p[1], 0.05);
  EXPECT_EQ(s->rp.ICP.type, 8);
  EXPECT_DOUBLE_EQ(s->rp.ICP.p[0], 2.);
  EXPECT_DOUBLE_EQ(s->rp.ICP.p[2], 0.);  // the default CP(3) is replaced

  // TIMES
  EXPECT_EQ(s->rp.NTIMES, 4);
  EXPECT_DOUBLE_EQ(s->rp.DTMAXP, 500.);
  // TPRINT and DTLIST count from 0, unlike MAT, IE, MOP and DEP, which count from 1.
  const std::vector<double> tp(s->rp.TPRINT.begin(), s->rp.TPRINT.begin() + 4);
  EXPECT_EQ(tp, (std::vector<double>{100., 1000., 2000., 3000.}));

  // START, PARAM
  const auto& p = s->rp;
  EXPECT_TRUE(p.START);
  EXPECT_EQ(p.NOITE, 4);
  EXPECT_EQ(p.KDATA, 2);
  EXPECT_EQ(p.MCYC, 50);
  EXPECT_EQ(p.MSEC, 600);
  EXPECT_EQ(p.MCYPR, 5);
  for (int k = 1; k <= 24; ++k) EXPECT_EQ(p.MOP[k], k == 16 ? 4 : k == 24 ? 1 : 0) << k;
  EXPECT_DOUBLE_EQ(p.DIFF0, 2.13e-5);
  EXPECT_DOUBLE_EQ(p.TEXP, 1.8);
  EXPECT_DOUBLE_EQ(p.BE, 0.5);
  EXPECT_DOUBLE_EQ(p.TIMAX, 1e6);
  // Two records of eight steps fill DTLIST[0] to DTLIST[15]. DELTEN then takes the first step, 1,
  // in place of the negative record count.
  EXPECT_EQ(p.NDTREC, 2);
  for (int k = 0; k < 16; ++k) EXPECT_DOUBLE_EQ(p.DTLIST[k], k + 1.0);
  EXPECT_DOUBLE_EQ(p.DELTEN, 1.);
  EXPECT_DOUBLE_EQ(p.DELTMX, 1e5);
  EXPECT_EQ(p.ELST.str(), "AA 11");
  EXPECT_DOUBLE_EQ(p.GF, -9.81);
  EXPECT_DOUBLE_EQ(p.REDLT, 5.);
  EXPECT_DOUBLE_EQ(p.SCALE, 2.);
  EXPECT_DOUBLE_EQ(p.RE1, 1e-6);
  EXPECT_DOUBLE_EQ(p.RE2, 2.);
  EXPECT_DOUBLE_EQ(p.U, 0.1);
  EXPECT_DOUBLE_EQ(p.WUP, 1.0);
  EXPECT_DOUBLE_EQ(p.WNR, 0.5);
  EXPECT_DOUBLE_EQ(p.DFAC, 1e-8);
  EXPECT_DOUBLE_EQ(p.FOR, 1.0);
  EXPECT_DOUBLE_EQ(p.RESLIM, 1e3);
  EXPECT_DOUBLE_EQ(p.DEP[1], 1e5);
  EXPECT_DOUBLE_EQ(p.DEP[4], 25.);

  // INDOM, matched at the end of the deck
  EXPECT_DOUBLE_EQ(m.DEPDOM[1][1], 0.);
  EXPECT_DOUBLE_EQ(m.DEPDOM[2][1], 2e5);
  EXPECT_DOUBLE_EQ(m.DEPDOM[2][4], 40.);

  // DIFFU, CHEMP, SOLVR, NCGAS
  EXPECT_EQ(p.NDIFFU, 3);
  EXPECT_DOUBLE_EQ(p.FDIF[1][1], 1e-5);
  EXPECT_DOUBLE_EQ(p.FDIF[3][3], 3e-10);
  const auto& c = s->chemp;
  EXPECT_TRUE(c.given);
  EXPECT_DOUBLE_EQ(c.TCRIT, 562.2);
  EXPECT_DOUBLE_EQ(c.PCRIT, 48.9e5);
  EXPECT_DOUBLE_EQ(c.VPD, -3.33399);
  EXPECT_DOUBLE_EQ(c.AMO, 78.114);
  EXPECT_DOUBLE_EQ(c.CPD, 7.13e-8);
  EXPECT_DOUBLE_EQ(c.TEXPO, 1.52);
  EXPECT_DOUBLE_EQ(c.VOLCRT, 259.);
  EXPECT_DOUBLE_EQ(c.SOLA, 4.1e-4);
  EXPECT_DOUBLE_EQ(c.FOX, 0.001);
  EXPECT_TRUE(p.solvr_given);
  EXPECT_EQ(p.MATSLV, 5);
  EXPECT_EQ(p.ZPROCS, "Z1");
  EXPECT_EQ(p.OPROCS, "O0");
  EXPECT_DOUBLE_EQ(p.RITMAX, 0.8);
  EXPECT_DOUBLE_EQ(p.CLOSUR, 1e-7);
  EXPECT_TRUE(p.ncgas_given);
  EXPECT_EQ(s->sz.NCG, 1);
  ASSERT_EQ(p.NCGNAM.size(), 1u);
  // The gas name keeps the full ten columns of its field, trailing blanks included.
  EXPECT_EQ(p.NCGNAM[0], "AIR       ");
  EXPECT_DOUBLE_EQ(p.NCGPRO[0], 28.96);

  // FOFT, COFT, GOFT
  EXPECT_EQ(s->series.NFOFT, 2);
  EXPECT_EQ(s->series.FOFT[1].str(), "AB 12");
  EXPECT_EQ(s->series.NCOFT, 1);
  // A connection is stored as its two five-column element names in one ten-column string.
  EXPECT_EQ(s->series.COFT[0].str(), "AA 11AB 12");
  // A GOFT block without names gives -1, which stands for every sink and source.
  EXPECT_EQ(s->series.NGOFT, -1);
  EXPECT_TRUE(s->files.FOFT.is_open());
  EXPECT_TRUE(s->files.COFT.is_open());
  EXPECT_TRUE(s->files.GOFT.is_open());

  // Every record was understood: no notice.
  EXPECT_FALSE(printed_line("\f"));
  EXPECT_EQ(s->fl.NOSIM, 0);
}

// Columns 31-40 of SOLVR choose the variant of MATSLV 7; other solvers ignore them, and an
// unknown letter is named with its record and columns on standard error.
TEST_F(InputTest, SolvrVariantLettersOfMatslv7) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  s->diag.err = err;
  // The unknown X is only a warning: the deck is accepted and the rest of the record is used.
  run({"SOLVR", "7  Z1   O0 1.000E-01 1.000E-08   B T  X", "ENDCY"});
  EXPECT_EQ(s->rp.MATSLV, 7);
  EXPECT_DOUBLE_EQ(s->rp.CLOSUR, 1e-8);
  EXPECT_EQ(s->cpr.opt.krylov, vk::CprKrylov::kBicgstab);
  EXPECT_EQ(s->cpr.opt.weights, vk::CprWeights::kTrueImpes);
  EXPECT_EQ(s->cpr.opt.amg, vk::CprAmg::kBoomerAmg);
  EXPECT_EQ(s->cpr.opt.smoother, vk::CprSmoother::kBlockIlu);
  EXPECT_EQ(s->diag.warnings, 1);
  // A stream that was just written must be repositioned before it can be read.
  std::rewind(err);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
  EXPECT_NE(std::string(line).find("LINE 2, COLUMNS 31-40"), std::string::npos) << line;
  EXPECT_NE(std::string(line).find("*X*"), std::string::npos) << line;
  std::fclose(err);

  // The old state still points to the closed error stream, and it holds the choices of the first
  // run. A new one drops both.
  s = std::make_unique<vk::State>();
  s->report = &report;
  // The same letters with solver 3: the Krylov choice stays at kGmres, and even the X passes
  // without a warning.
  run({"SOLVR", "3  Z1   O0 1.000E-01 1.000E-08   B T  X", "ENDCY"});
  EXPECT_EQ(s->rp.MATSLV, 3);
  EXPECT_EQ(s->cpr.opt.krylov, vk::CprKrylov::kGmres);
  EXPECT_EQ(s->diag.warnings, 0);
}

// ------------------------------------------------------------------ PARAM

TEST_F(InputTest, ParamZerosTakeTheirDefaults) {
  // The numeric fields of PARAM.1 to PARAM.3 are blank except the fourth of PARAM.3, WUP, which is
  // -1: a negative weight takes the default just as zero does.
  run(param_block("", E10({"", "", "", "", "", "", ""}), E10({"", "", "", "-1."})) + Deck{"ENDCY"});
  const auto& p = s->rp;
  EXPECT_EQ(p.NOITE, 8);
  EXPECT_EQ(p.KDATA, 1);
  EXPECT_EQ(p.MCYPR, 1);
  // MCYC has no default of its own: blank stays 0.
  EXPECT_EQ(p.MCYC, 0);
  EXPECT_DOUBLE_EQ(p.REDLT, 4.0);
  EXPECT_DOUBLE_EQ(p.SCALE, 1.0);
  EXPECT_DOUBLE_EQ(p.RE1, 1.0e-5);
  EXPECT_DOUBLE_EQ(p.RE2, 1.0);
  EXPECT_DOUBLE_EQ(p.U, 0.1);
  EXPECT_DOUBLE_EQ(p.WUP, 1.0);  // -1 given
  EXPECT_DOUBLE_EQ(p.WNR, 1.0);
  EXPECT_DOUBLE_EQ(p.FOR, 1.0);
  EXPECT_DOUBLE_EQ(p.DFAC, 0.0);  // left to the precision probe
  EXPECT_DOUBLE_EQ(p.RESLIM, 0.0);
  EXPECT_EQ(p.NDTREC, 0);
  EXPECT_TRUE(p.ELST.blank());
  EXPECT_DOUBLE_EQ(p.DEP[1], 1e5);
  EXPECT_DOUBLE_EQ(p.DEP[4], 0.5);
}

TEST_F(InputTest, ParamResetsTheCountersAndStartsAtTstart) {
  // The counters start from nonzero values, since in a fresh state a missing reset could go
  // unnoticed.
  s->ts.KCYC = 7;
  s->ts.ITER = 3;
  s->ts.ITERC = 21;
  run(param_block("", E10({"3.6E3"})) + Deck{"ENDCY"});
  EXPECT_EQ(s->ts.KCYC, 0);
  EXPECT_EQ(s->ts.ITER, 0);
  EXPECT_EQ(s->ts.ITERC, 0);
  EXPECT_DOUBLE_EQ(s->ts.TBEGIN, 3600.);
}

TEST_F(InputTest, NegativeDeltenReadsItsTimeStepRecords) {
  // -2.5 announces two records; the record after them is PARAM.3.
  run(param_block(
          "", E10({"", "", "-2.5"}), E10({"3.E-4"}),
          {E10({"10.", "20.", "30.", "40.", "50.", "60.", "70.", "80."}), E10({"90.", "100."})}) +
      Deck{"ENDCY"});
  const auto& p = s->rp;
  // The fraction is dropped: -2.5 gives two records, not three.
  EXPECT_EQ(p.NDTREC, 2);
  EXPECT_DOUBLE_EQ(p.DELTEN, 10.);
  EXPECT_DOUBLE_EQ(p.DTLIST[7], 80.);
  // The second record has two values, 90 and 100, in DTLIST[8] and DTLIST[9]. Its blank fields
  // leave zeros from DTLIST[10] on.
  EXPECT_DOUBLE_EQ(p.DTLIST[9], 100.);
  EXPECT_DOUBLE_EQ(p.DTLIST[10], 0.);
  // RE1 is the first field of PARAM.3. It comes out right only if exactly two step records were
  // taken before it.
  EXPECT_DOUBLE_EQ(p.RE1, 3e-4);
  EXPECT_TRUE(printed().empty());  // nothing left over as a comment
}

TEST_F(InputTest, ParamTakesThePhaseStateIndexInIndexMode) {
  Deck d = param_block(" 3");
  // Position 2 is behind the keyword and PARAM.1. INDEX has to come earlier in the deck than
  // PARAM, or this extra record would be read as PARAM.2.
  d.insert(d.begin() + 2, "    2");  // PARAM.1a after PARAM.1
  run(Deck{"INDEX"} + d + Deck{"ENDCY"});
  EXPECT_EQ(s->rp.INDEXDEF, 2);
  EXPECT_EQ(s->rp.NOITE, 3);
  EXPECT_DOUBLE_EQ(s->rp.DEP[1], 1e5);
}

TEST_F(InputTest, ParamRefusesMoreTimeStepsThanTheListHolds) {
  // 12 records (96 values) fit; 13 would be 104 values.
  Deck twelve(12, E10({"1.", "1.", "1.", "1.", "1.", "1.", "1.", "1."}));
  run(param_block("", E10({"", "", "-12."}), "", twelve) + Deck{"ENDCY"});
  EXPECT_EQ(s->rp.NDTREC, 12);
  // -1.E30 is far outside the range of i64 and must get the same refusal as -13.
  for (const char* delten : {"-13.", "-1.E30"}) {
    auto e = run_fails(param_block("", E10({"", "", delten}), "", twelve) + Deck{"ENDCY"});
    EXPECT_NE(std::string(e.what()).find("BLOCK *PARAM*"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("100 VALUES"), std::string::npos) << e.what();
    EXPECT_EQ(e.line(), 3);
  }
}

// ------------------------------------------------------------------ ROCKS

TEST_F(InputTest, RocksOptionalRecordsAndRepeatedBlock) {
  // The number after the name, NAD, tells how many optional parts follow. With 1 there is one more
  // record of reals; with 2 there are also the two curves. A curve of type 12 takes a continuation
  // record, one of type 1 does not.
  run({"ROCKS", "DOM 1    1" + E10({"2600.", "0.1", "", "", "", "3.0"}),
       E10({"1.E-9"}),  // NAD = 1 with dry conductivity 0
       "DOM 2    2" + E10({"2700."}), E10({"", "", "0.7"}),
       "    1     " + E10({"0.3", "0.1"}),  // relative permeability, not hysteretic
       "   12     " + E10({"1.", "2."}),    // capillary pressure, hysteretic
       E10({"8.", "9."}), "",
       "ROCKS",  // a second block starts again at domain 1
       "NEW 1    0" + E10({"2000.", "", "", "", "", "4.0"}), "", "ENDCY"});
  const auto& m = s->dom;
  EXPECT_EQ(s->sz.NM, 1);
  EXPECT_EQ(m.MAT[1].str(), "NEW 1");
  // Neither NAD nor a dry conductivity is given, so the wet value 4.0 is used for both.
  EXPECT_DOUBLE_EQ(m.KDRY[1], 4.0);
  EXPECT_DOUBLE_EQ(m.COMPR[1], 0.0);  // cleared for the new domain
  // Domain 2 of the first block is kept but no longer counted.
  EXPECT_EQ(m.MAT[2].str(), "DOM 2");
  EXPECT_DOUBLE_EQ(m.KDRY[2], 0.7);
  EXPECT_EQ(m.RP[2].type, 1);
  EXPECT_DOUBLE_EQ(m.RP[2].p[1], 0.1);
  EXPECT_EQ(m.CP[2].type, 12);
  // The first value of the continuation record goes to p[7], behind the seven places of the first
  // record, although only two of those were filled.
  EXPECT_DOUBLE_EQ(m.CP[2].p[7], 8.);
  EXPECT_DOUBLE_EQ(m.CP[2].p[8], 9.);
  // The hysteretic curve belongs to domain 2, which the second block no longer counts, yet the
  // flag stays set.
  EXPECT_EQ(s->fl.IHYST, -1);
  EXPECT_TRUE(printed_line(" DOMAIN NO.  2     MATERIAL NAME -- DOM 2"));
  EXPECT_FALSE(printed_line("\f"));  // every record was part of a block
}

TEST_F(InputTest, RocksRefusesADomainBeyondTwentySeven) {
  Deck d{"ROCKS"};
  for (int i = 1; i <= 27; ++i) d.push_back(lj("D" + std::to_string(i), 5) + "    0");
  // The closing blank is added for this run only, so that d can take a 28th domain below.
  run(d + Deck{"", "ENDCY"});
  EXPECT_EQ(s->sz.NM, 27);
  EXPECT_EQ(s->dom.MAT[27].str(), "D27  ");

  d.push_back("D28      0");
  auto e = run_fails(d + Deck{"", "ENDCY"});
  EXPECT_EQ(e.line(), 29);
  EXPECT_NE(std::string(e.what()).find("BLOCK *ROCKS*"), std::string::npos) << e.what();
  EXPECT_NE(std::string(e.what()).find("27 DOMAINS"), std::string::npos) << e.what();
}

// ------------------------------------------------------------------ MULTI

TEST_F(InputTest, MultiRecomputesSizesAndNegativeNkicLeavesIndexMode) {
  // The derived sizes must follow the new counts: NKP1 and NEQP1 are one more than NK = 2 and NEQ
  // = 3, and NBNK is 6 + 2 = 8. NKIC = -2 is stored as 2 and also cancels the INDEX given before.
  run({"INDEX", "MULTI", I5(2) + I5(3) + I5(3) + I5(6) + I5(-2), "ENDCY"});
  const auto& z = s->sz;
  EXPECT_EQ(z.NK, 2);
  EXPECT_EQ(z.NEQ, 3);
  EXPECT_EQ(z.NKP1, 3);
  EXPECT_EQ(z.NEQP1, 4);
  EXPECT_EQ(z.NBNK, 8);
  EXPECT_EQ(z.NSPS, 26);
  EXPECT_EQ(z.NFLUX, 7);
  EXPECT_EQ(z.NKIC, 2);
  EXPECT_FALSE(s->rp.INDEX);
}

TEST_F(InputTest, MultiWithNkicMinusThree) {
  run({"INDEX", "MULTI", I5(3) + I5(4) + I5(3) + I5(6) + I5(-3), "ENDCY"});
  EXPECT_EQ(s->sz.NKIC, 3);
  EXPECT_FALSE(s->rp.INDEX);
}

TEST_F(InputTest, MultiNkicZeroBecomesNkAndSetsTheInitialDataCount) {
  // Isothermal two-component run; PARAM.4 then holds NKIC+1 = 3 values.
  run(Deck{"MULTI", I5(2) + I5(2) + I5(3) + I5(6)} + param_block() + Deck{"ENDCY"});
  EXPECT_EQ(s->sz.NKIC, 2);
  EXPECT_DOUBLE_EQ(s->rp.DEP[3], 20.);
  // The fourth value on the record, 0.5, is not read.
  EXPECT_DOUBLE_EQ(s->rp.DEP[4], 0.);
}

TEST_F(InputTest, MultiRefusesCountsTheArraysCannotHold) {
  struct Case {
    i64 nk, neq, nph, nb, nkic;
    const char* field;
  };
  // Each case spoils one count. For NK = 3, NEQ may be 3 or 4, so 5 and 2 both fail. NKIC may not
  // exceed NK in size, whatever its sign.
  for (const Case& c :
       {Case{4, 5, 3, 6, 0, "NK"}, Case{0, 1, 3, 6, 0, "NK"}, Case{3, 5, 3, 6, 0, "NEQ"},
        Case{3, 2, 3, 6, 0, "NEQ"}, Case{3, 4, 4, 6, 0, "NPH"}, Case{3, 4, 0, 6, 0, "NPH"},
        Case{3, 4, 3, 9, 0, "NB"}, Case{2, 3, 3, 6, 3, "NKIC"}, Case{2, 3, 3, 6, -3, "NKIC"}}) {
    // A fresh state for each case, so that the sizes checked below are the defaults and not
    // leftovers.
    s = std::make_unique<vk::State>();
    s->report = &report;
    auto e =
        run_fails({"MULTI", I5(c.nk) + I5(c.neq) + I5(c.nph) + I5(c.nb) + I5(c.nkic), "ENDCY"});
    const std::string w = e.what();
    EXPECT_NE(w.find(std::string("BLOCK *MULTI*: ") + c.field + " ="), std::string::npos) << w;
    EXPECT_EQ(e.line(), 2);
    // The NKIC cases bring acceptable values, NK = 2 and NEQ = 3, ahead of the bad one. The
    // defaults 3 and 4 show that nothing is stored until the whole record has passed.
    EXPECT_EQ(s->sz.NK, 3);  // nothing stored
    EXPECT_EQ(s->sz.NEQ, 4);
  }
}

// ------------------------------------------------------------------ TIMES

TEST_F(InputTest, TimesGeneratesFurtherPrintTimes) {
  struct Case {
    const char* incr;
    std::vector<double> want;
  };
  // Three times are given and five wanted. Increment 10 continues from the last one: 5 + 10 = 15,
  // then 25. A zero or negative increment generates nothing, and the count stays at three.
  for (const Case& c :
       {Case{"10.", {1., 2., 5., 15., 25.}}, Case{"", {1., 2., 5.}}, Case{"-10.", {1., 2., 5.}}}) {
    s = std::make_unique<vk::State>();
    s->report = &report;
    run({"TIMES", I5(3) + I5(5) + E10({"", c.incr}), E10({"1.", "2.", "5."}), "ENDCY"});
    ASSERT_EQ(s->rp.NTIMES, static_cast<i64>(c.want.size())) << c.incr;
    EXPECT_EQ(std::vector<double>(s->rp.TPRINT.begin(), s->rp.TPRINT.begin() + s->rp.NTIMES),
              c.want);
  }
}

TEST_F(InputTest, TimesReadsEightToARecordAndGeneratesWithoutGivenTimes) {
  // Ten times take two records, eight and two. The second block gives none, so no time record
  // follows its counts and ENDCY is read as a keyword.
  run({"TIMES", I5(10) + I5(0) + E10({"50."}),
       E10({"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8."}), E10({"9.", "10."}), "TIMES",
       I5(0) + I5(3) + E10({"", "100."}), "ENDCY"});
  // The second block replaces the first; with no time given the sequence
  // starts one increment after time zero.
  EXPECT_EQ(s->rp.NTIMES, 3);
  EXPECT_EQ(std::vector<double>(s->rp.TPRINT.begin(), s->rp.TPRINT.begin() + 3),
            (std::vector<double>{100., 200., 300.}));
  // The limit of 50 from the first block is gone too, because the second one leaves that field
  // blank.
  EXPECT_DOUBLE_EQ(s->rp.DTMAXP, 0.);
  EXPECT_FALSE(printed_line("\f"));
}

TEST_F(InputTest, TimesRefusesMoreThanOneHundredPrintTimes) {
  // One hundred times need 13 records, since twelve hold 96. The last four values of the 13th
  // record are beyond the count and ignored.
  Deck hundred;  // increasing print times 1 .. 104
  for (int r = 0; r < 13; ++r) {
    std::string rec;
    for (int k = 1; k <= 8; ++k) rec += rj(std::to_string(8 * r + k) + ".", 10);
    hundred.push_back(rec);
  }
  run(Deck{"TIMES", I5(100) + I5(100)} + hundred + Deck{"ENDCY"});
  EXPECT_EQ(s->rp.NTIMES, 100);
  for (const std::string& rec1 : {I5(101), I5(3) + I5(101) + E10({"", "1."}), I5(-1)}) {
    auto e = run_fails(Deck{"TIMES", rec1} + hundred + Deck{"ENDCY"});
    EXPECT_NE(std::string(e.what()).find("BLOCK *TIMES*"), std::string::npos) << e.what();
    EXPECT_EQ(e.line(), 2);
  }
}

// ------------------------------------------------------------------ SELEC

TEST_F(InputTest, SelecReadsIe1RecordsOfReals) {
  struct Case {
    i64 ie1, records;
  };
  const std::string reals = E10({"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8."});
  // Zero and negative IE(1) still mean one record of reals; 3 means three.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{-4, 1}, Case{3, 3}}) {
    s = std::make_unique<vk::State>();
    s->report = &report;
    Deck d{"SELEC", I5(c.ie1) + I5(11)};
    for (i64 r = 0; r < c.records; ++r) d.push_back(reals);
    run(d + Deck{"ENDCY"});
    EXPECT_EQ(s->rp.IE[2], 11);
    // FE counts from 1, so the last value of record r is FE(8r). The zero behind it shows that
    // nothing more was stored.
    EXPECT_DOUBLE_EQ(s->rp.FE[8 * c.records], 8.) << c.ie1;
    EXPECT_DOUBLE_EQ(s->rp.FE[8 * c.records + 1], 0.) << c.ie1;
    // A reader that took too few records would leave the others to be counted as comments.
    EXPECT_EQ(s->in.ncomment, 0);
  }
}

TEST_F(InputTest, SelecWithMoreThanSixtyFourRecordsWarnsAndReadsSixtyFour) {
  Deck d{"SELEC", I5(70)};
  for (int r = 1; r <= 70; ++r) {
    // The eighth value of record r is r itself, which makes FE(512) = FE(8 * 64) name the last
    // record stored. The temporary string behind c_str() lives until E10 has copied it.
    d.push_back(E10({"1.", "", "", "", "", "", "", (std::to_string(r) + ".").c_str()}));
  }
  run(d + Deck{"ENDCY"});
  const auto p = printed();
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[0],
            " WWWWW WARNING WWWWW: IE(1) =   70 IN BLOCK *SELEC* IS TOO LARGE; CAN READ AT MOST"
            " 64 RECORDS");
  EXPECT_EQ(p[1], "");
  EXPECT_DOUBLE_EQ(s->rp.FE[512], 64.);
  // The six records beyond the 64th are read as keyword records.
  EXPECT_EQ(s->in.ncomment, 6);
  EXPECT_TRUE(printed_line(
      rep(' ', 23) + "*     COMMENTS IN INPUT DATA (HAVE ENCOUNTERED   6 RECORDS WITH UNKNOWN" +
      " KEYWORDS)    *"));
}

// ------------------------------------------------------- RPCAP and HYSTE

TEST_F(InputTest, DefaultCurvesWithoutRpcap) {
  // No RPCAP block: relative permeability type 5 with zero parameters, and capillary pressure type
  // 1 whose third parameter is 1.
  run({"ENDCY"});
  EXPECT_EQ(s->rp.IRP.type, 5);
  for (double v : s->rp.IRP.p) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(s->rp.ICP.type, 1);
  EXPECT_EQ(s->rp.ICP.p[0], 0.0);
  EXPECT_EQ(s->rp.ICP.p[1], 0.0);
  EXPECT_EQ(s->rp.ICP.p[2], 1.0);
  EXPECT_EQ(s->fl.IHYST, 0);
}

TEST_F(InputTest, HystereticRpcapTakesIehysFromSelecUnlessHysteIsGiven) {
  // Type 12 takes a second record, whose seventh value lands in p[13]. The capillary curve of type
  // 1 has a single record.
  const Deck rpcap{"RPCAP", "   12     " + E10({"0.1"}), E10({"", "", "", "", "", "", "0.8"}),
                   "    1     " + E10({"1.E4"})};
  // The last number, IE(8) = 9, must not reach IEHYS, where only three options are supplied. The
  // empty record is the one record of reals that IE(1) = 1 asks for.
  const Deck selec{"SELEC", I5(1) + I5(0) + I5(0) + I5(0) + I5(4) + I5(5) + I5(6) + I5(9), ""};

  run(rpcap + selec + Deck{"ENDCY"});
  EXPECT_EQ(s->fl.IHYST, -1);
  EXPECT_EQ(s->rp.IRP.type, 12);
  EXPECT_DOUBLE_EQ(s->rp.IRP.p[13], 0.8);
  EXPECT_EQ(s->rp.ICP.type, 1);
  EXPECT_DOUBLE_EQ(s->rp.ICP.p[0], 1e4);
  EXPECT_EQ(s->fl.IEHYS[1], 4);
  EXPECT_EQ(s->fl.IEHYS[2], 5);
  EXPECT_EQ(s->fl.IEHYS[3], 6);
  EXPECT_EQ(s->fl.IEHYS[4], 0);

  s = std::make_unique<vk::State>();
  s->report = &report;
  run(rpcap + Deck{"ENDCY"});  // no SELEC: zeros
  EXPECT_EQ(s->fl.IEHYS[1], 0);

  s = std::make_unique<vk::State>();
  s->report = &report;
  std::string hyste;
  // Sixteen numbers of five columns fill the 80-column record exactly, with the values 11 to 26.
  for (int k = 1; k <= 16; ++k) hyste += I5(10 + k);
  run(rpcap + selec + Deck{"HYSTE", hyste, "ENDCY"});
  // HYSTE wins over the options from SELEC, although both are in the deck.
  EXPECT_TRUE(s->rp.hyste_given);
  EXPECT_EQ(s->fl.IEHYS[1], 11);
  EXPECT_EQ(s->fl.IEHYS[16], 26);
}

// ------------------------------------------------------------------ INDOM

TEST_F(InputTest, IndomEntriesGoToTheFirstDomainOfTheirName) {
  // The number after a name is the phase index, stored in INDOMX. ROCK2 names domains 2 and 3, and
  // its values go to domain 2 alone. The values record behind the unknown NONE1 has to be consumed
  // with it, or it would be taken for the next entry.
  run({"INDEX", "INDOM", "ROCK2    3", E20({"2.E5", "0.1", "0.2", "30."}),
       "NONE1    1",  // no such domain: dropped
       E20({"9.E5", "9.", "9.", "9."}), "",
       "ROCKS",  // domains may follow: matching is done at the end
       "ROCK1    0", "ROCK2    0", "ROCK2    0", "",
       "INDOM",  // a second block appends
       "ROCK1    2", E20({"1.E5", "0.", "0.", "10."}), "", "ENDCY"});
  const auto& m = s->dom;
  EXPECT_DOUBLE_EQ(m.DEPDOM[1][1], 1e5);
  EXPECT_DOUBLE_EQ(m.DEPDOM[1][4], 10.);
  EXPECT_EQ(m.INDOMX[1], 2);
  EXPECT_DOUBLE_EQ(m.DEPDOM[2][1], 2e5);
  EXPECT_DOUBLE_EQ(m.DEPDOM[2][4], 30.);
  EXPECT_EQ(m.INDOMX[2], 3);
  EXPECT_DOUBLE_EQ(m.DEPDOM[3][1], 0.);  // second ROCK2: no values
  EXPECT_TRUE(s->in.indom.empty());      // the table is discarded
  EXPECT_FALSE(printed_line("\f"));
}

TEST_F(InputTest, IndomRefusesMoreThanTwentySevenEntries) {
  Deck d{"INDOM"};
  for (int i = 1; i <= 28; ++i) {
    d.push_back(lj("R" + std::to_string(i), 5));
    d.push_back(E20({"1.E5", "0.", "0.", "10."}));
  }
  auto e = run_fails(d + Deck{"", "ENDCY"});
  EXPECT_EQ(e.line(), 2 + 2 * 27);
  EXPECT_NE(std::string(e.what()).find("BLOCK *INDOM*"), std::string::npos) << e.what();
  EXPECT_NE(std::string(e.what()).find("27 ENTRIES"), std::string::npos) << e.what();
}

// ------------------------------------------------------- time-series lists

TEST_F(InputTest, EmptySeriesBlocks) {
  // An empty FOFT or COFT block asks for nothing and no file is made. An empty GOFT block asks for
  // all sinks and sources, so its file is opened.
  run({"FOFT ", "", "COFT ", "", "GOFT ", "", "ENDCY"});
  EXPECT_EQ(s->series.NFOFT, 0);
  EXPECT_EQ(s->series.NCOFT, 0);
  EXPECT_EQ(s->series.NGOFT, -1);  // every sink/source
  EXPECT_FALSE(s->files.FOFT.is_open());
  EXPECT_FALSE(s->files.COFT.is_open());
  EXPECT_TRUE(s->files.GOFT.is_open());
  EXPECT_FALSE(std::filesystem::exists("FOFT"));
  EXPECT_FALSE(std::filesystem::exists("COFT"));
  EXPECT_TRUE(std::filesystem::exists("GOFT"));
}

TEST_F(InputTest, SeriesFilesAreCreatedAndEmptiedOnlyWhenTheSimulationStarts) {
  // Old contents are put in place first, so that an early truncation would be seen.
  dir.put("FOFT", "an old series\nof two lines\n");
  run({"FOFT ", "A1  1 text after column 5 is ignored", "", "GOFT ", "G1  1", "", "ENDCY"});
  ASSERT_EQ(s->series.NFOFT, 1);
  EXPECT_EQ(s->series.FOFT[0].str(), "A1  1");
  EXPECT_EQ(s->series.NGOFT, 1);
  EXPECT_EQ(s->series.GOFT[0].str(), "G1  1");
  // The deck reader alone leaves the earlier series as they were (a run
  // refused before its simulation must not empty them); a missing one is made.
  EXPECT_TRUE(std::filesystem::exists(dir.path / "GOFT"));
  EXPECT_EQ(dir.file("FOFT"), "an old series\nof two lines\n");
  // It is start() that empties the file. Closing it makes the result visible to the read below.
  s->files.FOFT.start();
  s->files.FOFT.close();
  EXPECT_EQ(dir.file("FOFT"), "");
}

TEST_F(InputTest, OneHundredNamesEndTheBlock) {
  Deck d{"COFT "};
  // The block ends by itself at the hundredth name and does not look for a closing blank. The
  // blank that follows is therefore read between blocks and counted as the one comment.
  for (int i = 1; i <= 100; ++i) d.push_back(lj("E" + std::to_string(i), 5) + "X    ");
  d.push_back("");  // not part of the block any more: a comment
  run(d + Deck{"ENDCY"});
  ASSERT_EQ(s->series.NCOFT, 100);
  EXPECT_EQ(s->series.COFT[99].str(), "E100 X    ");
  EXPECT_TRUE(printed_line(
      rep(' ', 23) + "*     COMMENTS IN INPUT DATA (HAVE ENCOUNTERED   1 RECORDS WITH UNKNOWN" +
      " KEYWORDS)    *"));
}

// ------------------------------------------- DIFFU, NCGAS with other sizes

TEST_F(InputTest, DiffuReadsOneRecordPerComponent) {
  // MULTI has to come first, as it fixes how DIFFU is read: NK = 2 records with NPH = 2 values
  // each. A gas count of zero is accepted, and no gas record follows it.
  run({"MULTI", I5(2) + I5(3) + I5(2) + I5(6), "DIFFU", E10({"1.", "2.", "3."}),
       E10({"4.", "5.", "6."}), "NCGAS", I5(0), "ENDCY"});
  const auto& f = s->rp.FDIF;
  EXPECT_EQ(s->rp.NDIFFU, 2);
  EXPECT_DOUBLE_EQ(f[1][1], 1.);
  EXPECT_DOUBLE_EQ(f[1][2], 2.);
  EXPECT_DOUBLE_EQ(f[1][3], 0.);  // only NPH = 2 phases are read
  EXPECT_DOUBLE_EQ(f[2][2], 5.);
  EXPECT_TRUE(s->rp.ncgas_given);
  EXPECT_EQ(s->sz.NCG, 0);
  EXPECT_FALSE(printed_line("\f"));
}

// -------------------------------------------------------------- bad input

TEST_F(InputTest, EndOfInputBeforeTheLastKeyword) {
  struct Case {
    Deck deck;
    const char* text;
  };
  // The error gives the last line that was read, so its number is the deck size, and 0 for the
  // empty deck. Inside a block the message names that block; between blocks it names the missing
  // closing keywords.
  for (const Case& c :
       {Case{{"NOVER", "free text"}, "END OF INPUT BEFORE KEYWORD *ENDCY* OR *ENDFI*"},
        Case{{}, "END OF INPUT BEFORE KEYWORD *ENDCY* OR *ENDFI*"},
        Case{{"PARAM", "", ""}, "END OF INPUT IN BLOCK *PARAM*"},
        Case{{"ROCKS", "DOM 1    0"}, "END OF INPUT IN BLOCK *ROCKS*"},
        Case{{"FOFT ", "A1  1"}, "END OF INPUT IN BLOCK *FOFT*"},
        Case{{"SELEC", I5(3), ""}, "END OF INPUT IN BLOCK *SELEC*"}}) {
    auto e = run_fails(c.deck);
    EXPECT_EQ(e.file(), "INPUT");
    EXPECT_EQ(e.line(), static_cast<i64>(c.deck.size()));
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
  }
}

TEST_F(InputTest, UnreadableFieldNamesLineAndColumns) {
  // The x is in the second five-column field of the third record, hence columns 6 to 10.
  auto e = run_fails({"NOVER", "MULTI", "    3    x    3    6", "ENDCY"});
  EXPECT_EQ(e.file(), "INPUT");
  EXPECT_EQ(e.line(), 3);
  EXPECT_EQ(e.col1(), 6);
  EXPECT_EQ(e.col2(), 10);
}

TEST_F(InputTest, NegativeGasCountIsRefused) {
  // A count of zero is valid, as the DIFFU test shows; -1 is refused on the record that gives it.
  auto e = run_fails({"NCGAS", I5(-1), "ENDCY"});
  EXPECT_NE(std::string(e.what()).find("BLOCK *NCGAS*"), std::string::npos) << e.what();
  EXPECT_EQ(e.line(), 2);
}

}  // namespace
