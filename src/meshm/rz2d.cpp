// Radially symmetric meshes: radii from RADII, EQUID and LOGAR sub-blocks,
// layers from LAYER; rings I = 1..NR between RC(I) and RC(I+1), layers
// K = 1..NLAY counted downwards from the top.
#include "meshm/rz2d.hpp"

#include <cmath>
#include <vector>

#include "common/registry.hpp"
#include "meshm/meshm_common.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

using meshm::CT;

// The ring geometry is computed with this eight-decimal value of pi, so that
// the volumes and areas written agree with meshes made before.
constexpr double kPi = 3.14159265;

// Names beyond these limits need characters the table does not have.
constexpr i64 kMaxLayers = 35 * 26;  // first character A..Z, second 1..Z
// WRZ2D forms the third character of a name as CT(i / 100), so ring 3599 takes CT(35) and the
// number 99. Ring 3600 would already need CT(36).
constexpr i64 kMaxRings = 35 * 100 + 99;

// Sum q + q^2 + ... + q^n.
double geometric_sum(double q, i64 n) {
  // The closed form below divides by q - 1, so q = 1 is taken apart: all n terms are then 1. For q
  // = 2 and n = 3 the other branch gives 2 * (8 - 1) / 1 = 14 = 2 + 4 + 8.
  if (q == 1.0) return static_cast<double>(n);
  return q * (std::pow(q, static_cast<double>(n)) - 1.0) / (q - 1.0);
}

// Appends n radii whose increments grow by a common factor from dr, so that
// the last one is rlog (sub-block LOGAR).
void logar(State& s, i64 n, double rlog, double dr) {
  static const Format kFind(
      "(/' FIND FACTOR FOR INCREASING RADIAL DISTANCES ','*****  NLOG =',I4,'  RSTART = ',E12.6,"
      "'  REND = ',E12.6,'  DR = ',E12.6)");
  static const Format kIter(
      "(' AT ITERATION',I3,'  XL=',E20.14,'  XR=',E20.14,'  XM=',E12.6,'  SMID=',E12.6,'  AM=',"
      "E12.6)");
  static const Format kFail("(' CONVERGENCE FAILURE IN SUBROUTINE RZ2D'/' STOP EXECUTION')");
  static const Format kFound(
      "(6X,' AFTER',I4,' ITERATIONS FOUND INCREMENT FACTOR',' RAT =',E14.8)");
  static const Format kNoRoot(
      "(' NO INCREMENT FACTOR EXISTS FOR NLOG =',I6,' RADII: (REND - RSTART)/DR =',E12.5,"
      "' MUST BE POSITIVE  ---  STOP EXECUTION')");
  auto& rc = s.mm.RC.raw();
  const double r0 = rc.back();
  // RZ2D calls this with at least one radius in RC, and with a zero dr only if the last two radii
  // differ, so the division for AM below has a nonzero divisor.
  if (dr == 0.0) dr = rc[rc.size() - 1] - rc[rc.size() - 2];
  write(s.out(), kFind, n, r0, rlog, dr);

  // Solve S(q) = q + q^2 + ... + q^N = AM for the factor q.
  const double am = (rlog - r0) / dr;
  // The mean term AM/N serves both as a bound on the root and as the answer itself: if it is
  // exactly 1, all increments equal dr and the search is skipped with q = 1.
  double xm = am / static_cast<double>(n);
  // The negated comparison also catches a NaN. AM is not positive when REND does not lie beyond
  // the last radius in the direction of DR, and then no positive factor exists.
  if (!(am > 0.0) || !std::isfinite(am)) {
    write(s.out(), kNoRoot, n, am);
    meshm::stop_input(s);
  }
  i64 iter = 0;
  if (xm != 1.0) {
    double xl = 0, xr = 0;
    // S(q) grows with q and S(1) = N, so the root is at most 1 here. Each term is then at most q,
    // hence q >= AM/N, and the endless series q/(1 - q) exceeds S, hence q > AM/(AM + 1). For N =
    // 3 and AM = 0.875 the bracket is 0.4667 to 1 and the root 0.5.
    if (am <= static_cast<double>(n)) {
      xl = std::max(am / (am + 1.0), xm);
      xr = 1.0;
    } else {
      xl = 1.0;
      // Above 1 each term is at least q, hence q <= AM/N, and the last term alone stays below AM +
      // 1, hence q < (AM + 1)^(1/N). For N = 3 and AM = 14 the upper end is min(2.466, 4.667) =
      // 2.466 and the root is 2.
      xr = std::min(std::pow(am + 1.0, 1.0 / static_cast<double>(n)), xm);
    }
    for (;;) {
      // While the ends differ by more than a factor of 2 the geometric mean halves the bracket on
      // a logarithmic scale, which reaches small roots quickly. It needs xl > 0, which holds
      // because AM > 0.
      xm = xr > 2.0 * xl ? std::sqrt(xl * xr) : (xl + xr) / 2.0;
      const double smid = geometric_sum(xm, n);
      ++iter;
      if (iter > 999) {
        write(s.out(), kIter, iter, xl, xr, xm, smid, am);
        write(s.out(), kFail);
        meshm::stop_input(s);
      }
      // The width is tested relative to xl, so small factors are found to the same number of
      // digits as large ones. The midpoint just computed remains in xm as the result.
      if (xr - xl <= 1.0e-10 * xl) break;
      // Both tests include equality: if the sum hits AM exactly, both ends move to xm and the next
      // pass ends the loop.
      if (am >= smid) xl = xm;
      if (am <= smid) xr = xm;
    }
  }
  const double q = xm;
  write(s.out(), kFound, iter, q);
  // The factor is applied before the first step, so the first new increment is dr * q and not dr.
  // From radius 1 with dr = 1, n = 3 and rlog = 15, q is 2 and the radii are 3, 7 and 15. The last
  // one meets rlog to the accuracy of q only.
  for (i64 k = 1; k <= n; ++k) {
    dr *= q;
    rc.push_back(rc.back() + dr);
  }
}

}  // namespace

