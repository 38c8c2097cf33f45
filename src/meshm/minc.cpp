// Multiple interacting continua for fractured media. Every active primary
// element becomes J continua: the fracture network (continuum 1) and nested
// matrix shells m = 2..J at increasing distance from the fractures, sized by
// the proximity function of the matrix block shape.
#include "meshm/minc.hpp"

#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/registry.hpp"
#include "meshm/meshm_common.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

using meshm::CT;

// Proximity types in the order of TYPE = 1..6.
constexpr std::array<std::string_view, 6> kTypes{"ONE-D", "TWO-D", "THRED",
                                                 "STANA", "STANB", "STANT"};
enum : i64 { kOneD = 1, kTwoD, kThreD, kStanA, kStanB, kStanT };

// Fixed block dimensions (m) of the three "STAN" shapes, and s = 2 + sqrt(2).
constexpr double kA = 0.190754, kB = 0.263398, kC = 0.191262, kD = 0.2032;
constexpr double kS = 3.414213562373095, kS2 = 11.65685424949238;

// Matrix volume within distance x of the fractures, unnormalised, of the two
// block pieces of a "STAN" shape with dimensions a, b: both cubic in x until
// they are exhausted.
double stan_f1(double x, double a, double b) {
  if (x >= a / 2.0) return a * a * b;
  return 8.0 * x * x * x - (8.0 * a + 4.0 * b) * x * x + (2.0 * a * a + 4.0 * a * b) * x;
}
double stan_f2(double x, double a, double b) {
  if (x >= a / kS) return a * a * b / 2.0;
  return kS2 * x * x * x - (kS2 * b / 2.0 + 2.0 * kS * a) * x * x + (a * a + kS * a * b) * x;
}

// Collects the records of the secondary mesh until it is known to fit; past
// the capacity only the counts go on.
struct Pending : LineSink {
  std::vector<std::string> lines;
  bool keep = true;
  void put(std::string_view record) override {
    if (keep) lines.emplace_back(record);
  }
};

}  // namespace

void MINC(State& s) {
  static const UnitInfo kUnit{
      "MINC",
      "1.0",
      "22 JANUARY   1990",
      "EXECUTIVE ROUTINE FOR MAKING A \"SECONDARY\" FRACTURED-POROUS MEDIUM MESH",
      {},
      true};
  enter_unit(s.mm.icall_minc, s.vers(), kUnit);
  PART(s);
  GEOM(s);
  MINCME(s);
}

