// Cartesian meshes of NX*NY*NZ elements: X horizontal, Y inclined by DEG
// degrees against the horizontal, Z layers counted downwards from the top.
#include "meshm/gxyz.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "common/registry.hpp"
#include "meshm/meshm_common.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

using meshm::CT;

// Turns axis increments from the deck into a Cartesian mesh file and a printed map of its element
// names. GXYZ gathers the increments per axis, stops if the mesh is empty, too large or cannot be
// named, and then writes the element and connection sections of MESH. It reads the names back into
// the shared array s.el.ELEM, from which PCAR prints them. The layer index runs fastest in both
// the file and the array, and PCAR's index formula depends on that order.
constexpr double kPi = 3.14159265;
// Name blocks available for the first character (A..Z).
constexpr i64 kMaxBlocks = 26;

// Element name of column i, row j, layer k: the first character numbers the
// block of 99 columns, 35 rows and 35 layers, then layer, row and column.
struct XyzName {
  // The number lies in 1..99 and is printed with I2, so a name fills five columns and has a blank
  // before a single digit.
  char c1, c2, c3;
  i64 num;
};

struct Grid {
  // The block counts nyq and nzq serve as radices for the first character. The X block is the
  // leading digit, so its count is not needed here.
  i64 nx, ny, nz, nyq, nzq;
  XyzName name(i64 i, i64 j, i64 k) const {
    // With ny = 40 and nz = 10, nyq is 2 and nzq is 1. Element (100, 36, 3) then has iq = 1, jq =
    // 1, kq = 0, which gives CT(13) = 'D' and the name "D31 1". The highest of the 26 blocks
    // reaches CT(35) = 'Z', the end of the table.
    const i64 iq = (i - 1) / 99, jq = (j - 1) / 35, kq = (k - 1) / 35;
    return XyzName{CT(10 + kq + nzq * jq + nzq * nyq * iq), CT((k - 1) % 35 + 1),
                   CT((j - 1) % 35 + 1), (i - 1) % 99 + 1};
  }
};

// Centres along one axis from its increments.
OneBased<double> centres(const OneBased<double>& d, double sign) {
  OneBased<double> c(static_cast<std::size_t>(d.size()));
  // Each step adds half of both neighbouring increments: 2, 4, 6 give centres 1, 4, 9, or their
  // negatives when sign is -1. The first centre is set apart because it has no predecessor.
  for (i64 n = 1; n <= d.size(); ++n)
    c(n) = n == 1 ? sign * d(1) / 2.0 : c(n - 1) + sign * (d(n - 1) / 2.0 + d(n) / 2.0);
  return c;
}

}  // namespace