// Collects all radii in RC before any geometry is computed, then the layers in H, and leaves MESH
// open behind its header record. WRZ2D must follow, since it takes NR, NLAY and the arrays from
// here and continues the same file.
void RZ2D(State& s) {
  static const UnitInfo kUnit{"RZ2D", "1.0", "27 SEPTEMBER 2000",
                              "CALCULATE 2-D R-Z MESH FROM INPUT DATA"};
  static const Format kLabel("(A5)");
  static const Format kFirst("(I5,5X,7E10.4)");
  static const Format kList("(8E10.4)");
  static const Format kUnknown("(' HAVE READ UNKNOWN BLOCK LABEL ',A5,'  ---  STOP',' EXECUTION')");
  static const Format kNoStart(
      "(' SUB-BLOCK ',A5,' CONTINUES FROM THE LAST RADIUS, BUT ',A,'  ---  STOP EXECUTION')");
  static const Format kLayHead(
      "(//' ***** DATA ON GRID LAYERS *****'//'    NO.     THICKNESS     NODAL DEPTH    TOTAL "
      "DEPTH'/)");
  static const Format kLayer("(3X,I4,3(3X,E12.6))");
  static const Format kGeoHead(
      "(//' * * * * * M E S H  G E O M E T R Y * * * * *',10X,'VOLUME AND AREA ARE GIVEN FOR "
      "HEIGHT = 1 METER'//' ELEM     REL           RCON           D              V      ','    "
      "   A'/)");
  static const Format kRing("(' ',I4,5(2X,E12.5))");
  static const Format kWrite("(/' WRITE FILE *MESH* FROM INPUT DATA')");
  static const Format kHeader("('ELEME --- ',4I5,F10.5,F10.3)");
  static const Format kEmpty(
      "(' AN R-Z MESH NEEDS AT LEAST 2 RADII AND 1 LAYER; HAVE READ',I7,' RADII AND',I7,"
      "' LAYERS  ---  STOP EXECUTION')");
  static const Format kLayers(
      "(' R-Z ELEMENT NAMES REACH AT MOST',I5,' LAYERS; THE MESH HAS',I7,' LAYERS'/"
      "' FILE *MESH* IS NOT WRITTEN  ---  STOP EXECUTION')");
  static const Format kRings(
      "(' R-Z ELEMENT NAMES REACH AT MOST',I5,' RINGS; THE RADII GIVEN SO FAR MAKE',I7,' RINGS'/"
      "' FILE *MESH* IS NOT WRITTEN  ---  STOP EXECUTION')");

  enter_unit(s.mm.icall_rz2d, s.vers(), kUnit);
  auto& m = s.mm;
  auto& rc = m.RC.raw();
  // The sub-blocks below only append, so radii of an earlier call must go first.
  rc.clear();
  i64 nradii = 0, nequid = 0, nlogar = 0;
  std::array<double, 7> v{};

  // Radii, until the LAYER sub-block.
  for (;;) {
    Name5 label;
    meshm::deck_read(s, kLabel, "AN R-Z SUB-BLOCK LABEL (RADII, EQUID, LOGAR, LAYER)", label);
    if (label == "LAYER") break;
    const bool radii = label == "RADII", equid = label == "EQUID", loga = label == "LOGAR";
    if (!radii && !equid && !loga) {
      write(s.out(), kUnknown, label);
      meshm::stop_input(s);
    }
    i64 n = 0;
    v.fill(0.0);
    // The meaning of v depends on the label: v[0] is the constant increment for EQUID but the
    // final radius for LOGAR, whose starting increment is v[1].
    meshm::deck_read(s, kFirst, "THE FIRST RECORD OF AN R-Z SUB-BLOCK", n, std::span<double>(v));
    // A sub-block with a count of zero or less is passed over without reading a list of radii, so
    // none may follow it in the deck.
    if (n <= 0) continue;
    if (radii) {
      std::vector<double> r(static_cast<std::size_t>(n));
      // The format holds eight values and is used again for each further record, so 10 radii take
      // two records.
      meshm::deck_read(s, kList, "THE RADII OF SUB-BLOCK RADII", std::span<double>(r));
      rc.insert(rc.end(), r.begin(), r.end());
      nradii += n;
    } else {
      // EQUID and LOGAR continue from the last radius; LOGAR without an
      // increment continues the last increment, which must not be zero.
      const bool no_increment =
          loga && v[1] == 0.0 && (rc.size() < 2 || rc[rc.size() - 1] == rc[rc.size() - 2]);
      // Taking the last radius needs a non-empty RC, and LOGAR divides by its increment. Radii 1.0
      // and 1.0 followed by a LOGAR without DR are therefore refused.
      if (rc.empty() || no_increment) {
        write(s.out(), kNoStart, label,
              rc.empty() ? "NO RADIUS PRECEDES IT" : "NO INCREMENT PRECEDES IT (GIVE DR)");
        meshm::stop_input(s);
      }
      if (equid) {
        for (i64 k = 1; k <= n; ++k) rc.push_back(rc.back() + v[0]);
        nequid += n;
      } else {
        logar(s, n, v[0], v[1]);
        nlogar += n;
      }
    }
    // Tested after each sub-block, so the list cannot go on growing past the limit. Radii number
    // one more than rings: 3600 radii pass, 3601 do not.
    if (static_cast<i64>(rc.size()) - 1 > kMaxRings) {
      write(s.out(), kRings, kMaxRings, static_cast<i64>(rc.size()) - 1);
      meshm::stop_input(s);
    }
  }

  // Layers.
  i64 nlay = 0;
  v.fill(0.0);
  meshm::deck_read(s, kFirst, "THE FIRST RECORD OF SUB-BLOCK LAYER", nlay, std::span<double>(v));
  // A negative count becomes zero so that it can serve as an array size; the test for an empty
  // mesh below then refuses it.
  nlay = std::max<i64>(nlay, 0);
  m.H.assign(static_cast<std::size_t>(nlay), 0.0);
  if (nlay > 0)
    meshm::deck_read(s, kList, "THE LAYER THICKNESSES",
                     m.H.slice(1, static_cast<std::size_t>(nlay)));
  for (i64 k = 1; k <= nlay; ++k) {
    // A zero thickness repeats the layer above, so 10, 0, 0, 5 becomes 10, 10, 10, 5. The loop
    // must run downwards for this to carry on. A negative entry gives a layer of zero thickness:
    // 10, -1, 0 becomes 10, 0, 0.
    if (k > 1 && m.H(k) == 0.0) m.H(k) = m.H(k - 1);
    if (m.H(k) < 0.0) m.H(k) = 0.0;
  }
  m.NLAY = nlay;
  m.NRAD = static_cast<i64>(rc.size());
  m.NR = m.NRAD - 1;
  const i64 nr = m.NR;

  // Refuse what cannot be named or stored before anything is printed or written.
  if (nr < 1 || nlay < 1) {
    write(s.out(), kEmpty, m.NRAD, nlay);
    meshm::stop_input(s);
  }
  if (nlay > kMaxLayers) {
    write(s.out(), kLayers, kMaxLayers, nlay);
    meshm::stop_input(s);
  }
  // These counts must match the loops of WRZ2D: radial connections in every layer plus vertical
  // ones in every ring. With 10 rings and 3 layers that is 30 elements and 27 + 20 = 47
  // connections.
  meshm::check_capacity(s, nr * nlay, (nr - 1) * nlay + nr * (nlay - 1), "MESH");

  write(s.out(), kLayHead);
  double depth = 0;
  for (i64 k = 1; k <= nlay; ++k) {
    // Centre to centre is half of each of the two layers. Thicknesses 10 and 20 give nodal depths
    // 5 and 20 and total depths 10 and 30.
    depth += (k == 1 ? 0.0 : m.H(k - 1) / 2.0) + m.H(k) / 2.0;
    write(s.out(), kLayer, k, m.H(k), depth, depth + m.H(k) / 2.0);
  }

  // Ring geometry for a height of 1 m.
  for (auto* a : {&m.A, &m.D, &m.V, &m.REL}) a->assign(static_cast<std::size_t>(nr), 0.0);
  write(s.out(), kGeoHead);
  for (i64 i = 1; i <= nr; ++i) {
    const double r1 = m.RC(i), r2 = m.RC(i + 1);
    // A is the outer lateral surface, D half the ring width and REL the mid radius where the node
    // lies. For radii 1 and 3: A = 18.85, D = 1, V = 25.13, REL = 2. For 1 m of height V equals
    // the horizontal area of the ring, and WRZ2D uses it as such.
    m.A(i) = 2.0 * kPi * r2;
    m.D(i) = (r2 - r1) / 2.0;
    m.V(i) = kPi * (r2 + r1) * (r2 - r1);
    m.REL(i) = r2 - m.D(i);
    write(s.out(), kRing, i, m.REL(i), r2, m.D(i), m.V(i), m.A(i));
  }

  // Header of MESH; WRZ2D writes the rest. The file is rewritten beside the
  // old one and replaces it when complete.
  s.files.MESH.rewind();
  s.files.MESH.begin_rewrite();
  write(s.out(), kWrite);
  // The three radius counts add up to NRAD, which is one more than the ring count written first.
  write(s.files.MESH, kHeader, nr, nradii, nequid, nlogar, m.RC(1), m.RC(m.NRAD));
}

