// The random-number generator, the three permeability-modification options
// with their printout, and the input printout. Expected record lines were
// written by gfortran with the same formats.
#include "input/pmin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/seqfile.hpp"
#include "input/indata.hpp"
#include "state/state.hpp"
#include "support/run_deck.hpp"

namespace {

using Lines = std::vector<std::string>;
using vk::i64;

// Gives a test a State whose report goes to a temporary file and whose working directory is a
// scratch directory, because VERS is opened there by its bare name.
struct Printout : ::testing::Test {
  vktest::ScratchDir dir{"pmin"};
  // Taken by the member initializer, which runs before the constructor body changes directory, so
  // it holds the directory the destructor has to return to.
  std::filesystem::path cwd = std::filesystem::current_path();
  std::unique_ptr<vk::State> s = std::make_unique<vk::State>();
  std::FILE* out = std::tmpfile();
  vk::Report report{out};

  Printout() {
    std::filesystem::current_path(dir.path);
    s->report = &report;
    s->files.VERS.open("VERS");
  }
  // The State goes first, while the report it points to and the stream behind that are still
  // usable. The working directory is restored before the scratch directory member is destroyed.
  ~Printout() override {
    s.reset();
    std::filesystem::current_path(cwd);
    std::fclose(out);
  }
  // Reads the stream again from its start at each call, so a lookup sees what earlier PMIN calls
  // of the same test printed as well.
  Lines printed() { return vktest::lines_of(vktest::whole_file(out)); }
  bool has(const std::string& line) {
    for (const auto& l : printed())
      if (l == line) return true;
    return false;
  }
  bool has_block(const Lines& want) {
    const Lines p = printed();
    // The bound is written as a sum because the sizes are unsigned: with a block longer than the
    // report, p.size() - want.size() would wrap round to a huge number.
    for (std::size_t i = 0; i + want.size() <= p.size(); ++i)
      if (std::equal(want.begin(), want.end(), p.begin() + static_cast<long>(i))) return true;
    return false;
  }
  // Elements with the given modifiers, and optionally a domain "SEED ".
  void mesh(const std::vector<double>& pmx) {
    // With NEL equal to NELA the elements are all active. The list counts from 0 and PMX from 1,
    // hence the shift by one.
    s->sz.NEL = s->sz.NELA = static_cast<i64>(pmx.size());
    for (std::size_t n = 0; n < pmx.size(); ++n) s->el.PMX(static_cast<i64>(n) + 1) = pmx[n];
  }
  // Turns domain 2 into the carrier of the options: a nonzero DROK seeds the linear option, POR
  // the logarithmic one, PER(1) is the scale factor and PER(2) the shift. The name needs its
  // trailing blank, being compared over five characters.
  void seed(double drok, double por, double per1, double per2) {
    s->sz.NM = 2;
    s->dom.MAT[1] = "SAND1";
    s->dom.MAT[2] = "SEED ";
    s->dom.DROK[2] = drok;
    s->dom.POR[2] = por;
    s->dom.PER[2][1] = per1;
    s->dom.PER[2][2] = per2;
  }
  // The generator's stream from a seed.
  std::vector<double> stream(double S, std::size_t n) {
    std::vector<double> v;
    for (std::size_t k = 0; k < n; ++k) {
      // S is both argument and result, so the number just drawn is the seed of the next one and no
      // other generator state has to be set up here.
      vk::RANDVK(*s, S);
      v.push_back(S);
    }
    return v;
  }
};

TEST_F(Printout, GeneratorFromSeedOneHalf) {
  double S = 0.5;
  vk::RANDVK(*s, S);
  // Compared exactly and not within a tolerance: the value is itself the next seed, so a
  // difference in the last bit would carry on through the stream.
  EXPECT_EQ(S, 0.006871255029307124);
  vk::RANDVK(*s, S);
  EXPECT_EQ(S, 0.8258444208866397);
  s->files.VERS.close();
  const Lines vers = vktest::lines_of(dir.file("VERS"));
  ASSERT_EQ(vers.size(), 1u);  // written on the first call only
  EXPECT_EQ(vers[0].substr(0, 47), "      RANDVK   1.0      29 NOVEMBER  1993      ");
}

TEST_F(Printout, WithoutSeedDomainTheModifiersAreLeftAsRead) {
  mesh({0.5, 2.0});
  s->sz.NM = 1;
  s->dom.MAT[1] = "SEEDS";  // not "SEED "
  vk::PMIN(*s);
  EXPECT_EQ(s->fl.IPMOD, 0);
  EXPECT_EQ(s->el.PMX(1), 0.5);
  EXPECT_EQ(s->el.PMX(2), 2.0);
  EXPECT_TRUE(
      has(" " + std::string(27, '>') +
          "  DOMAIN = \"SEED \" IS NOT PRESENT, NO PERMEABILITY MODIFICATION WILL BE MADE  " +
          std::string(26, '<')));
  EXPECT_TRUE(
      has(" DROK   = *** RANDOM NUMBER SEED FOR INTERNAL GENERATION OF \"LINEAR\" "
          "PERMEABILITY MODIFIERS."));
  EXPECT_TRUE(has("                                    K    --->    K' = K*M"));
}

TEST_F(Printout, ExternalModifiersShiftedWithImpermeableCount) {
  mesh({1.0, 0.2, 0.7});
  // With DROK and POR both zero no random option is chosen, which leaves the modifiers read with
  // the mesh, lowered by the shift 0.5.
  seed(0.0, 0.0, 0.0, 0.5);
  vk::PMIN(*s);
  EXPECT_EQ(s->fl.IPMOD, 1);
  // The shift gives 1.0 - 0.5 = 0.5, 0.2 - 0.5 = -0.3, which is cut off at 0, and 0.7 - 0.5 = 0.2.
  // One block in three is then impermeable, the 33.33 % of the printout.
  EXPECT_DOUBLE_EQ(s->el.PMX(1), 0.5);
  EXPECT_EQ(s->el.PMX(2), 0.0);
  EXPECT_DOUBLE_EQ(s->el.PMX(3), 0.2);
  EXPECT_TRUE(
      has_block({" " + std::string(131, '&'),
                 " &&&" + std::string(28, ' ') +
                     "OPTION 1: EXTERNALLY SUPPLIED PERMEABILITY MODIFICATION IS IN EFFECT" +
                     std::string(29, ' ') + "&&&",
                 " " + std::string(131, '&'), ""}));
  EXPECT_TRUE(has(" OF NEL =     3 GRID BLOCKS, A TOTAL OF IM =     1 OR 33.33 % IS IMPERMEABLE"));
  EXPECT_TRUE(has(" PER(2) = 0.500000E+00 *** SHIFT SUBTRACTED FROM ALL PERMEABILITY MODIFIERS."));
}

TEST_F(Printout, RandomModifiersLinearAndLogarithmic) {
  struct Case {
    double drok, por, per1;
    i64 ipmod;
  };
  // No logarithmic result and no linear one with scale 1 can reach 9.0, so a modifier left
  // unwritten would show up in those cases.
  const std::vector<double> pmx(50, 9.0);
  // The second case sets both seeds and still expects option 2: DROK takes precedence, and POR
  // counts when DROK is zero.
  for (const Case& c : {Case{0.7, 0.0, 0.0, 2}, Case{0.7, 0.3, 10.0, 2}, Case{0.0, 0.3, 0.0, 3},
                        Case{0.0, 0.3, 2.0, 3}}) {
    SCOPED_TRACE(c.per1);
    mesh(pmx);
    seed(c.drok, c.por, c.per1, 0.0);
    vk::PMIN(*s);
    EXPECT_EQ(s->fl.IPMOD, c.ipmod);
    // A scale factor of zero in PER(1) stands for 1, as otherwise the linear modifiers would all
    // become 0 and the logarithmic ones 1.
    const double sran = c.per1 == 0.0 ? 1.0 : c.per1;
    const std::vector<double> v = stream(c.ipmod == 2 ? c.drok : c.por, pmx.size());
    for (i64 n = 1; n <= 50; ++n) {
      const double S = v[static_cast<std::size_t>(n - 1)];
      ASSERT_GT(S, 0.0);
      ASSERT_LT(S, 1.0);
      // With scale 2 and S = 0.5 the linear option would give 1.0 and the logarithmic one exp(-1)
      // = 0.368. The latter stays between 0 and 1 for a positive scale.
      EXPECT_DOUBLE_EQ(s->el.PMX(n), c.ipmod == 2 ? sran * S : std::exp(-sran * S));
    }
  }
  // The report holds the printout of the four cases by now; a scale of 10 with seed 0.7 belongs to
  // the second.
  EXPECT_TRUE(
      has(" &&&   GENERATE RANDOM PERMEABILITY MODIFIERS FOR   50 GRID BLOCKS WITH SEED S = "
          "0.700000E+00, SCALE FACTOR SRAN = 0.100000E+02  &&&"));
  EXPECT_TRUE(has(" &&&" + std::string(34, ' ') +
                  "OPTION 2: \"LINEAR\" PERMEABILITY MODIFICATION IS IN EFFECT" +
                  std::string(34, ' ') + "&&&"));
  EXPECT_TRUE(has(" &&&" + std::string(32, ' ') +
                  "OPTION 3: \"LOGARITHMIC\" PERMEABILITY MODIFICATION IS IN EFFECT" +
                  std::string(31, ' ') + "&&&"));
}

TEST_F(Printout, NegativeSeedIsRefused) {
  mesh({1.0, 1.0});
  seed(-0.5, 0.0, 0.0, 0.0);
  vk::PMIN(*s);
  EXPECT_EQ(s->fl.IPMOD, 0);
  EXPECT_EQ(s->fl.NOSIM, 1);
  // The refusal comes before the modifiers are touched, so they keep the values of the mesh. The
  // message shows -.500000E+00 without its leading zero, as Fortran prints a negative number that
  // fills its field.
  EXPECT_EQ(s->el.PMX(1), 1.0);
  EXPECT_TRUE(
      has_block({" RANDOM NUMBER SEED DROK = -.500000E+00 OF DOMAIN \"SEED \" IS NEGATIVE; "
                 "THE GENERATOR NEEDS A POSITIVE SEED",
                 "", " ----------------- SKIP FLOW SIMULATION -----------------"}));
}

TEST_F(Printout, InputDataSections) {
  vk::RunParams& p = s->rp;
  p.NOITE = 8;
  p.KDATA = 1;
  p.MCYC = 100;
  p.MCYPR = 1;
  // MOP is printed as a row of 24 digits, so these two settings must appear as the 1 in place 7
  // and the 2 in place 13.
  p.MOP[7] = 1;
  p.MOP[13] = 2;
  p.RE1 = 1.0e-5;
  p.DIFF0 = 1.0e-5;
  p.TEXP = 1.8;
  p.TIMAX = 8.64e4;
  p.DELTEN = 1.0e2;
  p.ELST = "A1  2";
  p.GF = 9.81;
  p.REDLT = 4.0;
  p.SCALE = 1.0;
  p.NDTREC = 1;
  p.DTLIST = {10.0, 20.0, 40.0};
  // Element 0 is a filler, since the primary variables are counted from 1; the record printed
  // starts with 1.0e5.
  p.DEP = {0, 1.0e5, 0.0, 25.0};
  p.INDEX = true;
  s->sz.NKIC = 2;  // three values per element
  s->ex.TITLE = "A TITLE";
  s->fl.IHYST = -1;
  s->sz.NM = 1;
  s->dom.MAT[1] = "SAND1";
  s->sz.NEL = s->sz.NELA = 1;
  s->el.ELEM(1) = "A1  1";
  s->el.IMAT(1) = 2;
  s->el.VOL(1) = 12.5;
  s->el.PHI(1) = 0.35;
  s->el.INDC(1) = 2;
  s->X(1) = 1.0e5;  // values 1, 2 and the temperature in slot NKP1 = 4
  s->X(2) = 0.5;
  // The third slot is not among the printed values. The 7.0 would stand out in the element record
  // if the temperature were taken from slot 3 instead of slot 4.
  s->X(3) = 7.0;
  s->X(4) = 20.0;
  s->hys.H(1) = 1.0;
  s->hys.ICURV(1) = 3;
  s->hys.H(4) = 0.25;
  // Slots 5 to 16 get 1/8, 2/8 and so on up to 12/8. Printed after slot 4 they make 13 numbers, in
  // rows of 4, 4, 4 and 1; the curve number comes from ICURV and stands in the record before.
  for (i64 k = 5; k <= 16; ++k) s->hys.H(k) = static_cast<double>(k - 4) / 8.0;
  s->sz.NCON = 1;
  s->cn.ELEM1(1) = "A1  1";
  s->cn.ELEM2(1) = "A1  2";
  s->cn.ISOT(1) = 3;
  s->cn.DEL1(1) = 0.5;
  s->cn.DEL2(1) = 0.25;
  s->cn.AREA(1) = 1.0;
  s->cn.BETA(1) = -1.0;
  s->sz.NOGN = 1;
  s->gen.GELEM(1) = "A1  1";
  s->gen.GSORC(1) = "INJ 1";
  s->gen.GTYPE(1) = "MASSE";
  s->gen.GKTYP(1) = 1;
  // The table length is given as a negative number, yet the source must still be reported as
  // having a variable rate. The E that ends its type is left out of the printed record.
  s->gen.GLTAB(1) = -3;
  s->gen.GRATE(1) = 1.0e-3;
  s->gen.GENTH(1) = 2.0e5;
  vk::INDATA(*s);

  EXPECT_TRUE(has_block(
      {"     VESKAR INPUT DATA", "", "     PROBLEM TITLE: A TITLE" + std::string(73, ' ')}));
  EXPECT_TRUE(
      has_block({"        8         1       100         0         1       "
                 "000000100000200000000000     0.1000E-04     0.1800E+01     0.0000E+00",
                 ""}));
  EXPECT_TRUE(
      has("     0.0000E+00     0.8640E+05     0.1000E+03     0.0000E+00          A1  2 "
          "    0.9810E+01     0.4000E+01     0.1000E+01"));
  EXPECT_TRUE(has_block({"      VARIABLE TIME STEPS ARE PRESCRIBED",
                         "          0.1000E+02     0.2000E+02     0.4000E+02"}));
  EXPECT_TRUE(has(" 0.100000E+06 0.000000E+00 0.250000E+02"));
  EXPECT_TRUE(has("              A1  1            2          0.1250E+02"));
  EXPECT_TRUE(
      has("               A1  1          A1  2             3           0.5000E+00     "
          "0.2500E+00     0.1000E+01     -.1000E+01"));
  EXPECT_TRUE(has_block({"       A1  1     INJ 1    MASS          0.1000E-02     0.2000E+06",
                         "     VARIABLE RATE IS SPECIFIED"}));
  EXPECT_TRUE(has_block({
      " A1  1  2  0.350000E+00 0.100000E+06 0.500000E+00 0.200000E+02",
      "0.10000000000000E+010.00000000000000E+00    3",
      "    0.2500000000E+00    0.1250000000E+00    0.2500000000E+00    0.3750000000E+00",
      "    0.5000000000E+00    0.6250000000E+00    0.7500000000E+00    0.8750000000E+00",
      "    0.1000000000E+01    0.1125000000E+01    0.1250000000E+01    0.1375000000E+01",
      "    0.1500000000E+01",
  }));
  EXPECT_TRUE(has_block({" " + std::string(131, '*'), "", "     END OF INPUT DATA", "",
                         " " + std::string(131, '*'), " " + std::string(131, '*')}));
}

}  // namespace
