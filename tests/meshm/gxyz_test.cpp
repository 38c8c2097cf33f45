// Cartesian meshes: increments, names, the MESH records, geometry sums, the
// printout and the refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "meshm/meshm_fixture.hpp"
#include "support/capacity.hpp"

namespace vktest {
namespace {

// An increment record: direction, count, increment (blank: values follow).
std::string inc(const char* dir, long n, const std::string& del = "") {
  // The direction fills columns 1-2, the count is right-justified in columns 6-10 and the
  // increment starts in column 11. With the default del that last field is ten blanks, and the
  // caller has to supply the values record next, as the NX entry of RowOfThreeElements does.
  return std::string(dir) + B(3) + I(n) + L(del);
}

// A complete XYZ sub-block with the closing blank records.
std::vector<std::string> xyz(const std::string& deg, std::vector<std::string> recs) {
  // The records are inserted unchanged, so a case can leave out a direction or give one twice; the
  // counts are not checked here.
  std::vector<std::string> d{"XYZ  ", L(deg)};
  d.insert(d.end(), recs.begin(), recs.end());
  d.push_back("");  // ends the increments
  d.push_back("");  // ends the mesh maker
  return d;
}

using XyzTest = MeshmTest;

TEST_F(XyzTest, RowOfThreeElements) {
  Outcome o = run(xyz(
      "0.", {inc("NX", 3), L("1.") + L("2.") + L("3."), inc("NY", 1, "2."), inc("NZ", 1, "4.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  const std::string d = B(10) + "    1";
  // Worked by hand from DX = 1, 2, 3, DY = 2 and DZ = 4. The volumes are 8, 16 and 24. The single
  // layer is both top and bottom, so its exchange area is 2*DX*DY = 4, 8, 12. The centres lie at X
  // = 0.5, 2.0, 4.5 and at Z = -2, half a layer below the origin. A connection holds the two half
  // widths (0.5 and 1.0 for the first) and the face DY*DZ = 8.
  EXPECT_EQ(o.mesh,
            (std::vector<std::string>{
                "ELEME",
                "A11 1" + d + "0.8000E+010.4000E+01" + B(10) + "0.5000E+000.1000E+01-.2000E+01",
                "A11 2" + d + "0.1600E+020.8000E+01" + B(10) + "0.2000E+010.1000E+01-.2000E+01",
                "A11 3" + d + "0.2400E+020.1200E+02" + B(10) + "0.4500E+010.1000E+01-.2000E+01",
                "     ",
                "CONNE",
                "A11 1A11 2" + B(19) + "10.5000E+000.1000E+010.8000E+01",
                "A11 2A11 3" + B(19) + "10.1000E+010.1500E+010.8000E+01",
                "     ",
            }));
  EXPECT_TRUE(
      o.says(" GENERATE CARTESIAN MESH WITH NX*NY*NZ =    3 *   1 *   1  =      3  GRID "
             "BLOCKS"));
  EXPECT_TRUE(o.says("\n   DELTA-X  (   3 INCREMENTS)\n\n" + B(13) + "1" + B(10) + "2"));
  EXPECT_TRUE(o.says("\n" + B(10) + " 0.1000E+01 0.2000E+01 0.3000E+01\n"));
}

TEST_F(XyzTest, InclinationSetsBeta) {
  struct Case {
    const char* deg;
    const char* beta_y;
    const char* beta_z;
  };
  // The expected BETA is the sine of the angle along Y and the cosine along Z: 30 degrees gives
  // 0.5 and 0.8660, 0 degrees gives 0 and 1.
  for (const Case& c :
       {Case{"0.", "0.0000E+00", "0.1000E+01"}, Case{"30.", "0.5000E+00", "0.8660E+00"}}) {
    Outcome o = run(xyz(c.deg, {inc("NX", 2, "1."), inc("NY", 2, "1."), inc("NZ", 2, "1.")}));
    ASSERT_FALSE(o.stopped()) << o.report;
    const auto conne = section(o.mesh, "CONNE");
    // A 2 x 2 x 2 mesh has 1*2*2 = 4 inner faces in each of three directions.
    ASSERT_EQ(conne.size(), 12u);
    // From the first element: along X to A11 2, along Y to A12 1, along Z to A21 1.
    EXPECT_EQ(conne[0].substr(0, 30), "A11 1A11 2" + B(19) + "1");
    EXPECT_EQ(conne[0].size(), 60u);  // no BETA along X
    EXPECT_EQ(conne[1].substr(0, 30), "A11 1A12 1" + B(19) + "2");
    // BETA starts in column 61, after two names, the direction number in column 30 and three
    // ten-column reals.
    EXPECT_EQ(conne[1].substr(60), c.beta_y);
    EXPECT_EQ(conne[2].substr(0, 30), "A11 1A21 1" + B(19) + "3");
    EXPECT_EQ(conne[2].substr(60), c.beta_z);
  }
}

TEST_F(XyzTest, NameBlocks) {
  Outcome o = run(xyz("0.", {inc("NX", 199, "1."), inc("NY", 1, "1."), inc("NZ", 1, "1.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  auto e = section(o.mesh, "ELEME");
  ASSERT_EQ(e.size(), 199u);
  // A block letter covers 99 columns, and e counts from 0: e[98] is column 99, the last of block
  // A, and column 199 = 2*99 + 1 opens block C.
  EXPECT_EQ(e[98].substr(0, 5), "A1199");
  EXPECT_EQ(e[99].substr(0, 5), "B11 1");
  EXPECT_EQ(e[197].substr(0, 5), "B1199");
  EXPECT_EQ(e[198].substr(0, 5), "C11 1");

  // Rows and layers beyond 35 take further blocks as well.
  struct Probe {
    int i, j, k;
    const char* name;
  };
  struct Grid {
    int nx, ny, nz;
    std::vector<Probe> probes;
  };
  // The second and third characters count layers and rows as 1-9 then A-Z, so Z stands for 35 and
  // number 36 starts over at 1 in a new block. The letters run through the Z blocks first: in the
  // first grid K = 36 gives B and only J = 36 moves on to C; in the second grid the same holds for
  // Z before X.
  const Grid grids[] = {
      {1,
       36,
       36,
       {{1, 1, 35, "AZ1 1"},
        {1, 1, 36, "B11 1"},
        {1, 36, 1, "C11 1"},
        {1, 36, 36, "D11 1"},
        {1, 35, 36, "B1Z 1"}}},
      {100, 1, 36, {{99, 1, 36, "B1199"}, {100, 1, 1, "C11 1"}, {100, 1, 36, "D11 1"}}},
  };
  for (const Grid& g : grids) {
    o = run(xyz("0.", {inc("NX", g.nx, "1."), inc("NY", g.ny, "1."), inc("NZ", g.nz, "1.")}));
    ASSERT_FALSE(o.stopped()) << o.report;
    e = section(o.mesh, "ELEME");
    ASSERT_EQ(e.size(), static_cast<std::size_t>(g.nx * g.ny * g.nz));
    // ELEME lists K fastest, then J, then I. Probe (1, 36, 1) of the 36 x 36 grid is therefore at
    // index (0*36 + 35)*36 + 0 = 1260. The probes count from 1.
    for (const Probe& p : g.probes)
      EXPECT_EQ(
          e[static_cast<std::size_t>(((p.i - 1) * g.ny + (p.j - 1)) * g.nz + p.k - 1)].substr(0, 5),
          p.name)
          << p.i << " " << p.j << " " << p.k;
  }
}

TEST_F(XyzTest, VolumesAndFacesAddUpToTheBox) {
  // The second NX record adds to the first instead of replacing it: 1 + 2.5 + 0.5 + 3 = 7, then
  // two of 1.5 make 10, in six columns.
  Outcome o = run(xyz("0.", {inc("NX", 4), L("1.") + L("2.5") + L("0.5") + L("3."),
                             inc("NX", 2, "1.5"), inc("NY", 3), L("2.") + L("0.7") + L("4."),
                             inc("NZ", 5), L("0.3") + L("1.") + L("2.") + L("1.2") + L("0.8")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  const double lx = 10.0, ly = 6.7, lz = 5.3;
  double vol = 0, aht = 0;
  for (const auto& e : section(o.mesh, "ELEME")) {
    vol += field(e, 21);
    aht += field(e, 31);
  }
  // The records carry four significant digits, so sums agree only to about 1e-4 of their size.
  EXPECT_NEAR(vol, lx * ly * lz, 1e-4 * lx * ly * lz);
  // The top and the bottom layer each contribute the full plan area LX*LY, hence the factor 2.
  EXPECT_NEAR(aht, 2 * lx * ly, 1e-4 * lx * ly);
  double face[4] = {0, 0, 0, 0};
  int n[4] = {0, 0, 0, 0};
  for (const auto& c : section(o.mesh, "CONNE")) {
    // Column 30 holds the direction as one digit, 1 to 3, which indexes both tallies; slot 0 stays
    // unused.
    const int isot = c[29] - '0';
    face[isot] += field(c, 51);
    ++n[isot];
  }
  // N increments have N - 1 inner planes, so X has 5 planes of 3*5 faces, and each plane adds up
  // to the full cross-section LY*LZ below.
  EXPECT_EQ(n[1], 5 * 3 * 5);
  EXPECT_EQ(n[2], 6 * 2 * 5);
  EXPECT_EQ(n[3], 6 * 3 * 4);
  EXPECT_NEAR(face[1], 5 * ly * lz, 1e-4 * face[1]);
  EXPECT_NEAR(face[2], 2 * lx * lz, 1e-4 * face[2]);
  EXPECT_NEAR(face[3], 4 * lx * ly, 1e-4 * face[3]);
}

TEST_F(XyzTest, PrintoutSlicesAlongTheSmallestDimension) {
  // With 2 x 3 x 1 elements Z is the smallest dimension and gives the slices, X gives the rows and
  // Y, the largest, the columns.
  Outcome o = run(xyz("0.", {inc("NX", 2, "1."), inc("NY", 3, "1."), inc("NZ", 1, "1.")}));
  ASSERT_FALSE(o.stopped()) << o.report;
  const std::string star = "*";
  EXPECT_TRUE(o.says(" *" + B(20) + "CARTESIAN MESH WITH NX*NY*NZ =    2 *   3 *   1  GRID BLOCKS" +
                     B(49) + star + "\n"));
  EXPECT_TRUE(o.says(" *" + B(20) + "THE MESH WILL BE PRINTED AS SLICES FOR K = 1 TO K = NZ =   1" +
                     B(49) + star + "\n"))
      << o.report;
  EXPECT_TRUE(o.says("EACH SLICE HAS ROWS FOR I = 1 TO I = NX =   2"));
  EXPECT_TRUE(o.says("EACH ROW HAS COLUMNS FOR J = 1 TO J = NY =   3"));
  EXPECT_TRUE(o.says(" SLICE WITH K =   1\n\n   COLUMN J =  1     2"));
  EXPECT_TRUE(o.says("\n ROWS\n  I =    1   A11 1 A12 1 A13 1\n  I =    2   A11 2 A12 2 A13 2\n"));
  for (const auto& l : o.report_lines)
    if (l.rfind(" *", 0) == 0) {
      // One leading blank plus 131 columns of box; a wrong count of padding blanks would break the
      // right-hand border.
      EXPECT_EQ(l.size(), 132u) << l;
    }
}

TEST_F(XyzTest, RefusedMeshesLeaveMeshAlone) {
  // The last two cases depend on the array sizes, so they hold only for a build with the default
  // capacities.
  if (!vktest::default_capacities()) GTEST_SKIP() << vktest::kDefaultCapacitiesOnly;
  struct Case {
    const char* what;
    std::vector<std::string> recs;
    const char* message;
  };
  // Each count is chosen to pass a limit. 2575 columns are 26*99 + 1, one more than 26 letters can
  // name. 100*121 = 12100 elements have 99*121 + 100*120 = 23979 connections. The last mesh has
  // fewer elements, 23*23*22 = 11638, but 33373 connections, so there it is the connections that
  // refuse it.
  const Case cases[] = {
      {"no layers",
       {inc("NX", 2, "1."), inc("NY", 2, "1.")},
       "NEEDS AT LEAST ONE INCREMENT IN EACH DIRECTION; HAVE READ NX =     2, NY =     2, NZ =     "
       "0"},
      {"27 name blocks",
       {inc("NX", 2575, "1."), inc("NY", 1, "1."), inc("NZ", 1, "1.")},
       " THE CARTESIAN MESH NEEDS    27 NAME BLOCKS (  27 IN X *   1 IN Y *   1 IN Z);"},
      {"elements",
       {inc("NX", 100, "1."), inc("NY", 121, "1."), inc("NZ", 1, "1.")},
       " THE GENERATED MESH HAS     12100 ELEMENTS AND     23979 CONNECTIONS;"},
      {"connections",
       {inc("NX", 23, "1."), inc("NY", 23, "1."), inc("NZ", 22, "1.")},
       " THE GENERATED MESH HAS     11638 ELEMENTS AND     33373 CONNECTIONS;"},
  };
  for (const auto& c : cases) {
    // Known contents are put back for each case, so that a refusal that comes after writing has
    // begun would show up in o.mesh.
    put("MESH", "OLD MESH\n");
    Outcome o = run(xyz("0.", c.recs));
    EXPECT_EQ(o.stop, vk::kExitInput) << c.what;
    EXPECT_TRUE(o.says(c.message)) << c.what << "\n" << o.report;
    EXPECT_EQ(o.mesh, std::vector<std::string>{"OLD MESH"}) << c.what;
  }
}

}  // namespace
}  // namespace vktest