void WRZ2D(State& s, i64 iopt) {
  static const UnitInfo kUnit{"WRZ2D", "1.01", "12 JANUARY   1995",
                              "WRITE DATA FOR 2-D R-Z MESH ON FILE *MESH*"};
  static const Format kElem("(3A1,I2,10X,'    1',2E10.4,10X,E10.4,10X,E10.4)");
  static const Format kRadial("(3A1,I2,3A1,I2,19X,'1',3E10.4)");
  static const Format kVertical("(3A1,I2,3A1,I2,19X,'3',3E10.4,'1.')");
  static const Format kName("(A5)");

  enter_unit(s.mm.icall_wrz2d, s.vers(), kUnit);
  auto& m = s.mm;
  const i64 nr = m.NR, nlay = m.NLAY;
  SeqFile& mesh = s.files.MESH;

  // Name of ring i in layer k: layer in the first two characters, ring
  // hundreds in the third, ring number modulo 100 in the last two.
  struct RzName {
    char c1, c2, c3;
    i64 num;
  };
  // Ring 5 of layer 1 gets CT(10), CT(1), a blank and 5; ring 123 of layer 36 gets CT(11), CT(1),
  // CT(1) and 23. The ranges hold only because RZ2D has limited layers and rings.
  auto name = [](i64 k, i64 i) {
    return RzName{CT(10 + (k - 1) / 35), CT((k - 1) % 35 + 1), i < 100 ? ' ' : CT(i / 100),
                  i % 100};
  };

  // Depths of the layer centres.
  OneBased<double> z(static_cast<std::size_t>(nlay));
  // Elevations are negative, with zero at the top of layer 1: thicknesses 10 and 20 give -5 and
  // -20.
  for (i64 k = 1; k <= nlay; ++k)
    z(k) = k == 1 ? -m.H(1) / 2.0 : z(k - 1) - (m.H(k - 1) + m.H(k)) / 2.0;

  auto element = [&](i64 i, i64 k) {
    const RzName n = name(k, i);
    // Only the top and bottom layers have an outer horizontal face. A single layer has both and
    // gets twice the ring area; inner layers get zero.
    const double aht = (k == 1 ? m.V(i) : 0.0) + (k == nlay ? m.V(i) : 0.0);
    write(mesh, kElem, n.c1, n.c2, n.c3, n.num, m.H(k) * m.V(i), aht, m.REL(i), z(k));
  };
  // PRZ2D computes positions in ELEM from this order, so the loops and its index formula must
  // change together.
  if (iopt == 1) {
    for (i64 i = 1; i <= nr; ++i)
      for (i64 k = 1; k <= nlay; ++k) element(i, k);
  } else {
    for (i64 k = 1; k <= nlay; ++k)
      for (i64 i = 1; i <= nr; ++i) element(i, k);
  }
  mesh.put(meshm::kBlankRecord);
  mesh.put("CONNE");

  for (i64 i = 2; i <= nr; ++i) {
    for (i64 k = 1; k <= nlay; ++k) {
      const RzName a = name(k, i - 1), b = name(k, i);
      // Neighbouring rings meet at the outer radius of the inner one, so the area is A(i-1) times
      // the layer thickness, and each nodal distance is half a ring width.
      write(mesh, kRadial, a.c1, a.c2, a.c3, a.num, b.c1, b.c2, b.c3, b.num, m.D(i - 1), m.D(i),
            m.H(k) * m.A(i - 1));
    }
  }
  for (i64 i = 1; i <= nr; ++i) {
    for (i64 k = 2; k <= nlay; ++k) {
      const RzName a = name(k - 1, i), b = name(k, i);
      write(mesh, kVertical, a.c1, a.c2, a.c3, a.num, b.c1, b.c2, b.c3, b.num, m.H(k - 1) / 2.0,
            m.H(k) / 2.0, m.V(i));
    }
  }
  mesh.put(meshm::kBlankRecord);

  // Read the names back from the completed file for the printout.
  mesh.rewind();
  // The header is read and dropped so that the next nr * nlay records are the elements. Reading
  // five characters back gives each name just as the format wrote it.
  std::string header;
  mesh.get(header);
  s.el.fit(nr * nlay);
  for (i64 n = 1; n <= nr * nlay; ++n) {
    if (read(mesh, kName, s.el.ELEM(n)) == ReadStatus::Eof)
      throw InputError(mesh.name(), mesh.line(), "END OF FILE, EXPECTED THE GENERATED ELEMENTS");
  }
  PRZ2D(s, iopt, 1, nr, nlay);
}