void PART(State& s) {
  static const UnitInfo kUnit{"PART", "1.0", "22 JANUARY   1990",
                              "READ SPECIFICATIONS OF MINC-PARTITIONING FROM FILE *INPUT*"};
  static const Format k16A5("(16A5)");
  static const Format kSpec("(2I3,A4,7E10.4)");
  static const Format kList("(8E10.4)");
  static const Format kLabel(
      "(' HAVE READ UNKNOWN BLOCK LABEL \"',A5,'\" IN MINC MODULE',' --- STOP EXECUTION ---')");
  static const Format kType(
      "(' HAVE READ UNKNOWN PROXIMITY FUNCTION IDENTIFIER  *',A5,'* ---   STOP EXECUTION')");
  static const Format kChoice("(/' CHOICE OF MATRIX-MATRIX FLOW HANDLING: \"',A5,'\"')");
  static const Format kOptions(
      "(/'                       THE OPTIONS ARE: \"     \"',' (DEFAULT), NO GLOBAL MATRIX-MATRIX "
      "FLOW; GLOBAL FLOW ONLY',' THROUGH FRACTURES'/40X,'\"MMVER\", GLOBAL MATRIX-MATRIX FLOW IN "
      "VERTICAL DIRECTION',' ONLY'/40X,'\"MMALL\", GLOBAL MATRIX-MATRIX FLOW IN ALL DIRECTIONS'/)");
  static const Format kMmall(
      "(' !!!!! WARNING !!!!! THE \"MMALL\" OPTION SHOULD ONLY',' BE USED WITH TWO CONTINUA, WHERE "
      "IT AMOUNTS TO A DUAL-','PERMEABILITY TREATMENT')");
  static const Format kBadJ(
      "(' NUMBER OF CONTINUA J =',I4,' IS OUT OF RANGE: J MUST LIE IN 2 .. 35',"
      "'  ---  NEED TO CORRECT INPUT DATA')");
  static const Format kBadNvol(
      "(' NUMBER OF VOLUME FRACTIONS NVOL =',I4,' IS OUT OF RANGE: NVOL MUST LIE IN 0 .. J =',I3,"
      "'  ---  NEED TO CORRECT INPUT DATA')");
  static const Format kBadWhere(
      "(' VOLUME FRACTIONS MUST BE GIVEN \"OUT \" OR \"IN  \"; HAVE READ \"',A4,'\"',"
      "'  ---  NEED TO CORRECT INPUT DATA')");
  static const Format kBadParm(
      "(' MATRIX BLOCK DIMENSION PARM(',I1,') =',E12.5,' MUST BE POSITIVE FOR PROXIMITY FUNCTION"
      " *',A5,'*  ---  NEED TO CORRECT INPUT DATA')");

  enter_unit(s.mm.icall_part, s.vers(), kUnit);
  auto& m = s.mm;

  // Record 1: label, proximity type, option word.
  std::array<Name5, 4> rec1;
  meshm::deck_read(s, k16A5, "THE RECORD PART OF THE MINC SUB-BLOCK", rec1[0], rec1[1], rec1[2],
                   rec1[3]);
  if (!(rec1[0] == "PART ")) {
    write(s.out(), kLabel, rec1[0]);
    meshm::stop_input(s);
  }
  m.TYPE = 0;
  for (std::size_t t = 0; t < kTypes.size(); ++t)
    if (rec1[1] == kTypes[t]) m.TYPE = static_cast<i64>(t) + 1;
  if (m.TYPE == 0) {
    write(s.out(), kType, rec1[1]);
    meshm::stop_input(s);
  }

  // Record 2: number of continua, fractions given, shape parameters.
  m.PARM.fill(0.0);
  m.J = m.NVOL = 0;
  meshm::deck_read(s, kSpec, "THE MINC PARTITIONING RECORD (J, NVOL, WHERE, PARM)", m.J, m.NVOL,
                   m.WHERE, std::span<double>(m.PARM).subspan(1, 6));
  if (m.J < 2 || m.J > meshm::kNCT) {
    write(s.out(), kBadJ, m.J);
    meshm::stop_input(s);
  }
  if (m.NVOL < 0 || m.NVOL > m.J) {
    write(s.out(), kBadNvol, m.NVOL, m.J);
    meshm::stop_input(s);
  }
  const bool out = m.WHERE == "OUT ", in = m.WHERE == "IN  ";
  if (!out && !in) {
    write(s.out(), kBadWhere, m.WHERE);
    meshm::stop_input(s);
  }

  // Records 3 ff.: the fractions, from the fractures inward ("OUT ") or from
  // the innermost continuum outward ("IN  ").
  m.VFRAC.fill(0.0);
  if (m.NVOL > 0) {
    std::vector<double> f(static_cast<std::size_t>(m.NVOL));
    meshm::deck_read(s, kList, "THE VOLUME FRACTIONS", std::span<double>(f));
    for (i64 k = 1; k <= m.NVOL; ++k)
      m.VFRAC(out ? k : m.J - k + 1) = f[static_cast<std::size_t>(k - 1)];
  }

  // Square blocks and cubes unless other dimensions are given.
  if (m.TYPE == kTwoD || m.TYPE == kThreD) {
    if (m.PARM[2] == 0.0) m.PARM[2] = m.PARM[1];
  }
  if (m.TYPE == kThreD && m.PARM[3] == 0.0) m.PARM[3] = m.PARM[2];
  const i64 ndim = m.TYPE == kOneD ? 1 : m.TYPE == kTwoD ? 2 : m.TYPE == kThreD ? 3 : 0;
  for (i64 k = 1; k <= ndim; ++k) {
    if (!(m.PARM[static_cast<std::size_t>(k)] > 0.0)) {
      write(s.out(), kBadParm, k, m.PARM[static_cast<std::size_t>(k)], rec1[1]);
      meshm::stop_input(s);
    }
  }

  m.MMOPT = rec1[3] == "MMVER" ? 1 : rec1[3] == "MMALL" ? 2 : 0;
  write(s.out(), kChoice, rec1[3]);
  write(s.out(), kOptions);
  if (m.MMOPT == 2 && m.J != 2) write(s.out(), kMmall);
}

