// Radially symmetric meshes: radii, layers, ring geometry, names, the MESH
// records and the printout.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "meshm/meshm_fixture.hpp"
#include "support/capacity.hpp"

namespace vktest {
namespace {

// Builds small R-Z decks, runs them through the mesh maker and checks three results: the radii and
// thicknesses held in s->mm, the MESH records, and the printed report. The helpers assemble decks
// line by line, and each test passes one to run, confirms it was not stopped, then compares
// numbers worked out by hand. The later tests cover element naming, totals against a plain
// cylinder, and refused decks, which must end with an input error and leave an existing MESH file
// as it was.
constexpr double kPi8 = 3.14159265;

// A complete R-Z sub-block: label, radius sub-blocks, layers, closing blank.
std::vector<std::string> rz(const std::string& label, std::vector<std::string> radii,
                            std::vector<std::string> layers) {
  // The radii lines bring their own keywords (RADII, EQUID, LOGAR), so a test can chain several;
  // LAYER is added here, so the layers argument starts at the count.
  std::vector<std::string> d{label};
  d.insert(d.end(), radii.begin(), radii.end());
  d.push_back("LAYER");
  d.insert(d.end(), layers.begin(), layers.end());
  d.push_back("");
  return d;
}

const std::vector<std::string> kRadii0123{"RADII", I(4), L("0.") + L("1.") + L("2.") + L("3.")};
const std::vector<std::string> kLayers24{I(2), L("2.") + L("4.")};

// n layers of 1 m: the first thickness given, the others blank (repeated).
std::vector<std::string> unit_layers(int n) {
  std::vector<std::string> d{I(n), L("1.")};
  // One count line plus the value lines, eight values to a line, rounded up: n = 36 gives 1 + 43 /
  // 8 = 6 lines, the last four of them empty. n must be at least 1, since 0 would cut off the
  // thickness line too.
  d.resize(static_cast<std::size_t>(1 + (n + 7) / 8));
  return d;
}

using RzTest = MeshmTest;

TEST_F(RzTest, RadiiFromEquidAndLogar) {
  // EQUID: four steps of 1 after 0.1.
  Outcome o =
      run(rz("RZ2D ", {"RADII", I(1), L("0.1"), "EQUID", I(4) + B(5) + L("1.")}, {I(1), L("1.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  const std::vector<double> want{0.1, 1.1, 2.1, 3.1, 4.1};
  ASSERT_EQ(s->mm.NRAD, 5);
  // RC counts from 1 and want from 0, hence the shift.
  for (std::int64_t k = 1; k <= 5; ++k) EXPECT_NEAR(s->mm.RC(k), want[k - 1], 1e-12);
  // After the label come the ring count, then how many radii RADII, EQUID and LOGAR each supplied
  // (1, 4, 0), then the first and last radius. Five radii bound four rings.
  EXPECT_EQ(o.mesh[0], "ELEME ---     4    1    4    0   0.10000     4.100");

  // LOGAR: three radii after 0 ending at 7, first increment 1: q + q^2 + q^3 = 7.
  o = run(rz("RZ2D ", {"RADII", I(1), L("0."), "LOGAR", I(3) + B(5) + L("7.") + L("1.")},
             {I(1), L("1.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  EXPECT_TRUE(
      o.says(" FIND FACTOR FOR INCREASING RADIAL DISTANCES *****  NLOG =   3  RSTART = "
             "0.000000E+00  REND = 0.700000E+01  DR = 0.100000E+01"))
      << o.report;
  EXPECT_TRUE(o.says(" ITERATIONS FOUND INCREMENT FACTOR RAT =0.14883"));
  const double q = s->mm.RC(2);
  // The sum checks out as 1.4883 + 2.2150 + 3.2967 = 7.0. The tolerance is loose here because the
  // expected factor is written with five decimals, while the sum below is held to 1e-8.
  EXPECT_NEAR(q, 1.48830, 5e-6);
  EXPECT_NEAR(q + q * q + q * q * q, 7.0, 1e-8);
  EXPECT_NEAR(s->mm.RC(3), 3.7033, 5e-5);
  EXPECT_NEAR(s->mm.RC(4), 7.0, 1e-8);
  EXPECT_EQ(o.mesh[0], "ELEME ---     3    1    0    3   0.00000     7.000");

  // LOGAR without DR continues the last increment; (7 - 4)/1 = 3 = N gives q = 1.
  o = run(rz("RZ2D ", {"RADII", I(2), L("3.") + L("4."), "LOGAR", I(3) + B(5) + L("7.")},
             {I(1), L("1.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  EXPECT_TRUE(o.says("      AFTER   0 ITERATIONS FOUND INCREMENT FACTOR RAT =0.10000000E+01"))
      << o.report;
  // The increment stays at 4 - 3 = 1, so the radii after 4 are 5, 6 and 7.
  for (std::int64_t k = 3; k <= 5; ++k) EXPECT_DOUBLE_EQ(s->mm.RC(k), 2.0 + k);
}

TEST_F(RzTest, LayerThicknessesRepeatAndClip) {
  Outcome o =
      run(rz("RZ2D ", {"RADII", I(2), L("0.") + L("1.")}, {I(3), L("10.") + L("0.") + L("0.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  // A zero thickness takes the value of the layer above, so 10, 0, 0 becomes three layers of 10.
  // The third node then lies at 10 + 10 + 5 = 25.
  for (std::int64_t k = 1; k <= 3; ++k) EXPECT_EQ(s->mm.H(k), 10.0);
  // Nodal and total depths of the layer table.
  EXPECT_TRUE(o.says("      3   0.100000E+02   0.250000E+02   0.300000E+02"));

  o = run(rz("RZ2D ", {"RADII", I(2), L("0.") + L("1.")}, {I(2), L("10.") + L("-5.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  EXPECT_EQ(s->mm.H(1), 10.0);
  // A negative thickness is set to zero and, unlike a zero, does not repeat the layer above.
  EXPECT_EQ(s->mm.H(2), 0.0);
}

// Three rings of 1 m between radii 0..3, layers of 2 m and 4 m.
const std::string kE = B(10) + "    1";
// Fields are volume, outer horizontal area, mid radius and node depth. For ring 1 of layer 1: pi *
// 1 * 2 = 6.283, pi = 3.142, 0.5 and -1; layer 2 has its node at -(2 + 2) = -4. With two layers,
// each element has just one face on the top or bottom, so the area counts once. kE must stay
// defined above this list, as both are initialised in order of definition.
const std::vector<std::string> kElemsByRing{
    "A1  1" + kE + "0.6283E+010.3142E+01" + B(10) + "0.5000E+00" + B(10) + "-.1000E+01",
    "A2  1" + kE + "0.1257E+020.3142E+01" + B(10) + "0.5000E+00" + B(10) + "-.4000E+01",
    "A1  2" + kE + "0.1885E+020.9425E+01" + B(10) + "0.1500E+01" + B(10) + "-.1000E+01",
    "A2  2" + kE + "0.3770E+020.9425E+01" + B(10) + "0.1500E+01" + B(10) + "-.4000E+01",
    "A1  3" + kE + "0.3142E+020.1571E+02" + B(10) + "0.2500E+01" + B(10) + "-.1000E+01",
    "A2  3" + kE + "0.6283E+020.1571E+02" + B(10) + "0.2500E+01" + B(10) + "-.4000E+01",
};
// Radial connections come first, with direction 1, half a ring width on either side and area 2 *
// pi * r * height: 2 * pi * 1 * 2 = 12.57. Vertical ones have direction 3, half thicknesses 1 and
// 2, and the ring's area.
const std::vector<std::string> kConnections{
    "A1  1A1  2" + B(19) + "10.5000E+000.5000E+000.1257E+02",
    "A2  1A2  2" + B(19) + "10.5000E+000.5000E+000.2513E+02",
    "A1  2A1  3" + B(19) + "10.5000E+000.5000E+000.2513E+02",
    "A2  2A2  3" + B(19) + "10.5000E+000.5000E+000.5027E+02",
    "A1  1A2  1" + B(19) + "30.1000E+010.2000E+010.3142E+011.",
    "A1  2A2  2" + B(19) + "30.1000E+010.2000E+010.9425E+011.",
    "A1  3A2  3" + B(19) + "30.1000E+010.2000E+010.1571E+021.",
};

TEST_F(RzTest, MeshFileRecordsInBothOrderings) {
  Outcome o = run(rz("RZ2D ", kRadii0123, kLayers24));
  ASSERT_FALSE(o.stopped()) << o.report;
  std::vector<std::string> want{"ELEME ---     3    4    0    0   0.00000     3.000"};
  want.insert(want.end(), kElemsByRing.begin(), kElemsByRing.end());
  want.push_back("     ");
  want.push_back("CONNE");
  want.insert(want.end(), kConnections.begin(), kConnections.end());
  want.push_back("     ");
  EXPECT_EQ(o.mesh, want);
  // The printout lists each layer's rings in ring order.
  EXPECT_TRUE(o.says("  K =    1   A1  1 A1  2 A1  3\n  K =    2   A2  1 A2  2 A2  3\n"))
      << o.report;
  EXPECT_TRUE(
      o.says(" *                    2-D R-Z MESH WITH NR*NLAY =    3 *   2  =   6 GRID "
             "BLOCKS"));

  // Layer by layer: the same records, elements in another order, same printout.
  o = run(rz("RZ2DL", kRadii0123, kLayers24));
  ASSERT_FALSE(o.stopped()) << o.report;
  // Skips the heading and takes the 3 * 2 element records.
  const std::vector<std::string> elems(o.mesh.begin() + 1, o.mesh.begin() + 7);
  // The even entries of the ring-by-ring list are layer 1, the odd ones layer 2.
  EXPECT_EQ(elems, (std::vector<std::string>{kElemsByRing[0], kElemsByRing[2], kElemsByRing[4],
                                             kElemsByRing[1], kElemsByRing[3], kElemsByRing[5]}));
  EXPECT_EQ(section(o.mesh, "CONNE"), kConnections);
  EXPECT_TRUE(o.says("  K =    1   A1  1 A1  2 A1  3\n  K =    2   A2  1 A2  2 A2  3\n"));
  // Ring geometry table, height 1 m.
  EXPECT_TRUE(
      o.says("    2   0.15000E+01   0.20000E+01   0.50000E+00   0.94248E+01   0.12566E+02"));
}

TEST_F(RzTest, NamesAcrossTheCharacterTable) {
  // 235 rings of 1 m and 36 layers: ring 100 of layer 1 and ring 235 of layer 36.
  Outcome o =
      run(rz("RZ2D ", {"RADII", I(1), L("0."), "EQUID", I(235) + B(5) + L("1.")}, unit_layers(36)));
  ASSERT_FALSE(o.stopped()) << o.report;
  const auto elems = section(o.mesh, o.mesh[0].substr(0, 5));
  // Must hold before the fixed positions below are read.
  ASSERT_EQ(elems.size(), 235u * 36u);
  // Ring by ring: element (I, K) is number (I-1)*36 + K.
  EXPECT_EQ(elems[(100 - 1) * 36 + 0].substr(0, 5), "A11 0");
  EXPECT_EQ(elems[(99 - 1) * 36 + 0].substr(0, 5), "A1 99");
  // The first two characters give the layer and the last three the ring. Layer 35 is AZ, so layer
  // 36 moves on to B1. Ring 100 reads "1 0" because its last two digits are written as a blank and
  // a zero.
  EXPECT_EQ(elems[(235 - 1) * 36 + 35].substr(0, 5), "B1235");
  EXPECT_EQ(elems[(1 - 1) * 36 + 34].substr(0, 5), "AZ  1");
}

TEST_F(RzTest, VolumesAndAreasAddUpToTheCylinder) {
  // Uneven radii and layers, one layer thickness repeated.
  Outcome o = run(rz("RZ2D ",
                     {"RADII", I(2), L("0.1") + L("0.3"), "EQUID", I(3) + B(5) + L("0.5"), "LOGAR",
                      I(5) + B(5) + L("40.")},
                     {I(3), L("1.5") + L("0.") + L("3.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  // The zero thickness repeats 1.5, so the height is 1.5 + 1.5 + 3 = 6.
  const double r1 = s->mm.RC(1), rn = s->mm.RC(s->mm.NRAD), htot = 6.0;
  EXPECT_NEAR(rn, 40.0, 1e-8);
  double vol = 0, aht = 0;
  for (const auto& e : section(o.mesh, "ELEME")) {
    vol += field(e, 21);
    aht += field(e, 31);
  }
  const double disk = kPi8 * (rn * rn - r1 * r1);
  // The records carry four significant digits, so sums over them can match only to a relative
  // tolerance.
  EXPECT_NEAR(vol, disk * htot, 2e-4 * disk * htot);
  EXPECT_NEAR(aht, 2 * disk, 2e-4 * 2 * disk);  // top and bottom
  // Radial faces between rings 1 and 2 over all layers: the cylinder at RC(2).
  double face = 0;
  // Characters 3 to 5 of the first name hold the ring, and the direction digit drops ring 1's
  // vertical connections, whose field at 51 is a horizontal area.
  for (const auto& c : section(o.mesh, "CONNE"))
    if (c.substr(0, 5).substr(2) == "  1" && c[29] == '1') face += field(c, 51);
  // The tolerance scales with the sum found, so a filter that matches nothing gives zero tolerance
  // and fails.
  EXPECT_NEAR(face, 2 * kPi8 * 0.3 * htot, 2e-4 * face);
}

TEST_F(RzTest, SingleLayerHasTopAndBottomArea) {
  Outcome o = run(rz("RZ2D ", kRadii0123, {I(1), L("2.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  const auto e = section(o.mesh, "ELEME");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].substr(20, 20), "0.1885E+020.1885E+02");  // 2 m * 3 pi and 2 * 3 pi
  // Three rings in one layer leave two radial connections.
  EXPECT_EQ(section(o.mesh, "CONNE").size(), 2u);          // no vertical connections
}

TEST_F(RzTest, RefusedInputLeavesMeshAlone) {
  // The expected messages, such as the one for too many elements, depend on the default array
  // sizes.
  if (!vktest::default_capacities()) GTEST_SKIP() << vktest::kDefaultCapacitiesOnly;
  struct Case {
    const char* what;
    std::vector<std::string> deck;
    const char* message;
  };
  // Counts sit just past a limit where there is one: 3600 steps after one radius make 3600 rings
  // against 3599. In the last case 1201 * 10 = 12010 elements need 1200 * 10 radial and 1201 * 9
  // vertical connections, 22809 in all.
  const Case cases[] = {
      {"unknown sub-block",
       {"RZ2D ", "RADIX", I(1), L("1."), ""},
       " HAVE READ UNKNOWN BLOCK LABEL RADIX  ---  STOP EXECUTION"},
      {"EQUID without a radius", rz("RZ2D ", {"EQUID", I(2) + B(5) + L("1.")}, kLayers24),
       "EQUID CONTINUES FROM THE LAST RADIUS, BUT NO RADIUS PRECEDES IT"},
      {"LOGAR without increment",
       rz("RZ2D ", {"RADII", I(1), L("1."), "LOGAR", I(2) + B(5) + L("9.")}, kLayers24),
       "LOGAR CONTINUES FROM THE LAST RADIUS, BUT NO INCREMENT PRECEDES IT"},
      {"LOGAR ending at its start",
       rz("RZ2D ", {"RADII", I(1), L("1."), "LOGAR", I(2) + B(5) + L("1.") + L("1.")}, kLayers24),
       "NO INCREMENT FACTOR EXISTS FOR NLOG =     2 RADII"},
      {"one radius", rz("RZ2D ", {"RADII", I(1), L("1.")}, kLayers24),
       "AN R-Z MESH NEEDS AT LEAST 2 RADII AND 1 LAYER; HAVE READ      1 RADII"},
      {"no layer", rz("RZ2D ", kRadii0123, {I(0)}), "AN R-Z MESH NEEDS AT LEAST 2 RADII"},
      {"911 layers", rz("RZ2D ", kRadii0123, unit_layers(911)),
       " R-Z ELEMENT NAMES REACH AT MOST  910 LAYERS; THE MESH HAS    911 LAYERS"},
      {"3600 rings",
       rz("RZ2D ", {"RADII", I(1), L("0."), "EQUID", I(3600) + B(5) + L("1.")}, {I(1), L("1.")}),
       " R-Z ELEMENT NAMES REACH AT MOST 3599 RINGS; THE RADII GIVEN SO FAR MAKE   3600 RINGS"},
      {"too many elements",
       rz("RZ2D ", {"RADII", I(1), L("0."), "EQUID", I(1201) + B(5) + L("1.")}, unit_layers(10)),
       " THE GENERATED MESH HAS     12010 ELEMENTS AND     22809 CONNECTIONS;"},
  };
  for (const auto& c : cases) {
    // Written afresh for each case, so a deck that overwrote MESH cannot affect the next one.
    put("MESH", "OLD MESH\n");
    Outcome o = run(c.deck);
    EXPECT_EQ(o.stop, vk::kExitInput) << c.what;
    EXPECT_TRUE(o.says(c.message)) << c.what << "\n" << o.report;
    EXPECT_EQ(o.mesh, std::vector<std::string>{"OLD MESH"}) << c.what;
  }
}

}  // namespace
}  // namespace vktest
