// Multiple interacting continua: proximity functions, continuum geometry,
// volume fractions, the secondary mesh in MINC and the refusals.
#include "meshm/minc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "meshm/meshm_fixture.hpp"
#include "support/capacity.hpp"

namespace vktest {
namespace {

// A primary element record as the file reader expects it.
std::string elem(const std::string& name, const std::string& dom, const std::string& vol,
                 const std::string& aht, const std::string& x) {
  // The domain is right-justified in columns 16-20, the volume stands in 21-30, the exchange area
  // in 31-40 and X, Y, Z in 51-80. The columns come out right only if the real fields are exactly
  // ten characters long. The domain may have at most five, because 5 - dom.size() is unsigned and
  // would wrap.
  return L(name, 5) + B(10) + B(5 - dom.size()) + dom + vol + aht + B(10) + x +
         "0.5000E+00-.5000E+00";
}
std::string conn(const std::string& a, const std::string& b, const std::string& beta) {
  // The direction number ends in column 30; the two distances, the area and BETA follow in columns
  // 31-70. Unlike L, the plain beta string is not padded, so it has to bring its own ten
  // characters.
  return L(a, 5) + L(b, 5) + B(15) + "    1" + "0.5000E+000.5000E+000.1000E+01" + beta;
}
// Two active elements of domain 1 and one connection between them.
std::string two_elements(const std::string& beta = "0.1000E+01",
                         const std::string& vol2 = "0.2000E+01") {
  // A record of five blanks closes each section. Passing a zero vol2 makes the second element
  // inactive.
  return "ELEME\n" + elem("A11 1", "1", "0.1000E+01", "0.5000E+00", "0.5000E+00") + "\n" +
         elem("A11 2", "1", vol2, "0.5000E+00", "0.1500E+01") + "\n     \nCONNE\n" +
         conn("A11 1", "A11 2", beta) + "\n     \n";
}

// The MINC sub-block: PART record, partitioning record, fractions; then the
// blank record that closes the mesh maker.
std::vector<std::string> minc(const std::string& type, const std::string& opt, long j, long nvol,
                              const std::string& where, std::vector<std::string> parm,
                              std::vector<std::string> fractions) {
  // J and NVOL take three columns each and WHERE four, so the block dimensions start in column 11.
  // NVOL is passed separately from the fractions, and it is up to the caller to keep the two in
  // step.
  std::string r2 = I(j, 3) + I(nvol, 3) + L(where, 4);
  for (const auto& p : parm) r2 += L(p);
  std::vector<std::string> d{"MINC ", "PART " + L(type, 5) + B(5) + L(opt, 5), r2};
  std::string f;
  for (std::size_t k = 0; k < fractions.size(); ++k) {
    f += L(fractions[k]);
    // Eight fractions fit on a record. The buffer is written out when it is full or at the last
    // fraction, so nine give records of 8 and 1, exactly eight give one record, and an empty list
    // gives none.
    if (k % 8 == 7 || k + 1 == fractions.size()) {
      d.push_back(f);
      f.clear();
    }
  }
  d.push_back("");
  return d;
}

using MincTest = MeshmTest;

TEST_F(MincTest, GeometryOfSlabsAndColumns) {
  struct Case {
    const char* type;
    std::vector<std::string> parm;
    double aint1, xint2, dnod2, dnod3;
    const char* aint1_field;
    const char* matrix2_line;
  };
  // Worked from the fracture fraction 0.01, which leaves 0.99 of matrix. For slabs 10 apart the
  // proximity function is 2x/10, so the first area is 0.99*0.2 = 0.198. The second continuum
  // reaches to 2x/10 = 0.3/0.99, x = 1.51515, with its node halfway at 0.757576. The innermost
  // slab is 10 - 2*1.51515 = 6.9697 thick and its node distance is a sixth of that, 1.16162.
  // Columns add a second pair of faces, which doubles the area to 0.396.
  const Case cases[] = {
      {"ONE-D",
       {"10."},
       0.198,
       1.51515,
       0.757576,
       1.16162,
       "0.19800E+00",
       "  2-MATRIX         *2*         0.30000E+00     0.75758E+00"},
      {"TWO-D",
       {"10.", "10."},
       0.396,
       0.825764,
       0.412882,
       1.04356,
       "0.39600E+00",
       "  2-MATRIX         *2*         0.30000E+00     0.41288E+00"},
  };
  for (const Case& c : cases) {
    // run() makes a new State and reads MESH from the scratch directory, so each case starts from
    // the same primary mesh.
    put("MESH", two_elements());
    Outcome o = run(minc(c.type, "", 3, 3, "OUT ", c.parm, {"0.01", "0.3", "0.69"}));
    ASSERT_FALSE(o.stopped()) << o.report;
    const auto& m = s->mm;
    EXPECT_NEAR(m.AINT(1), c.aint1, 1e-6) << c.type;
    EXPECT_NEAR(m.XINT(2), c.xint2, 5e-6) << c.type;
    EXPECT_NEAR(m.DNOD(2), c.dnod2, 5e-6) << c.type;
    EXPECT_NEAR(m.DNOD(3), c.dnod3, 5e-5) << c.type;
    // The fracture continuum has no depth into the matrix, so both of its distances are exactly
    // zero.
    EXPECT_EQ(m.DNOD(1), 0.0);
    EXPECT_EQ(m.XINT(1), 0.0);
    // The interface area and distance are printed on a line of their own, between the two continua
    // they join.
    EXPECT_TRUE(o.says("\n  1-FRACTURES      * *         0.10000E-01     0.00000E+00\n" + B(67) +
                       c.aint1_field + B(8) + "0.00000E+00\n"))
        << o.report;
    EXPECT_TRUE(o.says("\n" + std::string(c.matrix2_line) + "\n"));
  }
  // s still holds the State of the last run, the TWO-D case, where the second interface lies
  // inside the block and must keep a positive area.
  EXPECT_TRUE(s->mm.AINT(2) > 0.0);
}

TEST_F(MincTest, VolumeFractionFillIns) {
  struct Case {
    const char* where;
    std::vector<std::string> given;
    std::vector<double> want;
  };
  // Fractions not given share the remainder equally: 0.01 leaves 0.99, or 0.495 each. With IN the
  // list starts at the innermost continuum, so 0.2, 0.3 become VFRAC(3) and VFRAC(2), and VFRAC(1)
  // gets the remaining 0.5. With no fractions at all, each continuum gets a third.
  const Case cases[] = {
      {"OUT ", {"0.01"}, {0.01, 0.495, 0.495}},
      {"IN  ", {"0.5"}, {0.25, 0.25, 0.5}},
      {"OUT ", {}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {"IN  ", {"0.2", "0.3"}, {0.5, 0.3, 0.2}},
  };
  for (const Case& c : cases) {
    put("MESH", two_elements());
    // NVOL follows the length of the list, so the empty list is a run with NVOL = 0 and no
    // fractions record.
    Outcome o =
        run(minc("ONE-D", "", 3, static_cast<long>(c.given.size()), c.where, {"10."}, c.given));
    ASSERT_FALSE(o.stopped()) << o.report;
    for (std::int64_t k = 1; k <= 3; ++k)
      EXPECT_NEAR(s->mm.VFRAC(k), c.want[static_cast<std::size_t>(k - 1)], 1e-15) << c.where << k;
  }
}

TEST_F(MincTest, BlankDimensionsMakeSquaresAndCubes) {
  // Returns the twelve distances and areas of four continua in one list, so that two decks can be
  // compared as a whole.
  auto geometry = [&](const char* type, std::vector<std::string> parm) {
    put("MESH", two_elements());
    Outcome o = run(minc(type, "", 4, 1, "OUT ", parm, {"0.02"}));
    // A fatal ASSERT cannot be used here, because it returns without a value and this lambda has
    // to return a vector.
    EXPECT_FALSE(o.stopped()) << o.report;
    std::vector<double> g;
    for (std::int64_t k = 1; k <= 4; ++k) {
      g.push_back(s->mm.XINT(k));
      g.push_back(s->mm.AINT(k));
      g.push_back(s->mm.DNOD(k));
    }
    return g;
  };
  // The comparison is exact: a blank dimension has to be replaced by the preceding one before
  // anything is computed, so both decks run through the same arithmetic.
  EXPECT_EQ(geometry("TWO-D", {"3."}), geometry("TWO-D", {"3.", "3."}));
  EXPECT_EQ(geometry("THRED", {"3."}), geometry("THRED", {"3.", "3.", "3."}));
  // The third dimension takes the second, 5, and not the first.
  EXPECT_EQ(geometry("THRED", {"3.", "5."}), geometry("THRED", {"3.", "5.", "5."}));
  // Guards the equalities above against passing merely because the dimensions had no effect on the
  // result.
  EXPECT_NE(geometry("THRED", {"3."}), geometry("TWO-D", {"3."}));
}

TEST_F(MincTest, ProximityFunctions) {
  // No deck is run here. PROX is called directly, and the test sets only TYPE and PARM in a fresh
  // State.
  s = std::make_unique<vk::State>();
  auto& m = s->mm;
  // Matrix fraction outside the block shrunk by 2x in each dimension.
  auto outside = [&](double x, int ndim) {
    // The part deeper than x is the product of the shrunken sides over the full ones. For a 4 x 6
    // column at x = 1 it is 0.5 * 0.6667 = 0.3333, so 0.6667 lies outside. The max keeps a side
    // from turning negative once x passes its half width.
    double inner = 1;
    for (int k = 1; k <= ndim; ++k)
      inner *= std::max(0.0, 1 - 2 * x / m.PARM[static_cast<std::size_t>(k)]);
    return 1 - inner;
  };
  struct Case {
    std::int64_t type;
    std::array<double, 4> parm;  // [1..3]
    double cap;                  // distance at which the whole matrix is reached
    int ndim;                    // rectangular block dimensions, 0 for the STAN shapes
  };
  // For rectangular blocks the cap is half the smallest dimension, since the matrix is used up
  // when the nearest pair of faces meets: 4 x 6 x 3 gives 1.5. Types 4 to 6 take no dimensions
  // from PARM and have fixed caps.
  const Case cases[] = {
      {1, {0, 10, 0, 0}, 5.0, 1},         {2, {0, 4, 6, 0}, 2.0, 2},
      {3, {0, 4, 6, 3}, 1.5, 3},          {3, {0, 2, 2, 2}, 1.0, 3},
      {4, {0, 0, 0, 0}, 0.191262 / 2, 0}, {5, {0, 0, 0, 0}, 0.190754 / 2, 0},
      {6, {0, 0, 0, 0}, 0.191262 / 2, 0},
  };
  for (const Case& c : cases) {
    m.TYPE = c.type;
    for (std::size_t k = 1; k <= 3; ++k) m.PARM[k] = c.parm[k];
    EXPECT_EQ(vk::PROX(*s, 0.0), 0.0) << c.type;
    // Exactly 1 is required at the cap and beyond it, not merely a value close to 1.
    EXPECT_EQ(vk::PROX(*s, c.cap), 1.0) << c.type;
    EXPECT_EQ(vk::PROX(*s, 3 * c.cap), 1.0) << c.type;
    EXPECT_LT(vk::PROX(*s, c.cap * (1 - 1e-3)), 1.0) << c.type;
    EXPECT_NEAR(vk::PROX(*s, c.cap * (1 - 1e-9)), 1.0, 1e-7) << c.type;  // no jump at the cap
    double last = 0;
    for (int n = 1; n <= 400; ++n) {
      const double x = c.cap * n / 400.0, p = vk::PROX(*s, x);
      // The inverse is found by bisection, which needs a function that does not decrease. This is
      // checked for each type, while the closed form below exists only for rectangular blocks.
      EXPECT_GE(p, last) << c.type << " x=" << x;
      last = p;
      if (c.ndim > 0) {
        EXPECT_NEAR(p, outside(x, c.ndim), 1e-13) << c.type << " x=" << x;
      }
    }
  }
  // The rounded cap distances of the STAN shapes.
  m.TYPE = 5;
  // 0.095377 is half of 0.190754 and 0.095631 is half of 0.191262. One step less in the sixth
  // decimal must still be below 1, which pins the cap from both sides.
  EXPECT_EQ(vk::PROX(*s, 0.095377), 1.0);
  EXPECT_LT(vk::PROX(*s, 0.095376), 1.0);
  for (std::int64_t t : {4, 6}) {
    m.TYPE = t;
    EXPECT_EQ(vk::PROX(*s, 0.095631), 1.0);
    EXPECT_LT(vk::PROX(*s, 0.095630), 1.0);
  }
}

TEST_F(MincTest, InverseOfTheProximityFunction) {
  s = std::make_unique<vk::State>();
  s->mm.TYPE = 3;
  // A 2 x 3 x 5 block, with slot 0 unused because the dimensions count from 1. The cap is at 1,
  // and the answer for 0.7 lies near 0.465.
  s->mm.PARM = {0, 2, 3, 5, 0, 0, 0};
  // INVER changes both bounds in place: they go in as the starting bracket and come out as the
  // final one. At 1e-6 the function is far below 0.7, so the starting bracket does not contain the
  // answer.
  double xl = 0, xr = 1e-6;  // the upper bound has to grow first
  const double x = vk::INVER(*s, 0.7, xl, xr);
  EXPECT_NEAR(vk::PROX(*s, x), 0.7, 1e-9);
  EXPECT_LE(xl, x);
  EXPECT_GE(xr, x);
  // The width is judged relative to the upper bound, so the precision does not depend on the size
  // of the block.
  EXPECT_LE(xr - xl, 1e-10 * xr);
}

const std::string kD = B(10);

TEST_F(MincTest, TwoElementsWithoutMatrixFlow) {
  put("MESH", two_elements());
  Outcome o = run(minc("ONE-D", "", 2, 1, "OUT ", {"10."}, {"0.01"}));
  ASSERT_FALSE(o.stopped()) << o.report;
  const std::string xyz1 = "0.5000E+000.5000E+00-.5000E+00",
                    xyz2 = "0.1500E+010.5000E+00-.5000E+00";
  // The fractions 0.01 and 0.99 split the volumes 1 and 2 into 0.01, 0.99, 0.02 and 1.98. Domain 1
  // becomes 2 for the fracture and 3 for the matrix, and the first character of the name becomes a
  // blank or a 2. The fracture keeps the whole exchange area. The primary connection is kept
  // between the fractures, and each inner one has a distance of 10/6 = 1.667 and an area of 0.198
  // times the primary volume.
  EXPECT_EQ(o.minc, (std::vector<std::string>{
                        "ELEME",
                        " 11 1" + kD + "    20.1000E-010.5000E+00" + kD + xyz1,
                        "211 1" + kD + "    30.9900E+000.0000E+00" + kD + xyz1,
                        " 11 2" + kD + "    20.2000E-010.5000E+00" + kD + xyz2,
                        "211 2" + kD + "    30.1980E+010.0000E+00" + kD + xyz2,
                        "     ",
                        "CONNE",
                        " 11 1 11 2" + B(15) + "    10.5000E+000.5000E+000.1000E+010.1000E+01",
                        " 11 1211 1" + B(19) + "10.0000E+000.1667E+010.1980E+00",
                        " 11 2211 2" + B(19) + "10.0000E+000.1667E+010.3960E+00",
                        "     ",
                    }));
  EXPECT_TRUE(
      o.says("            THE PRIMARY MESH HAS    2 ELEMENTS (    2 ACTIVE) AND    1 "
             "CONNECTIONS (INTERFACES) BETWEEN THEM\n"));
  EXPECT_TRUE(
      o.says("\n WRITE SECONDARY MESH ON FILE *MINC*\n          THE SECONDARY MESH HAS    4 "
             "ELEMENTS (    4 ACTIVE) AND    3 CONNECTIONS (INTERFACES) BETWEEN THEM\n"));
  // The sizes in the State now describe the secondary mesh: 2*2 elements, and 1 + 2 connections.
  EXPECT_EQ(s->sz.NEL, 4);
  EXPECT_EQ(s->sz.NELA, 4);
  EXPECT_EQ(s->sz.NCON, 3);
  EXPECT_EQ(s->fl.NMINC, 1);
  // The name array is not in the order of the file. Entry 2 is the fracture of the second primary
  // element, while the second record of MINC is the matrix of the first.
  EXPECT_EQ(s->el.ELEM(2), vk::Name5(" 11 2"));
  // MESH itself is only read.
  EXPECT_EQ(joined(o.mesh), two_elements());
}

TEST_F(MincTest, MatrixMatrixOptions) {
  const std::string frac = " 11 1 11 2" + B(15) + "    10.5000E+000.5000E+000.1000E+01";
  const std::string mm = "211 1211 2" + B(15) + "    10.5000E+000.5000E+00";
  struct Case {
    const char* opt;
    const char* beta;
    std::vector<std::string> want;  // connections before the inner ones
    const char* aht;                // heat-exchange areas of the two continua of A11 1
  };
  // MMVER joins the matrix blocks only where the connection is vertical, BETA = 1 or -1, and gives
  // them the matrix share 0.99 of the face; at 0.5 the connection is left out. It also splits the
  // exchange area 0.5 into 0.005 and 0.495. MMALL joins them whatever BETA is, with the full face,
  // and leaves the exchange area with the fracture. The fracture connection is the same in each
  // case.
  const Case cases[] = {
      {"MMVER",
       "0.1000E+01",
       {frac + "0.1000E+01", mm + "0.9900E+000.1000E+01"},
       "0.5000E-020.4950E+00"},
      {"MMVER",
       "-.1000E+01",
       {frac + "-.1000E+01", mm + "0.9900E+00-.1000E+01"},
       "0.5000E-020.4950E+00"},
      {"MMVER", "0.5000E+00", {frac + "0.5000E+00"}, "0.5000E-020.4950E+00"},
      {"MMALL",
       "0.0000E+00",
       {frac + "0.0000E+00", mm + "0.1000E+010.0000E+00"},
       "0.5000E+000.0000E+00"},
  };
  for (const Case& c : cases) {
    put("MESH", two_elements(c.beta));
    Outcome o = run(minc("ONE-D", c.opt, 2, 1, "OUT ", {"10."}, {"0.01"}));
    ASSERT_FALSE(o.stopped()) << o.report;
    auto conne = section(o.minc, "CONNE");
    // The two extra records are the fracture-matrix connections of the two elements. They come
    // last in the section, so the resize below cuts them off and leaves the ones under test.
    ASSERT_EQ(conne.size(), c.want.size() + 2) << c.opt << c.beta;
    conne.resize(c.want.size());
    EXPECT_EQ(conne, c.want) << c.opt << c.beta;
    const auto eleme = section(o.minc, "ELEME");
    EXPECT_EQ(eleme[0].substr(30, 10) + eleme[1].substr(30, 10), c.aht) << c.opt;
    EXPECT_TRUE(
        o.says("\n CHOICE OF MATRIX-MATRIX FLOW HANDLING: \"" + std::string(c.opt) + "\"\n"));
    EXPECT_FALSE(o.says("WARNING"));
  }
  // MMALL with more than two continua goes on after the warning.
  put("MESH", two_elements());
  Outcome o = run(minc("ONE-D", "MMALL", 3, 1, "OUT ", {"10."}, {"0.01"}));
  ASSERT_FALSE(o.stopped()) << o.report;
  EXPECT_TRUE(
      o.says(" !!!!! WARNING !!!!! THE \"MMALL\" OPTION SHOULD ONLY BE USED WITH TWO "
             "CONTINUA, WHERE IT AMOUNTS TO A DUAL-PERMEABILITY TREATMENT\n"));
  // The one primary connection is repeated for each of the three continua, and each of the two
  // elements has two inner connections.
  EXPECT_EQ(section(o.minc, "CONNE").size(), 3u + 4u);
}

TEST_F(MincTest, InactiveElementsKeepTheirNames) {
  // The second element is inactive: copied once, its name kept in every connection.
  put("MESH", two_elements("0.1000E+01", "0.0000E+00"));
  Outcome o = run(minc("ONE-D", "MMALL", 2, 1, "OUT ", {"10."}, {"0.01"}));
  ASSERT_FALSE(o.stopped()) << o.report;
  const auto eleme = section(o.minc, "ELEME");
  // Two continua for the active element plus one unrefined copy.
  ASSERT_EQ(eleme.size(), 3u);
  EXPECT_EQ(eleme[2],
            "A11 2" + kD + "    10.0000E+000.5000E+00" + kD + "0.1500E+010.5000E+00-.5000E+00");
  const auto conne = section(o.minc, "CONNE");
  ASSERT_EQ(conne.size(), 3u);
  EXPECT_EQ(conne[0].substr(0, 10), " 11 1A11 2");
  // The matrix of the active element is joined to the inactive element itself, because there is no
  // matrix continuum on that side.
  EXPECT_EQ(conne[1].substr(0, 10), "211 1A11 2");
  EXPECT_EQ(conne[2].substr(0, 10), " 11 1211 1");
  EXPECT_TRUE(o.says("HAS    2 ELEMENTS (    1 ACTIVE) AND    1 CONNECTIONS"));
  EXPECT_TRUE(o.says("HAS    3 ELEMENTS (    2 ACTIVE) AND    3 CONNECTIONS"));

  // No active element at all: everything is copied, nothing is refined.
  put("MESH", "ELEME\n" + elem("A11 1", "1", "0.0000E+00", "0.5000E+00", "0.5000E+00") + "\n" +
                  elem("A11 2", "1", "0.2000E+01", "0.5000E+00", "0.1500E+01") +
                  "\n     \nCONNE\n" + conn("A11 1", "A11 2", "0.1000E+01") +
                  "\n+++  \n    1    2\n");
  // This mesh closes its connections with a +++ record and an index record instead of a blank, and
  // the reader has to accept that ending as well.
  o = run(minc("ONE-D", "MMALL", 2, 1, "OUT ", {"10."}, {"0.01"}));
  ASSERT_FALSE(o.stopped()) << o.report;
  EXPECT_EQ(
      section(o.minc, "ELEME"),
      (std::vector<std::string>{
          "A11 1" + kD + "    10.0000E+000.5000E+00" + kD + "0.5000E+000.5000E+00-.5000E+00",
          "A11 2" + kD + "    10.2000E+010.5000E+00" + kD + "0.1500E+010.5000E+00-.5000E+00"}));
  EXPECT_EQ(section(o.minc, "CONNE"),
            std::vector<std::string>{"A11 1A11 2" + B(15) +
                                     "    10.5000E+000.5000E+000.1000E+010.1000E+01"});
  // The first element without volume ends the active part, and elements after it count as inactive
  // whatever their volume. Here that is the first record, so A11 2 is not refined although its
  // volume is 2.
  EXPECT_EQ(s->sz.NELA, 0);
  EXPECT_EQ(s->sz.NEL, 2);
}

TEST_F(MincTest, FractureNamesResolveAsByLinearScan) {
  // Random primary meshes whose names share their last four characters now
  // and then, with inactive elements and connections to unknown elements.
  std::mt19937 rng(12345);
  // With five characters there are only 625 different four-character tails, so among 40 names some
  // collisions are likely. The blank is included because it is also the mark of a fracture name.
  const std::string chars = "AB12 ";
  auto rand_name = [&] {
    std::string n(5, ' ');
    for (char& ch : n) ch = chars[rng() % chars.size()];
    return n;
  };
  for (int trial = 0; trial < 5; ++trial) {
    const int nel = 40, nact = 30 + trial;
    std::vector<std::string> names;
    std::string mesh = "ELEME\n";
    for (int k = 0; k < nel; ++k) {
      names.push_back(rand_name());
      // A name of five blanks would read as the end of the section and cut the mesh short.
      if (names.back().substr(0, 5) == "     ") names.back()[0] = 'Q';
      mesh += elem(names.back(), "1", k < nact ? "0.1000E+01" : "0.0000E+00", "0.0000E+00",
                   "0.0000E+00") +
              "\n";
    }
    mesh += "     \nCONNE\n";
    std::vector<std::pair<std::string, std::string>> conns;
    for (int k = 0; k < 60; ++k) {
      // About one end in five is a fresh random name, which need not belong to any element.
      auto pick = [&] { return rng() % 5 == 0 ? rand_name() : names[rng() % names.size()]; };
      // The order in which the two picks are evaluated is not fixed by the language. This does no
      // harm, because the mesh text and the expected names are both built from the stored pair.
      conns.emplace_back(pick(), pick());
      // Only the first name can end the section when blank, so the second is left as drawn.
      if (conns.back().first.substr(0, 5) == "     ") conns.back().first[0] = 'Q';
      mesh += conn(conns.back().first, conns.back().second, "0.1000E+01") + "\n";
    }
    mesh += "     \n";
    put("MESH", mesh);
    Outcome o = run(minc("ONE-D", "MMALL", 2, 1, "OUT ", {"10."}, {"0.01"}));
    ASSERT_FALSE(o.stopped()) << o.report;

    // The reference: scan the fracture names of the active elements in order.
    auto scan = [&](const std::string& n) {
      // The first character is lost in refinement, so only the last four count. An inactive or
      // unknown name therefore resolves to a fracture as soon as one active element shares its
      // tail: with AB12A active, 1B12A is found too.
      const std::string f = " " + n.substr(1);
      for (int k = 0; k < nact; ++k)
        if (" " + names[static_cast<std::size_t>(k)].substr(1) == f) return true;
      return false;
    };
    std::vector<std::string> want;
    for (const auto& [a, b] : conns) {
      const bool fa = scan(a), fb = scan(b);
      want.push_back((fa ? " " + a.substr(1) : a) + (fb ? " " + b.substr(1) : b));
      // The matrix connection is written when at least one end was found, and an end that was not
      // found keeps its name in both records. If neither was found, the connection is copied once.
      if (fa || fb) want.push_back((fa ? "2" + a.substr(1) : a) + (fb ? "2" + b.substr(1) : b));
    }
    auto conne = section(o.minc, "CONNE");
    // The expected records come first, in the order of the primary connections, followed by one
    // inner connection for each active element.
    ASSERT_EQ(conne.size(), want.size() + static_cast<std::size_t>(nact)) << trial;
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(conne[k].substr(0, 10), want[k]) << k;
  }
}

TEST_F(MincTest, RefusedInputLeavesMincAlone) {
  struct Case {
    const char* what;
    std::string mesh;
    std::vector<std::string> deck;
    const char* message;
  };
  const std::string ok = two_elements();
  // Several cases sit on a limit. J = 1 and J = 36 lie just outside 2 .. 35. 0.5 + 0.5 leaves
  // exactly 0 for the third continuum, while 0.6 + 0.5 = 1.1 passes the total. 0.1 + 0.9 uses up
  // the volume at continuum 2 although a third is still given. With IN, the -0.1 is the second
  // value from the inside and so belongs to continuum 2. Domain 98 would need 99 and 100 for its
  // two continua.
  const Case cases[] = {
      {"label",
       ok,
       {"MINC ", "PARTX ONE-D", ""},
       " HAVE READ UNKNOWN BLOCK LABEL \"PARTX\" IN MINC MODULE --- STOP EXECUTION ---"},
      {"type", ok, minc("FOUR-", "", 2, 0, "OUT ", {"1."}, {}),
       " HAVE READ UNKNOWN PROXIMITY FUNCTION IDENTIFIER  *FOUR-* ---   STOP EXECUTION"},
      {"J = 1", ok, minc("ONE-D", "", 1, 0, "OUT ", {"1."}, {}),
       " NUMBER OF CONTINUA J =   1 IS OUT OF RANGE: J MUST LIE IN 2 .. 35"},
      {"J = 36", ok, minc("ONE-D", "", 36, 0, "OUT ", {"1."}, {}), "J =  36 IS OUT OF RANGE"},
      {"NVOL > J", ok, minc("ONE-D", "", 3, 4, "OUT ", {"1."}, {".1", ".1", ".1", ".1"}),
       " NUMBER OF VOLUME FRACTIONS NVOL =   4 IS OUT OF RANGE: NVOL MUST LIE IN 0 .. J =  3"},
      {"WHERE", ok, minc("ONE-D", "", 3, 0, "MID ", {"1."}, {}),
       " VOLUME FRACTIONS MUST BE GIVEN \"OUT \" OR \"IN  \"; HAVE READ \"MID \""},
      {"zero fraction", ok, minc("ONE-D", "", 3, 1, "OUT ", {"1."}, {"0."}),
       " VOLUME FRACTION OF CONTINUUM  1 IS 0.00000E+00: EVERY FRACTION MUST BE POSITIVE"},
      {"negative fraction", ok, minc("ONE-D", "", 3, 2, "IN  ", {"1."}, {"0.5", "-0.1"}),
       " VOLUME FRACTION OF CONTINUUM  2 IS-0.10000E+00"},
      {"nothing left", ok, minc("ONE-D", "", 3, 2, "OUT ", {"1."}, {"0.5", "0.5"}),
       " VOLUME FRACTION OF CONTINUUM  3 IS 0.00000E+00"},
      {"VEX > 1", ok, minc("ONE-D", "", 3, 2, "OUT ", {"1."}, {"0.6", "0.5"}),
       " PROGRAM STOPS BECAUSE TOTAL VOLUME VEX =  0.11000E+01 > 100%  ---  NEED TO CORRECT "
       "INPUT DATA"},
      {"matrix full early", ok, minc("ONE-D", "", 3, 3, "OUT ", {"1."}, {"0.1", "0.9", "0.2"}),
       " THE VOLUME FRACTIONS OF CONTINUA 1 TO  2 ADD UP TO 0.10000E+01, LEAVING NO MATRIX"},
      {"fractures fill", ok, minc("ONE-D", "", 2, 2, "OUT ", {"1."}, {"1.0", "0.5"}),
       " THE VOLUME FRACTIONS OF CONTINUA 1 TO  1 ADD UP TO 0.10000E+01"},
      {"spacing", ok, minc("TWO-D", "", 2, 0, "OUT ", {"0."}, {}),
       " MATRIX BLOCK DIMENSION PARM(1) = 0.00000E+00 MUST BE POSITIVE FOR PROXIMITY FUNCTION "
       "*TWO-D*"},
      {"MESH header", "ELEMX\n     \nCONNE\n     \n", minc("ONE-D", "", 2, 0, "OUT ", {"1."}, {}),
       " HAVE READ UNKNOWN BLOCK LABEL \"ELEMX\" ON FILE *MESH* --- STOP EXECUTION ---"},
      {"connection header",
       "ELEME\n" + elem("A11 1", "1", "0.1000E+01", "0.0000E+00", "0.0000E+00") +
           "\n     \nCONNX\n     \n",
       minc("ONE-D", "", 2, 0, "OUT ", {"1."}, {}),
       " HAVE READ UNKNOWN BLOCK LABEL \"CONNX\" ON FILE *MESH*"},
      {"domain 98",
       "ELEME\n" + elem("A11 1", "98", "0.1000E+01", "0.0000E+00", "0.0000E+00") +
           "\n     \nCONNE\n     \n",
       minc("ONE-D", "", 2, 0, "OUT ", {"1."}, {}),
       " ELEMENT A11 1 ON FILE *MESH* HAS DOMAIN NUMBER    98: THE SECONDARY DOMAINS    99 AND   "
       "100"},
  };
  for (const auto& c : cases) {
    put("MESH", c.mesh);
    // An old MINC is put in place for each case, so that the check below notices when the file is
    // opened for writing before the input has been accepted.
    put("MINC", "OLD MINC\n");
    Outcome o = run(c.deck);
    EXPECT_EQ(o.stop, vk::kExitInput) << c.what;
    EXPECT_TRUE(o.says(c.message)) << c.what << "\n" << o.report;
    EXPECT_EQ(o.minc, std::vector<std::string>{"OLD MINC"}) << c.what;
  }
}

TEST_F(MincTest, DomainGivenByNameIsAnInputError) {
  put("MESH", "ELEME\n" + elem("A11 1", "1", "0.1000E+01", "0.0000E+00", "0.0000E+00") + "\n" +
                  elem("A11 2", "SAND1", "0.1000E+01", "0.0000E+00", "0.0000E+00") +
                  "\n     \nCONNE\n     \n");
  put("MINC", "OLD MINC\n");
  // Here the failure comes from reading a number field, so it arrives as an InputError with a
  // position and not as a Stop.
  Outcome o = run(minc("ONE-D", "", 2, 0, "OUT ", {"1."}, {}));
  EXPECT_NE(o.input_error.find("FILE *MESH*, LINE 3, COLUMNS 16-20: \"SAND1\""), std::string::npos)
      << o.input_error;
  EXPECT_NE(o.input_error.find("DOMAIN"), std::string::npos);
  EXPECT_EQ(o.minc, std::vector<std::string>{"OLD MINC"});
}

TEST_F(MincTest, CartesianMeshRefinedToCapacity) {
  // The sizes below are fitted to the default array dimensions and would neither fill nor exceed
  // others.
  if (!vktest::default_capacities()) GTEST_SKIP() << vktest::kDefaultCapacitiesOnly;
  // 4,000 elements in three continua fill the element arrays exactly.
  std::vector<std::string> deck{"XYZ  ",
                                L("0."),
                                "NX" + B(3) + I(20) + L("10."),
                                "NY" + B(3) + I(20) + L("10."),
                                "NZ" + B(3) + I(10) + L("5."),
                                ""};
  const auto m = minc("THRED", "", 3, 2, "OUT ", {"2.", "3.", "4."}, {"0.02", "0.3"});
  // The deck so far ends with the blank that closes the increments. The blank that ends the mesh
  // maker comes with the MINC part.
  deck.insert(deck.end(), m.begin(), m.end());
  Outcome o = run(deck);
  ASSERT_FALSE(o.stopped()) << o.report;
  EXPECT_EQ(s->sz.NEL, 12000);
  EXPECT_EQ(s->sz.NELA, 12000);
  // The 20 x 20 x 10 mesh has 3800 + 3800 + 3600 = 11200 connections, and each of the 4000
  // elements adds two inner ones.
  EXPECT_EQ(s->sz.NCON, 11200 + 8000);
  const auto eleme = section(o.minc, "ELEME");
  ASSERT_EQ(eleme.size(), 12000u);
  ASSERT_EQ(section(o.minc, "CONNE").size(), 19200u);
  // The continua share out each primary volume: 10 * 10 * 5 m3 per element.
  double vol = 0;
  for (const auto& e : eleme) vol += field(e, 21);
  EXPECT_NEAR(vol, 4000 * 500.0, 1e-4 * 4000 * 500.0);
  // The three continua of an element follow each other in the file. The fracture gets the next
  // domain after the primary one, and both matrix continua share the one after that.
  EXPECT_EQ(eleme[0].substr(0, 20), " 11 1" + B(10) + "    2");
  EXPECT_EQ(eleme[1].substr(0, 20), "211 1" + B(10) + "    3");
  EXPECT_EQ(eleme[2].substr(0, 20), "311 1" + B(10) + "    3");

  // One more primary element row would not fit: refused before MINC is written.
  deck[3] = "NY" + B(3) + I(21) + L("10.");
  put("MINC", "OLD MINC\n");
  o = run(deck);
  EXPECT_EQ(o.stop, vk::kExitInput);
  EXPECT_TRUE(o.says(" THE GENERATED MESH HAS     12600 ELEMENTS AND     20170 CONNECTIONS;"))
      << o.report;
  EXPECT_TRUE(o.says("FILE *MINC* IS NOT WRITTEN"));
  EXPECT_EQ(o.minc, std::vector<std::string>{"OLD MINC"});
}

}  // namespace
}  // namespace vktest