double PROX(State& s, double x) {
  static const UnitInfo kUnit{"PROX", "1.0", "22 JANUARY   1990",
                              "CALCULATE PROXIMITY FUNCTIONS FOR DIFFERENT MATRIX BLOCK SHAPES"};
  enter_unit(s.mm.icall_prox, s.vers(), kUnit);
  const auto& m = s.mm;
  const double p1 = m.PARM[1], p2 = m.PARM[2], p3 = m.PARM[3];
  switch (m.TYPE) {
    case kOneD:
      // Slabs of thickness P1 between parallel fractures.
      return x >= p1 / 2.0 ? 1.0 : 2.0 * x / p1;
    case kTwoD:
      // Rectangular columns P1 by P2.
      if (x >= p1 / 2.0 || x >= p2 / 2.0) return 1.0;
      return 2.0 * x * (p1 + p2) / (p1 * p2) - 4.0 * x * x / (p1 * p2);
    case kThreD: {
      // Rectangular blocks P1 by P2 by P3.
      const double u = 2.0 * x / p1, v = 2.0 * x / p2, w = 2.0 * x / p3;
      if (u >= 1.0 || v >= 1.0 || w >= 1.0) return 1.0;
      return u + v + w - (u * v + u * w + v * w) + u * v * w;
    }
    // The "STAN" shapes: once every piece is exhausted the whole matrix is
    // reached, 1 exactly rather than the rounded ratio of the capped pieces.
    case kStanB:
      if (x >= kA / 2.0) return 1.0;
      return (5.0 * stan_f1(x, kA, kB) + 4.0 * stan_f2(x, kA, kB)) / (7.0 * kA * kA * kB);
    case kStanT:
      if (x >= kC / 2.0) return 1.0;
      return (5.0 * stan_f1(x, kC, kD) + 4.0 * stan_f2(x, kC, kD)) / (7.0 * kC * kC * kD);
    case kStanA:
      if (x >= kA / 2.0 && x >= kC / 2.0) return 1.0;
      return (5.0 * (5.0 * stan_f1(x, kA, kB) + 4.0 * stan_f2(x, kA, kB)) +
              5.0 * stan_f1(x, kC, kD) + 4.0 * stan_f2(x, kC, kD)) /
             (35.0 * kA * kA * kB + 7.0 * kC * kC * kD);
    default:
      return 0.0;
  }
}

double INVER(State& s, double t, double& xl, double& xr) {
  static const UnitInfo kUnit{"INVER", "1.0", "22 JANUARY   1990",
                              "INVERT A MONOTONIC FUNCTION THROUGH NESTED BISECTIONS"};
  enter_unit(s.mm.icall_inver, s.vers(), kUnit);
  // PROX reaches 1 at a finite distance and t < 1, so the doubling ends; the
  // bisection halves a finite bracket. The bounds on the counts only guard
  // against a function that is not a proximity function.
  for (int n = 0; PROX(s, xr) <= t; ++n) {
    if (n > 2100) throw Stop{kExitInternal, "INVER: NO UPPER BOUND FOUND FOR THE DISTANCE"};
    xr *= 2.0;
  }
  double xm = 0;
  for (int n = 0;; ++n) {
    xm = (xl + xr) / 2.0;
    if (xr - xl <= 1.0e-10 * xr || n > 4000) break;
    const double p = PROX(s, xm);
    if (p <= t) xl = xm;
    if (p >= t) xr = xm;
  }
  return xm;
}

