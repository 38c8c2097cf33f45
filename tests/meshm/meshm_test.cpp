// The mesh maker's executive: labels, banners, the MINC file, the end of the
// block, and the registry lines of the units.
#include <gtest/gtest.h>

#include "meshm/meshm_fixture.hpp"

namespace vktest {
namespace {

using MeshmExecTest = MeshmTest;

// One element of 1 x 1 x 1. The blank record at the end closes the increments only, not the mesh
// maker, so another sub-block can follow; used alone, the deck ends too early, which
// UnknownLabelAndEndOfInput relies on.
const std::vector<std::string> kCube{
    "XYZ  ", L("0."), "NX   " + I(1) + L("1."), "NY   " + I(1) + L("1."), "NZ   " + I(1) + L("1."),
    ""};

// The left operand is taken by value and extended, so a chain of + appends from left to right and
// leaves kCube unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(MeshmExecTest, LabelsBannersAndTheEnd) {
  // The same MINC sub-block is given twice so that the first finds no file MINC and the second
  // finds the one just written. Its partitioning record asks for two continua with no fractions
  // given, so no fractions record follows. The blank record after it ends the mesh maker.
  Outcome o = run(
      std::vector<std::string>{"PATTY"} + kCube +
      std::vector<std::string>{"MINC ", "PART ONE-D", I(2, 3) + I(0, 3) + "OUT " + L("1."), "MINC ",
                               "PART ONE-D", I(2, 3) + I(0, 3) + "OUT " + L("1."), "", "NOT READ"});
  ASSERT_FALSE(o.stopped()) << o.report << o.input_error;
  const std::string stars(131, '*');
  // The form feed starts a new page for each banner. The box is 131 columns wide after one leading
  // blank.
  EXPECT_TRUE(o.says("\f\n " + stars + "\n *" + B(20) +
                     "ZERIRARED - XYZ: GENERATE 1, 2, OR 3-D CARTESIAN MESH" + B(56) + "*\n " +
                     stars + "\n"));
  EXPECT_TRUE(o.says("\f\n " + stars + "\n *" + B(18) +
                     "ZERIRARED - MINC: GENERATE MULTIPLE INTERACTING CONTINUA MESH FOR FRACTURED "
                     "MEDIUM" +
                     B(29) + "*\n " + stars +
                     "\n\n FILE *MINC* DOES NOT EXIST --- OPEN AS A NEW FILE\n"));
  EXPECT_TRUE(o.says("\n FILE *MINC* EXISTS --- OPEN AS AN OLD FILE\n"));
  EXPECT_TRUE(
      o.says("\n " + stars + "\n\n MESH GENERATION COMPLETE --- EXIT FROM MODULE *ZERIRARED*\n\n"));
  // NMINC counts the MINC generations of a run; it is 1 after a single one in
  // TwoElementsWithoutMatrixFlow.
  EXPECT_EQ(s->fl.NMINC, 2);
  // The seven lines are ELEME, two continua, a blank, CONNE, the one fracture-matrix connection
  // and a blank. Appending would have given 14.
  EXPECT_EQ(o.minc.size(), 7u);  // the second generation replaced the first
  // The deck is left after the closing blank record.
  EXPECT_FALSE(o.says("NOT READ"));