void PRZ2D(State& s, i64 iopt, i64 i1, i64 nr, i64 nlay) {
  static const UnitInfo kUnit{"PRZ2D", "1.0", "27 MARCH     1991",
                              "MAKE STRUCTURED PRINTOUT OF 2-D R-Z MESH"};
  static const Format kBanner(
      "(A1/' ',131('*')/' *',20X,'2-D R-Z MESH WITH NR*NLAY = ',I4,' *',I4,'  =',I4,' GRID "
      "BLOCKS',52X,'*'/' ',131('*'))");
  static const Format kExplain(
      "(' *',129X,'*'/' *',20X,'THE MESH WILL BE PRINTED AS VERTICAL SLICES',66X,'*'/' *',129X,"
      "'*'/' *',20X,'LAYERS GO FROM K = 1 TO K = NLAY =',I4,71X,'*'/' *',129X,'*'/' *',20X,"
      "'RADIAL GRID BLOCKS GO IN COLUMNS FROM I = 1 TO',' I = NR =',I4,50X,'*'/' *',129X,'*'/' ',"
      "131('*')/)");
  static const Format kColumns(
      "('   COLUMN I =  1     2     3     4     5     6     ','7     8     9    10    11    12    "
      "13    14    15    16    17  ','  18    19    20'/' LAYERS')");
  static const Format kRow("('  K = ',I4,2X,20(1X,A5)/1(12X,20(1X,A5)))");

  enter_unit(s.mm.icall_prz2d, s.vers(), kUnit);
  write(s.out(), kBanner, kFormFeed, nr, nlay, nr * nlay);
  write(s.out(), kExplain, nlay, nr);
  write(s.out(), kColumns);
  std::vector<Name5> row;
  // With iopt = 1 and 3 layers, ring 2 of layer 1 is element 4; with iopt = 2 and 10 rings, ring 1
  // of layer 2 is element 11. More than 20 names run on in further lines, indented to stay under
  // the columns.
  for (i64 k = 1; k <= nlay; ++k) {
    row.clear();
    for (i64 i = i1; i <= nr; ++i)
      row.push_back(s.el.ELEM(iopt == 1 ? (i - 1) * nlay + k : (k - 1) * nr + i));
    write(s.out(), kRow, k, row);
  }
}

}  // namespace vk