void GEOM(State& s) {
  static const UnitInfo kUnit{"GEOM", "1.0", "1 MAY       1991",
                              "CALCULATE GEOMETRY PARAMETERS OF SECONDARY (FRACTURED-POROUS) MESH"};
  static const Format kVex(
      "(' PROGRAM STOPS BECAUSE TOTAL VOLUME VEX = ',E12.5,' > 100%  ---  NEED TO CORRECT INPUT "
      "DATA')");
  static const Format kNonPositive(
      "(' VOLUME FRACTION OF CONTINUUM',I3,' IS',E12.5,': EVERY FRACTION MUST BE POSITIVE',"
      "'  ---  NEED TO CORRECT INPUT DATA')");
  static const Format kFull(
      "(' THE VOLUME FRACTIONS OF CONTINUA 1 TO',I3,' ADD UP TO',E12.5,', LEAVING NO MATRIX FOR',"
      "' THE INNER CONTINUA  ---  NEED TO CORRECT INPUT DATA')");
  static const Format kTitle(
      "(//' ==================== GEOMETRY DATA, NORMALIZED TO',' A DOMAIN OF UNIT VOLUME "
      "========================='//)");
  static const Format kHead(
      "('  CONTINUUM     IDENTIFIER       VOLUME      NODAL DISTANCE      INTERFACE AREA   "
      "INTERFACE DISTANCE')");
  static const Format kHead2("(84X,'FROM FRACTURES'/)");
  static const Format kFracture("('  1-FRACTURES      * *    ',2(4X,E12.5))");
  static const Format kInterface("(66X,E12.5,7X,E12.5)");
  static const Format kMatrix("(' ',I2,'-','MATRIX',9X,'*',A1,'*',8X,E12.5,4X,E12.5)");
  static const Format kEnd("(/1X,99('='))");

  enter_unit(s.mm.icall_geom, s.vers(), kUnit);
  auto& m = s.mm;
  const i64 J = m.J, NVOL = m.NVOL;
  const bool out = m.WHERE == "OUT ";

  // 1. Fractions not given share what the given ones leave.
  if (NVOL < J) {
    double vex = 0;
    for (i64 k = 1; k <= NVOL; ++k) vex += m.VFRAC(out ? k : J - k + 1);
    if (vex > 1.0) {
      write(s.out(), kVex, vex);
      meshm::stop_input(s);
    }
    if (vex < 1.0) {
      const double share = (1.0 - vex) / static_cast<double>(J - NVOL);
      for (i64 k = NVOL + 1; k <= J; ++k) m.VFRAC(out ? k : J - k + 1) = share;
    }
  }
  // Every continuum needs volume, and the matrix fractions must leave room
  // for the innermost continuum, or the interface search has no solution.
  for (i64 k = 1; k <= J; ++k) {
    if (!(m.VFRAC(k) > 0.0)) {
      write(s.out(), kNonPositive, k, m.VFRAC(k));
      meshm::stop_input(s);
    }
  }
  {
    const double matrix = 1.0 - m.VFRAC(1);
    double t = 0, sum = m.VFRAC(1);
    for (i64 k = 1; k < J; ++k) {
      if (k > 1) {
        t += m.VFRAC(k) / matrix;
        sum += m.VFRAC(k);
      }
      if (!(matrix > 0.0) || t >= 1.0) {
        write(s.out(), kFull, k, sum);
        meshm::stop_input(s);
      }
    }
  }

  // 2.-3. The fracture interface, and the first bracket of the distances.
  const double fmatrix = 1.0 - m.VFRAC(1);
  m.XINT(1) = 0.0;
  m.DNOD(1) = 0.0;
  m.AINT(1) = fmatrix * PROX(s, 1.0e-10) / 1.0e-10;
  double xl = 0.0, xr = m.VFRAC(2) / m.AINT(1);

  // 4. Interfaces between the matrix shells, at the distances that enclose
  // the accumulated matrix fractions.
  double t = 0;
  for (i64 k = 2; k <= J; ++k) {
    t += m.VFRAC(k) / fmatrix;
    const double target = k == J ? 0.999999999 : t;
    m.XINT(k) = INVER(s, target, xl, xr);
    const double delta = 1.0e-8 * m.XINT(k);
    m.AINT(k) = fmatrix * (PROX(s, m.XINT(k) + delta) - PROX(s, m.XINT(k) - delta)) / (2.0 * delta);
    m.DNOD(k) = (m.XINT(k) - m.XINT(k - 1)) / 2.0;
    xl = m.XINT(k);
  }

  // 5. Nodal distance of the innermost continuum, from the size of the
  // block that remains inside the last interface.
  const double e = 2.0 * m.XINT(J - 1);
  const double p = m.PARM[1] - e, q = m.PARM[2] - e, r = m.PARM[3] - e;
  switch (m.TYPE) {
    case kOneD:
      m.DNOD(J) = p / 6.0;
      break;
    case kTwoD:
      m.DNOD(J) = p * q / (4.0 * (p + q));
      break;
    case kThreD:
      m.DNOD(J) = 3.0 * p * q * r / (10.0 * (p * q + q * r + p * r));
      break;
    default:
      m.DNOD(J) = (m.XINT(J) - m.XINT(J - 1)) / 5.0;
      break;
  }

  // 6. Printout.
  write(s.out(), kTitle);
  write(s.out(), kHead);
  write(s.out(), kHead2);
  write(s.out(), kFracture, m.VFRAC(1), m.DNOD(1));
  write(s.out(), kInterface, m.AINT(1), m.XINT(1));
  for (i64 k = 2; k <= J; ++k) {
    write(s.out(), kMatrix, k, CT(k), m.VFRAC(k), m.DNOD(k));
    if (k < J) write(s.out(), kInterface, m.AINT(k), m.XINT(k));
  }
  write(s.out(), kEnd);
}