  // The registry: each unit once, in the order of the first calls.
  const std::vector<std::string> want{
      "      MESHM    1.0      24 MAY       1990      EXECUTIVE ROUTINE FOR INTERNAL MESH "
      "GENERATION",
      "      GXYZ     1.0      16 JUNE      1999      GENERATE 1, 2, OR 3-D CARTESIAN MESH",
      "      PCAR     1.0      25 MARCH     1991      MAKE STRUCTURED PRINTOUT OF CARTESIAN MESH",
      "",
      "      MINC     1.0      22 JANUARY   1990      EXECUTIVE ROUTINE FOR MAKING A \"SECONDARY\" "
      "FRACTURED-POROUS MEDIUM MESH",
      "      PART     1.0      22 JANUARY   1990      READ SPECIFICATIONS OF MINC-PARTITIONING "
      "FROM "
      "FILE *INPUT*",
      "      GEOM     1.0       1 MAY       1991      CALCULATE GEOMETRY PARAMETERS OF SECONDARY "
      "(FRACTURED-POROUS) MESH",
      "      PROX     1.0      22 JANUARY   1990      CALCULATE PROXIMITY FUNCTIONS FOR DIFFERENT "
      "MATRIX BLOCK SHAPES",
      "      INVER    1.0      22 JANUARY   1990      INVERT A MONOTONIC FUNCTION THROUGH NESTED "
      "BISECTIONS",
      "      MINCME   1.0      14 FEBRUARY  1990      PROCESS PRIMARY MESH FROM FILE *MESH*, AND "
      "WRITE SECONDARY MESH ON FILE *MINC*",
  };
  // The comparison is exact, including the empty line ahead of MINC. The second MINC sub-block
  // runs the same units again but adds no lines.
  EXPECT_EQ(vers(), want);
}

TEST_F(MeshmExecTest, RadialUnitsRegistry) {
  // Two radii and one layer are enough to reach the calculation, the writing and the printout,
  // each of which registers itself. GXYZ and PCAR must not appear, as no Cartesian sub-block is
  // read.
  Outcome o = run({"RZ2DL", "RADII", I(2), L("1.") + L("2."), "LAYER", I(1), L("1."), "", ""});
  ASSERT_FALSE(o.stopped()) << o.report;
  EXPECT_EQ(
      vers(),
      (std::vector<std::string>{
          "      MESHM    1.0      24 MAY       1990      EXECUTIVE ROUTINE FOR INTERNAL MESH "
          "GENERATION",
          "      RZ2D     1.0      27 SEPTEMBER 2000      CALCULATE 2-D R-Z MESH FROM INPUT DATA",
          "      WRZ2D    1.01     12 JANUARY   1995      WRITE DATA FOR 2-D R-Z MESH ON FILE "
          "*MESH*",
          "      PRZ2D    1.0      27 MARCH     1991      MAKE STRUCTURED PRINTOUT OF 2-D R-Z "
          "MESH",
      }));
  EXPECT_TRUE(o.says(" ZERIRARED - RZ2D: GENERATE 2-D R-Z MESH"));
}

TEST_F(MeshmExecTest, UnknownLabelAndEndOfInput) {
  // An unknown label ends in a Stop with a status, whereas the early ends of input below arrive as
  // an InputError; run() keeps the two apart in stop and input_error.
  Outcome o = run({"RZ3D ", ""});
  EXPECT_EQ(o.stop, vk::kExitInput);
  EXPECT_TRUE(o.says(" ZERIRARED HAS READ UNKNOWN BLOCK LABEL RZ3D   ---  STOP EXECUTION\n"))
      << o.report;

  // The deck ends inside a sub-block, and before the closing blank record.
  o = run({"XYZ  ", L("0."), "NX   " + I(3)});
  // The line number is that of the last record read: the NX record asks for three values, but the
  // deck has only three records.
  EXPECT_NE(o.input_error.find("FILE *INPUT*, LINE 3"), std::string::npos) << o.input_error;
  EXPECT_NE(o.input_error.find("END OF INPUT INSIDE BLOCK MESHM"), std::string::npos);
  o = run(kCube);
  // Here the sub-block itself is complete, and its sixth record is the last one before the closing
  // blank is missed.
  EXPECT_NE(o.input_error.find("FILE *INPUT*, LINE 6"), std::string::npos) << o.input_error;
}

TEST(MeshOnlyRun, MeshmThenEndfi) {
  // A run that only generates a mesh: a Cartesian mesh refined into three continua.
  ScratchDir dir("meshm-run");
  // This goes through run_deck with a title, the MESHM keyword and ENDFI, not through the
  // fixture's direct call. The labels are not padded to five columns here, so short records have
  // to be accepted too. The partitioning record reads as J = 3, NVOL = 1, WHERE = OUT and a
  // spacing of 10.
  const RunResult r = run_deck(dir,
                               "MESH ONLY\n"
                               "MESHM\n"
                               "XYZ\n"
                               "0.\n"
                               "NX      3       1.\n"
                               "NY      2       1.\n"
                               "NZ      2       1.\n"
                               "\n"
                               "MINC\n"
                               "PART ONE-D\n"
                               "  3  1OUT 10.\n"
                               "0.01\n"
                               "\n"
                               "ENDFI\n");
  EXPECT_EQ(r.status, 0) << r.report;
  EXPECT_NE(r.report.find(" MESH GENERATION COMPLETE --- EXIT FROM MODULE *ZERIRARED*"),
            std::string::npos);
  // The 12 primary elements become 12*3 = 36. The 3 x 2 x 2 mesh has 8 + 6 + 6 = 20 connections,
  // kept between fractures, and each element adds two inner ones: 20 + 24 = 44.
  EXPECT_NE(
      r.report.find("THE SECONDARY MESH HAS   36 ELEMENTS (   36 ACTIVE) AND   44 CONNECTIONS"),
      std::string::npos);
  // MESH still holds the 12 primary elements, since the refined mesh goes to MINC.
  EXPECT_EQ(section(lines_of(dir.file("MESH")), "ELEME").size(), 12u);
  EXPECT_EQ(section(lines_of(dir.file("MINC")), "ELEME").size(), 36u);
  EXPECT_EQ(section(lines_of(dir.file("MINC")), "CONNE").size(), 44u);
}

}  // namespace
}  // namespace vktest