void GXYZ(State& s) {
  static const UnitInfo kUnit{"GXYZ", "1.0", "16 JUNE      1999",
                              "GENERATE 1, 2, OR 3-D CARTESIAN MESH"};
  static const Format kList("(8E10.4)");
  static const Format kIncr("(A2,3X,I5,E10.4)");
  static const Format kHead(
      "(/' GENERATE CARTESIAN MESH WITH NX*NY*NZ = ',I4,' *',I4,' *',I4,'  =  ',I5,'  GRID "
      "BLOCKS'/1X,131('*')//'   THE X-AXIS IS HORIZONTAL; THE Y-AXIS IS ROTATED BY ',E10.4,' "
      "DEGREES AGAINST THE HORIZONTAL'//'   THE GRID INCREMENTS ARE AS FOLLOWS')");
  static const Format kDX(
      "(//'   DELTA-X  (',I4,' INCREMENTS)'//13X,9(A1,10X),'10'//1(10X,10(1X,E10.4)))");
  static const Format kDY(
      "(//'   DELTA-Y  (',I4,' INCREMENTS)'//13X,9(A1,10X),'10'//1(10X,10(1X,E10.4)))");
  static const Format kDZ(
      "(//'   DELTA-Z  (',I4,' INCREMENTS)'//13X,9(A1,10X),'10'//1(10X,10(1X,E10.4)))");
  static const Format kStars("(/' ',131('*'))");
  static const Format kEmpty(
      "(' A CARTESIAN MESH NEEDS AT LEAST ONE INCREMENT IN EACH DIRECTION; HAVE READ NX =',I6,"
      "', NY =',I6,', NZ =',I6,'  ---  STOP EXECUTION')");
  static const Format kBlocks(
      "(' THE CARTESIAN MESH NEEDS',I6,' NAME BLOCKS (',I4,' IN X *',I4,' IN Y *',I4,' IN Z);',"
      "' THE CHARACTER TABLE PROVIDES',I3/' FILE *MESH* IS NOT WRITTEN  ---  STOP EXECUTION')");
  static const Format kElem("(3A1,I2,10X,A5,2E10.4,10X,3E10.4)");
  static const Format kConn("(2(3A1,I2),19X,A1,4E10.4)");
  static const Format kName("(A5)");

  enter_unit(s.mm.icall_gxyz, s.vers(), kUnit);
  SeqFile& mesh = s.files.MESH;
  mesh.rewind();

  // Angle, then increment records until the first one with another code.
  std::array<double, 8> deg{};
  meshm::deck_read(s, kList, "THE ANGLE DEG OF SUB-BLOCK XYZ", std::span<double>(deg));
  // A direction with more increments than elements fit is refused below;
  // beyond that only the count is kept.
  std::array<OneBased<double>, 3> del;  // DELTA-X, -Y, -Z
  // These are the full counts from the deck, which may exceed the lengths of the lists in del.
  std::array<i64, 3> cnt{};
  for (;;) {
    FStr<2> code;
    i64 n = 0;
    double d = 0;
    meshm::deck_read(s, kIncr, "AN INCREMENT RECORD NX, NY, NZ OR A BLANK RECORD", code, n, d);
    const int axis = code == "NX" ? 0 : code == "NY" ? 1 : code == "NZ" ? 2 : -1;
    // The record that ends the loop is consumed here, so MESHM takes its next label from the
    // record after it.
    if (axis < 0) break;
    if (n <= 0) continue;
    const auto a = static_cast<std::size_t>(axis);
    auto& list = del[a].raw();
    // Skipping n <= 0 above keeps the clamp bounds in order. Once the count has passed kMNEL the
    // room is 0, so a list holds the smaller of the count and kMNEL.
    const auto room = static_cast<std::size_t>(std::clamp<i64>(kMNEL - cnt[a], 0, n));
    cnt[a] += n;
    // A nonzero value is repeated n times, while zero means that n separate values follow. Records
    // of one axis add up: 3 times 10 and then 2 times 5 give 10, 10, 10, 5, 5.
    if (d != 0.0) {
      list.insert(list.end(), room, d);
    } else {
      std::vector<double> vals(static_cast<std::size_t>(n));
      // All n values are read even if only some are kept, so that the deck stands at the next
      // increment record.
      meshm::deck_read(s, kList, "THE INCREMENTS OF AN NX, NY OR NZ RECORD",
                       std::span<double>(vals));
      list.insert(list.end(), vals.begin(), vals.begin() + static_cast<std::ptrdiff_t>(room));
    }
  }
  const i64 nx = cnt[0], ny = cnt[1], nz = cnt[2];
  const double theta = deg[0] * kPi / 180.0;
  // Products that cannot overflow, for the counts of a mesh that is refused.
  auto mul = [](i64 a, i64 b) {
    // Both factors are zero or positive, and the test for a = 0 avoids a division by zero. A
    // product that would overflow becomes the largest i64.
    return a != 0 && b > std::numeric_limits<i64>::max() / a ? std::numeric_limits<i64>::max()
                                                             : a * b;
  };
  auto add = [](i64 a, i64 b) {
    return a > std::numeric_limits<i64>::max() - b ? std::numeric_limits<i64>::max() : a + b;
  };
  const i64 nel = mul(mul(nx, ny), nz);
  write(s.out(), kHead, nx, ny, nz, nel, deg[0]);

  // Refuse what cannot be stored or named before MESH is touched.
  if (nx < 1 || ny < 1 || nz < 1) {
    write(s.out(), kEmpty, nx, ny, nz);
    meshm::stop_input(s);
  }
  // Neighbours along an axis number one less than its elements: a 3*2*2 mesh has 8 + 6 + 6 = 20
  // connections. Passing this check also means that no axis exceeds kMNEL, so the lists in del are
  // complete.
  meshm::check_capacity(
      s, nel,
      add(add(mul(mul(nx - 1, ny), nz), mul(mul(nx, ny - 1), nz)), mul(mul(nx, ny), nz - 1)),
      "MESH");
  // These divisions round up: 99 columns need one block and 100 need two. Each result is at most
  // its element count, so their product cannot exceed nel.
  const i64 nxq = (nx - 1) / 99 + 1, nyq = (ny - 1) / 35 + 1, nzq = (nz - 1) / 35 + 1;
  if (nxq * nyq * nzq > kMaxBlocks) {
    write(s.out(), kBlocks, nxq * nyq * nzq, nxq, nyq, nzq, kMaxBlocks);
    meshm::stop_input(s);
  }

  const char* kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  const Format* kDel[] = {&kDX, &kDY, &kDZ};
  for (std::size_t a = 0; a < 3; ++a) {
    OutList items;
    // The items must follow the order of the format: the count, nine column digits, then the
    // increments.
    items.add(del[a].size());
    for (const char* c : kDigits) items.add(c);
    items.add(std::span<const double>(del[a].raw()));
    vwrite(s.out(), *kDel[a], items.view());
  }
  write(s.out(), kStars);

  const OneBased<double>&dx = del[0], &dy = del[1], &dz = del[2];
  const Grid g{nx, ny, nz, nyq, nzq};
  // Z centres are negative because layers are counted downwards from zero at the top.
  const OneBased<double> x = centres(dx, 1.0), y = centres(dy, 1.0), z = centres(dz, -1.0);
  mesh.begin_rewrite();
  mesh.put("ELEME");
  for (i64 i = 1; i <= nx; ++i) {
    for (i64 j = 1; j <= ny; ++j) {
      for (i64 k = 1; k <= nz; ++k) {
        const XyzName n = g.name(i, j, k);
        const double top = dx(i) * dy(j);
        // Only the top and bottom layers get an outer area. With dx = 10 and dy = 5 that is 50
        // each, and a single layer, being both, gets 100.
        const double aht = (k == 1 ? top : 0.0) + (k == nz ? top : 0.0);
        // The domain is written as the number 1 in columns 16-20, where MINCME requires a number.
        write(mesh, kElem, n.c1, n.c2, n.c3, n.num, "    1", top * dz(k), aht, x(i), y(j), z(k));
      }
    }
  }
  mesh.put(meshm::kBlankRecord);

  mesh.put("CONNE");
  const double sinb = std::sin(theta), cosb = std::cos(theta);
  for (i64 i = 1; i <= nx; ++i) {
    for (i64 j = 1; j <= ny; ++j) {
      for (i64 k = 1; k <= nz; ++k) {
        const XyzName a = g.name(i, j, k);
        // Elements are linked only to their successor on each axis, so an interface is written
        // once. X is horizontal, so this record ends after the area.
        if (i < nx) {
          const XyzName b = g.name(i + 1, j, k);
          write(mesh, kConn, a.c1, a.c2, a.c3, a.num, b.c1, b.c2, b.c3, b.num, '1', dx(i) / 2.0,
                dx(i + 1) / 2.0, dy(j) * dz(k));
        }
        if (j < ny) {
          const XyzName b = g.name(i, j + 1, k);
          write(mesh, kConn, a.c1, a.c2, a.c3, a.num, b.c1, b.c2, b.c3, b.num, '2', dy(j) / 2.0,
                dy(j + 1) / 2.0, dx(i) * dz(k), sinb);
        }
        // At zero degrees cosb is exactly 1, the value by which MINCME recognises vertical
        // connections under the MMVER option.
        if (k < nz) {
          const XyzName b = g.name(i, j, k + 1);
          write(mesh, kConn, a.c1, a.c2, a.c3, a.num, b.c1, b.c2, b.c3, b.num, '3', dz(k) / 2.0,
                dz(k + 1) / 2.0, dx(i) * dy(j), cosb);
        }
      }
    }
  }
  mesh.put(meshm::kBlankRecord);

  // Read the names back from the completed file for the printout.
  mesh.rewind();
  std::string header;
  // Skipping the ELEME header makes the first name read ELEM(1).
  mesh.get(header);
  s.el.fit(nx * ny * nz);
  for (i64 n = 1; n <= nx * ny * nz; ++n) {
    if (read(mesh, kName, s.el.ELEM(n)) == ReadStatus::Eof)
      throw InputError(mesh.name(), mesh.line(), "END OF FILE, EXPECTED THE GENERATED ELEMENTS");
  }
  PCAR(s, nx, ny, nz);
}