void MINCME(State& s) {
  static const UnitInfo kUnit{
      "MINCME", "1.0", "14 FEBRUARY  1990",
      "PROCESS PRIMARY MESH FROM FILE *MESH*, AND WRITE SECONDARY MESH ON FILE *MINC*"};
  static const Format kRead("(/' READ PRIMARY MESH FROM FILE *MESH*')");
  static const Format k16A5("(16A5)");
  static const Format kBadLabel(
      "(' HAVE READ UNKNOWN BLOCK LABEL \"',A5,'\" ON FILE *MESH*',' --- STOP EXECUTION ---')");
  static const Format kElemIn("(A1,A4,10X,I5,E10.4,E10.4,10X,3E10.4)");
  static const Format kDomainIn("(15X,I5)");
  static const Format kElemOut("(A5,10X,I5,2E10.4,10X,3E10.4)");
  static const Format kConnIn("(2(A1,A4),15X,I5,4E10.4)");
  static const Format kConnOut("(2A5,15X,I5,4E10.4)");
  static const Format kInner("(2(A1,A4),19X,'1',3E10.4)");
  static const Format kPrimary(
      "('            THE PRIMARY MESH HAS',I5,' ELEMENTS (',I5,' ACTIVE) AND',I5,' CONNECTIONS "
      "(INTERFACES) BETWEEN THEM')");
  static const Format kSecondary(
      "(/' WRITE SECONDARY MESH ON FILE *MINC*'/'          THE SECONDARY MESH HAS',I5,' "
      "ELEMENTS (',I5,' ACTIVE)',' AND',I5,' CONNECTIONS (INTERFACES) BETWEEN THEM')");
  static const Format kBadDomain(
      "(' ELEMENT ',A5,' ON FILE *MESH* HAS DOMAIN NUMBER',I6,': THE SECONDARY DOMAINS',I6,' AND',"
      "I6,' MUST LIE IN 1 .. 99'/' STOP EXECUTION')");

  enter_unit(s.mm.icall_mincme, s.vers(), kUnit);
  auto& m = s.mm;
  const i64 J = m.J;
  SeqFile& mesh = s.files.MESH;
  SeqFile& minc = s.files.MINC;
  mesh.rewind();
  minc.rewind();
  Pending sec;
  i64 nel = 0, ncon = 0;  // secondary counts
  auto fits = [&] { sec.keep = nel <= kMNEL && ncon <= kMNCON; };

  auto header = [&](std::string_view want) {
    Name5 label;
    if (read(mesh, k16A5, label) == ReadStatus::Eof)
      throw InputError(mesh.name(), mesh.line() + 1,
                       "END OF FILE, EXPECTED THE SECTION HEADER " + std::string(want));
    if (!(label == want)) {
      write(s.out(), kBadLabel, label);
      meshm::stop_input(mesh);
    }
  };
  // One element record of the primary mesh; the domain must be a number.
  struct Elem {
    FStr<1> c1;
    FStr<4> c4;
    i64 ma = 0;
    double volx = 0, ahtx = 0;
    std::array<double, 3> xyz{};
  };
  auto read_element = [&](const std::string& rec, Elem& e) {
    try {
      read_record_at(mesh.name(), mesh.line(), rec, kElemIn, e.c1, e.c4, e.ma, e.volx, e.ahtx,
                     std::span<double>(e.xyz));
    } catch (const InputError&) {
      i64 probe = 0;
      try {
        read_record_at(mesh.name(), mesh.line(), rec, kDomainIn, probe);
      } catch (const InputError&) {
        throw InputError(mesh.name(), mesh.line(), 16, 20, field_text(rec, 16, 5),
                         "A DOMAIN NUMBER: THE MULTIPLE-CONTINUA GENERATOR NEEDS THE DOMAIN OF "
                         "EVERY PRIMARY ELEMENT AS A NUMBER");
      }
      throw;
    }
  };
  // A continuum name: one character before the last four of the primary element.
  auto cont_name = [](char first, const FStr<4>& c4) {
    Name5 n;
    n[0] = first;
    for (std::size_t i = 0; i < 4; ++i) n[i + 1] = c4[i];
    return n;
  };
  auto frac_name = [&](const FStr<4>& c4) { return cont_name(' ', c4); };

  // Pass 1: elements. Active ones become J continua, inactive ones are copied.
  sec.put("ELEME");
  write(s.out(), kRead);
  header("ELEME");
  std::unordered_set<Name5> fracture;  // fracture names of the active elements
  m.NELP = 0;
  bool inactive = false;
  std::string rec;
  for (;;) {
    if (!mesh.get(rec))
      throw InputError(mesh.name(), mesh.line() + 1,
                       "END OF FILE IN THE ELEMENT SECTION, EXPECTED A BLANK RECORD AND CONNE");
    if (meshm::blank_name(rec)) break;
    Elem e;
    read_element(rec, e);
    ++m.NELP;
    if (!inactive && e.volx <= 0.0) {
      inactive = true;
      m.NELAP = m.NELP - 1;
    }
    if (inactive) {
      ++nel;
      fits();
      write(sec, kElemOut, Name5(e.c1.str() + e.c4.str()), e.ma, e.volx, e.ahtx,
            std::span<const double>(e.xyz));
      continue;
    }
    if (e.ma < 0 || e.ma + 2 > 99) {
      write(s.out(), kBadDomain, Name5(e.c1.str() + e.c4.str()), e.ma, e.ma + 1, e.ma + 2);
      meshm::stop_input(mesh);
    }
    const Name5 fname = frac_name(e.c4);
    fracture.insert(fname);
    if (m.NELP <= kMNEL) {
      s.el.fit(m.NELP);
      s.el.ELEM(m.NELP) = fname;
    }
    for (i64 k = 1; k <= J; ++k) {
      ++nel;
      fits();
      const double aht = m.MMOPT == 1 ? e.ahtx * m.VFRAC(k) : k == 1 ? e.ahtx : 0.0;
      write(sec, kElemOut, k == 1 ? fname : cont_name(CT(k), e.c4), k == 1 ? e.ma + 1 : e.ma + 2,
            e.volx * m.VFRAC(k), aht, std::span<const double>(e.xyz));
    }
  }
  if (!inactive) m.NELAP = m.NELP;
  sec.put(meshm::kBlankRecord);
  sec.put("CONNE");
  const i64 NELA = J * m.NELAP, NEL = NELA + (m.NELP - m.NELAP);

  // Pass 2: the primary connections join the fracture continua; with a
  // matrix-matrix option also the matrix continua of the same rank.
  header("CONNE");
  m.NCONP = 0;
  while (mesh.get(rec)) {
    if (meshm::blank_name(rec) || rec[0] == '+') break;
    FStr<1> a1, b1;
    FStr<4> a4, b4;
    i64 isot = 0;
    double d1 = 0, d2 = 0, area = 0, beta = 0;
    read_record_at(mesh.name(), mesh.line(), rec, kConnIn, a1, a4, b1, b4, isot, d1, d2, area,
                   beta);
    ++m.NCONP;
    // An element whose fracture name is unknown (inactive, or not in the
    // element list) keeps its full primary name.
    const Name5 fa = frac_name(a4), fb = frac_name(b4);
    const bool founda = fracture.count(fa) != 0, foundb = fracture.count(fb) != 0;
    const Name5 pa(a1.str() + a4.str()), pb(b1.str() + b4.str());
    ++ncon;
    fits();
    write(sec, kConnOut, founda ? fa : pa, foundb ? fb : pb, isot, d1, d2, area, beta);
    const bool mm = m.MMOPT == 2 || (m.MMOPT == 1 && std::fabs(beta) == 1.0);
    if (!mm || (!founda && !foundb)) continue;
    for (i64 k = 2; k <= J; ++k) {
      ++ncon;
      fits();
      write(sec, kConnOut, founda ? cont_name(CT(k), a4) : pa, foundb ? cont_name(CT(k), b4) : pb,
            isot, d1, d2, m.MMOPT == 1 ? area * m.VFRAC(k) : area, beta);
    }
  }
  write(s.out(), kPrimary, m.NELP, m.NELAP, m.NCONP);

  // Pass 3: inner connections between neighbouring continua of each element.
  mesh.rewind();
  mesh.get(rec);
  for (i64 n = 1; n <= m.NELAP; ++n) {
    if (!mesh.get(rec) || meshm::blank_name(rec)) break;
    Elem e;
    read_element(rec, e);
    for (i64 k = 2; k <= J; ++k) {
      ++ncon;
      fits();
      write(sec, kInner, k == 2 ? ' ' : CT(k - 1), e.c4, CT(k), e.c4, m.DNOD(k - 1), m.DNOD(k),
            m.AINT(k - 1) * e.volx);
    }
  }

  s.sz.NEL = NEL;
  s.sz.NELA = NELA;
  s.sz.NCON = ncon;
  meshm::check_capacity(s, NEL, ncon, "MINC");
  write(s.out(), kSecondary, NEL, NELA, ncon);

  // The secondary mesh replaces MINC in one piece.
  minc.begin_rewrite();
  for (const auto& l : sec.lines) minc.put(l);
  minc.put(meshm::kBlankRecord);
  minc.endfile();
}

}  // namespace vk