void PCAR(State& s, i64 nx, i64 ny, i64 nz) {
  static const UnitInfo kUnit{"PCAR", "1.0", "25 MARCH     1991",
                              "MAKE STRUCTURED PRINTOUT OF CARTESIAN MESH"};
  static const Format kBanner(
      "(A1/' ',131('*')/' *',20X,'CARTESIAN MESH WITH NX*NY*NZ = ',I4,' *',I4,' *',I4,'  GRID "
      "BLOCKS',49X,'*'/' ',131('*'))");
  static const Format kSlices(
      "(' *',129X,'*'/' *',20X,'THE MESH WILL BE PRINTED AS SLICES FOR ',A1,' = 1 TO ',A1,' = ',"
      "A2,' =',I4,49X,'*')");
  static const Format kRows(
      "(' *',129X,'*'/' *',20X,'EACH SLICE HAS ROWS FOR ',A1,' = 1 TO ',A1,' = ',A2,' =',I4,64X,"
      "'*')");
  static const Format kCols(
      "(' *',129X,'*'/' *',20X,'EACH ROW HAS COLUMNS FOR ',A1,' = 1 TO ',A1,' = ',A2,' =',I4,63X,"
      "'*')");
  static const Format kSlice("(' ',131('*')//' SLICE WITH ',A1,' =',I4/)");
  static const Format kColumns(
      "('   COLUMN ',A1,' =  1     2     3     4     5     6     ','7     8     9    10    11    "
      "12    13    14    15    16    17  ','  18    19    20'/' ROWS')");
  static const Format kRow("('  ',A1,' = ',I4,2X,20(1X,A5)/1(12X,20(1X,A5)))");

  enter_unit(s.mm.icall_pcar, s.vers(), kUnit);
  write(s.out(), kBanner, kFormFeed, nx, ny, nz);

  // Fewest elements across the slices, most along the rows; equal counts
  // keep the order I, J, K.
  const std::array<i64, 3> count{nx, ny, nz};
  std::array<int, 3> ax{0, 1, 2};  // slice, row, column axis
  // Counts of 10, 1 and 5 give slices over J, rows over K and columns over I.
  std::stable_sort(ax.begin(), ax.end(), [&](int a, int b) {
    return count[static_cast<std::size_t>(a)] < count[static_cast<std::size_t>(b)];
  });
  static const char* kLetter[] = {"I", "J", "K"};
  static const char* kCount[] = {"NX", "NY", "NZ"};
  const Format* kLine[] = {&kSlices, &kRows, &kCols};
  for (std::size_t r = 0; r < 3; ++r) {
    const auto a = static_cast<std::size_t>(ax[r]);
    write(s.out(), *kLine[r], kLetter[a], kLetter[a], kCount[a], count[a]);
  }

  const auto sa = static_cast<std::size_t>(ax[0]), ra = static_cast<std::size_t>(ax[1]),
             ca = static_cast<std::size_t>(ax[2]);
  std::vector<Name5> row;
  std::array<i64, 3> ijk{};
  for (i64 sl = 1; sl <= count[sa]; ++sl) {
    write(s.out(), kSlice, kLetter[sa], sl);
    write(s.out(), kColumns, kLetter[ca]);
    for (i64 r = 1; r <= count[ra]; ++r) {
      row.clear();
      for (i64 c = 1; c <= count[ca]; ++c) {
        // The loop counters are stored by axis number, so ijk always holds I, J, K whichever axis
        // is sliced.
        ijk[sa] = sl;
        ijk[ra] = r;
        ijk[ca] = c;
        // This inverts the writing order of GXYZ: in a 2*3*4 mesh, element (2, 1, 3) is number
        // (1*3 + 0)*4 + 3 = 15.
        row.push_back(s.el.ELEM(((ijk[0] - 1) * ny + (ijk[1] - 1)) * nz + ijk[2]));
      }
      // Rows longer than 20 names continue on further lines, indented by 12 columns to stay under
      // the first name.
      write(s.out(), kRow, kLetter[ra], r, row);
    }
  }
}

}  // namespace vk
