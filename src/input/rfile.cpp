// The file reader RFILE: mesh, sinks and sources, initial conditions.
//
// Names are resolved through hash indexes that keep the first element (or
// connection, or source) of each name, which is the result a search from the
// start of the list gives. The mesh and generation files are completed with
// the resolved element numbers ("+++  " and index records) once everything
// they hold has been read; they are then replaced whole, so that a failure
// or a killed run never leaves a half-written file behind. A later run reads
// the numbers and skips the name search.
#include "input/rfile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/registry.hpp"
#include "flow/qu.hpp"
#include "input/pmin.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

// Closing line of a refusal whose text is put together at run time; the fixed refusal formats
// below carry the same words inside themselves.
constexpr const char* kSkip = " ----------------- SKIP FLOW SIMULATION -----------------";

// Looks at the first five columns and nothing else, so a record with blanks there ends a section
// even when later columns hold text.
bool blank5(const std::string& r) { return Name5(r).blank(); }

// All five columns count: the three plus signs must be followed by two blanks.
bool plus5(const std::string& r) { return Name5(r) == Name5("+++  "); }

using NameIndex = std::unordered_map<Name5, i64>;

// Index of elements 1..NEL by name; the first element of a name wins.
NameIndex element_index(const State& s) {
  // Reads the names from the element arrays, so it may be called only after NEL and ELEM are
  // final. emplace leaves an existing entry alone, which is what makes the first of several equal
  // names win.
  NameIndex idx;
  idx.reserve(static_cast<std::size_t>(s.sz.NEL) * 2);
  for (i64 n = 1; n <= s.sz.NEL; ++n) idx.emplace(s.el.ELEM(n), n);
  return idx;
}

// 0 can stand for "unknown" because elements, connections and sources are numbered from 1. The
// index records in the files use the same marker.
i64 find(const NameIndex& idx, const Name5& name) {
  auto it = idx.find(name);
  return it == idx.end() ? 0 : it->second;
}

// Replaces a file whole with the given records.
void rewrite_whole(SeqFile& f, const std::vector<std::string>& lines) {
  // The records are put between begin and commit; an exception on the way leaves the commit
  // undone.
  f.begin_rewrite();
  for (const auto& r : lines) f.put(r);
  f.commit_rewrite();
}

// Reads n values, `per` to a record (each list starting on a new record),
// keeping the records read when `keep` is given. Returns false at end of file.
bool read_values(LineSource& src, const Format& fmt, i64 per, std::span<double> v,
                 std::vector<std::string>* keep) {
  // The length of v sets how many values are read. Ten values at four to a record take three
  // records holding 4, 4 and 2; the unused columns of the last one are ignored, and the next list
  // starts on a fresh record.
  std::string rec;
  for (std::size_t i = 0; i < v.size(); i += static_cast<std::size_t>(per)) {
    if (!src.get(rec)) return false;
    // The record is kept before it is decoded, as raw text, so a file that is rewritten later gets
    // its tables back unchanged.
    if (keep) keep->push_back(rec);
    const std::size_t m = std::min(v.size() - i, static_cast<std::size_t>(per));
    read_record_at(src.name(), src.line(), rec, fmt, v.subspan(i, m));
  }
  return true;
}

// Reads the index records `(16I5)` that follow "+++": n element numbers, each
// within 0..nel (0 marks an unknown element).
std::vector<i64> read_index_records(LineSource& src, i64 n, i64 nel, const char* what) {
  static const Format k16I5("(16I5)");
  std::vector<i64> v(static_cast<std::size_t>(n), 0);
  std::string rec;
  // Sixteen numbers fill a record, the last one being possibly short: n = 20 takes two records
  // with 16 and 4 numbers. With n = 0 nothing is read.
  for (i64 i = 0; i < n; i += 16) {
    if (!src.get(rec))
      throw InputError(src.name(), src.line(),
                       "END OF FILE INSIDE THE INDEX RECORDS AFTER \"+++\"; EXPECTED " +
                           std::to_string(n) + " ELEMENT NUMBERS OF THE " + what);
    const i64 m = std::min<i64>(16, n - i);
    auto part = std::span<i64>(v).subspan(static_cast<std::size_t>(i), static_cast<std::size_t>(m));
    read_record_at(src.name(), src.line(), rec, k16I5, part);
    for (i64 k = 0; k < m; ++k) {
      // These numbers are later used as array subscripts without a further check, so one outside 0
      // .. nel must stop here. 0 passes, since the callers treat it as an unknown element.
      if (part[static_cast<std::size_t>(k)] >= 0 && part[static_cast<std::size_t>(k)] <= nel)
        continue;
      // Each number takes five columns, so the third one (k = 2) stands in columns 11 to 15. A
      // record that ends before that column gives an empty text, because substr would throw for a
      // start beyond the end.
      const int c1 = static_cast<int>(5 * k + 1);
      std::string text = rec.size() > static_cast<std::size_t>(c1 - 1)
                             ? rec.substr(static_cast<std::size_t>(c1 - 1), 5)
                             : std::string();
      throw InputError(src.name(), src.line(), c1, c1 + 4, text,
                       "ELEMENT NUMBER OUTSIDE THE RANGE 0 .. " + std::to_string(nel) +
                           " IN THE INDEX RECORD \"" + rec + "\"");
    }
  }
  return v;
}

void write_index_records(std::vector<std::string>& lines, const std::vector<i64>& v) {
  static const Format k16I5("(16I5)");
  // An empty list still leaves one blank record after "+++", so the section has an end in the
  // file. Reading it back asks for no index records when there are no connections.
  if (v.empty()) {
    lines.emplace_back();
    return;
  }
  // The format holds sixteen numbers and starts over on a new record for the rest, which gives the
  // layout read_index_records expects.
  StringSink out;
  write(out, k16I5, v);
  lines.insert(lines.end(), out.lines.begin(), out.lines.end());
}

// Places the NKIC+1 initial values of element n in its NKP1 slots of X;
// slots without a value are 0.
void put_initial(State& s, i64 n, std::span<const double> v) {
  // Each element owns NKP1 consecutive slots of X. With NKP1 = 4, element 3 has base 8 and owns
  // slots 9 to 12.
  const i64 base = (n - 1) * s.sz.NKP1;
  for (i64 k = 1; k <= s.sz.NKP1; ++k) s.X(base + k) = 0.0;
  for (i64 k = 1; k <= s.sz.NKIC + 1; ++k) {
    // Values that initial_slot maps to 0 have no place in X and are passed over; the slots were
    // cleared first so that nothing of an earlier value survives.
    const i64 slot = initial_slot(s, k);
    if (slot > 0) s.X(base + slot) = v[static_cast<std::size_t>(k - 1)];
  }
}

// The hysteresis history of element n from the sixteen values of a record.
void put_hysteresis(State& s, i64 n, const double (&h)[15], i64 icurv) {
  // Each element owns 16 slots of H, but a record holds 15 reals plus the integer ICURV. Slot 3 is
  // not on the file and is set to 0, so from there on the subscripts differ by two: h[2] goes to
  // slot 4 and h[14] to slot 16.
  const i64 b = (n - 1) * 16;
  s.hys.H(b + 1) = h[0];
  s.hys.H(b + 2) = h[1];
  s.hys.H(b + 3) = 0.0;
  for (i64 k = 4; k <= 16; ++k) s.hys.H(b + k) = h[k - 2];
  s.hys.ICURV(n) = icurv;
}

// Reset history: liquid saturation 1, all else 0 except value 15 = 1.
void reset_hysteresis(State& s, i64 n) {
  const i64 b = (n - 1) * 16;
  for (i64 k = 1; k <= 16; ++k) s.hys.H(b + k) = 0.0;
  s.hys.H(b + 1) = 1.0;
  s.hys.H(b + 15) = 1.0;
  s.hys.ICURV(n) = 0;
}

// ------------------------------------------------------------------ mesh

// A mesh without an active element leaves nothing to simulate: the run is
// refused, saying why (no element at all, the first one inactive, elements
// dropped for unknown material names).
void no_active_element(State& s, const SeqFile& f) {
  static const Format kLine("(' ',A)");
  const std::string file = "*" + f.name() + "*";
  std::vector<std::string> why;
  // The two cases must stay apart: the second names element 1, which exists only when NEL is above
  // 0. Dropped elements are not counted in NEL, so a file full of unknown materials also ends up
  // in the first case.
  if (s.sz.NEL == 0)
    why.push_back("+++ NO ACTIVE ELEMENT: FILE " + file + " HOLDS NO ELEMENT TO SIMULATE");
  else
    why.push_back("+++ NO ACTIVE ELEMENT: THE FIRST OF THE " + std::to_string(s.sz.NEL) +
                  " ELEMENTS OF FILE " + file + ", *" + s.el.ELEM(1).str() +
                  "*, HAS A VOLUME <= 0, WHICH MAKES IT AND EVERY ELEMENT AFTER IT INACTIVE");
  // Dropped elements are often the true reason for an empty mesh, so the materials collected while
  // reading are listed next to the domains that do exist.
  if (s.in.dropped_elements > 0) {
    std::string names;
    for (const Name5& m : s.in.unknown_materials) names += " *" + m.str() + "*";
    why.push_back("    " + std::to_string(s.in.dropped_elements) +
                  " ELEMENTS WERE DROPPED FOR MATERIAL NAMES THAT MATCH NO DOMAIN:" + names);
    if (s.sz.NM == 0) {
      why.push_back(
          "    THE DECK DEFINES NO DOMAIN: BLOCK *ROCKS* (UPPER CASE, IN COLUMNS 1-5) "
          "MUST COME BEFORE THE ELEMENTS THAT NAME ITS DOMAINS");
    } else {
      std::string known;
      for (i64 d = 1; d <= s.sz.NM; ++d)
        known += " *" + s.dom.MAT[static_cast<std::size_t>(d)].str() + "*";
      why.push_back("    THE DOMAINS ARE:" + known +
                    " (BLOCK *ROCKS* MUST COME BEFORE THE BLOCK *ELEME* THAT NAMES THEM)");
    }
  }
  for (const auto& l : why) write(s.out(), kLine, l);
  s.out().put("");
  s.out().put(kSkip);
  ++s.fl.NOSIM;
}

// Works through the file in one pass: elements, then the name lookups that need them, then the
// connections, and last the permeability modifiers. It returns false when a refusal has been
// printed and NOSIM raised, and throws InputError for a record that cannot be used, which RFILE
// reports.
bool read_mesh(State& s) {
  static const Format kElem("(A5,10X,A3,A2,2E10.4,4E10.4)");
  static const Format kDomainNumber("(18X,I2)");
  static const Format kConn("(2A5,15X,I5,5E10.4)");
  static const Format kTooManyElements(
      R"f((' NUMBER OF ELEMENTS SPECIFIED IN DATA BLOCK "ELEME"',' EXCEEDS ALLOWABLE MAXIMUM OF ',I7/' INCREASE PARAMETER *MNEL* IN MAIN PROGRAM, AND RECOMPILE'//' ----------------- SKIP FLOW SIMULATION -----------------'))f");
  static const Format kUnknownMaterial(
      "(' REFERENCE TO UNKNOWN MATERIAL ',A5,' AT ELEMENT *',A5,'* --- WILL IGNORE ELEMENT')");
  static const Format kNoDomain(
      "(' WWWWW WARNING WWWWW:',' ELEMENT *',A5,'* HAS NO DOMAIN ASSIGNMENT; ASSIGN TO',"
      "' DOMAIN # 1, *',A5,'*')");
  static const Format kUnknownFoft(
      R"f((' HAVE ENCOUNTERED UNKNOWN ELEMENT *',A5,'* IN DATA BLOCK',' "FOFT" - WILL IGNORE UNKNOWN ELEMENT'))f");
  static const Format kTooManyConnections(
      R"f(('NUMBER OF CONNECTIONS SPECIFIED IN DATA BLOCK "CONNE"',' EXCEEDS ALLOWABLE MAXIMUM OF ',I7/' INCREASE PARAMETER *MNCON* IN MAIN PROGRAM, AND RECOMPILE'//' ----------------- SKIP FLOW SIMULATION -----------------'))f");
  static const Format kDirections(
      "('*',T10,'THE NUMBERS OF CONNECTIONS IN THE X-, Y- AND Z-','DIRECTIONS ARE ',I5,', ',I5,"
      "' AND ',I5,' RESPECTIVELY',T130,'*'/'*',T130,'*'/130('*')//)");
  static const Format kUnknownElement(
      "(' REFERENCE TO UNKNOWN ELEMENT ',A5,' AT CONNECTION ',I7,' --- WILL IGNORE CONNECTION')");
  static const Format kSomeUnknown(
      "(' OF',I7,' CONNECTIONS READ FROM FILE *MESH*,',' NDUM =',I7,' CONNECTIONS MAKE REFERENCE "
      "TO UNKNOWN ELEMENTS',' AND WILL BE IGNORED'/' INITIALIZE A TOTAL OF NCON =',I7,"
      "' CONNECTIONS TO THE DATA',' ARRAYS'/)");
  static const Format kAllKnown(
      "(' ALL NCON =',I7,' CONNECTIONS READ FROM FILE *MESH*',' REFERENCE KNOWN ELEMENTS, AND "
      "HAVE BEEN INITIALIZED TO THE',' DATA ARRAYS'/)");
  static const Format kUnknownCoft(
      R"f((' HAVE ENCOUNTERED UNKNOWN CONNECTION (',A5,')-(',A5,')',' IN DATA BLOCK "COFT" - WILL IGNORE UNKNOWN CONNECTION'))f");

  // SCALE = 0 means no scaling. Lengths take the factor itself, areas its square and volumes its
  // cube: with SCALE = 2 a distance doubles, an area grows fourfold and a volume eightfold.
  const double scale = s.rp.SCALE == 0.0 ? 1.0 : s.rp.SCALE;
  const double scale2 = scale * scale, scale3 = scale2 * scale;
  s.out().put("");

  // With NMINC above 0 the mesh comes from the MINC file, and the completion with element numbers
  // further down then goes to that same file.
  SeqFile& f = s.fl.NMINC > 0 ? s.files.MINC : s.files.MESH;
  f.rewind();
  std::vector<std::string> lines;  // the file as read, for its completion
  std::string rec;
  if (!f.get(rec))
    throw InputError(f.name(), 0,
                     "THE FILE IS EMPTY; EXPECTED THE HEADER RECORD \"ELEME\" AND THE ELEMENTS");
  lines.push_back(rec);

  // Elements.
  Elements& e = s.el;
  // n counts the elements kept. nela stays at -1 until the first volume <= 0 is met, so that a
  // first element with such a volume can be recorded as 0 active elements.
  i64 n = 0, nela = -1;
  for (;;) {
    if (!f.get(rec))
      throw InputError(f.name(), f.line(),
                       "END OF FILE INSIDE THE ELEMENT SECTION; EXPECTED A BLANK RECORD AFTER "
                       "THE LAST ELEMENT");
    // Each record is kept, including those of elements dropped below and the closing blank one, so
    // the rewritten file has the same element section as the one read.
    lines.push_back(rec);
    if (blank5(rec)) break;
    // Tested before the record is decoded: a mesh of exactly kMNEL elements passes, and one record
    // more is refused.
    if (n + 1 > kMNEL) {
      write(s.out(), kTooManyElements, kMNEL);
      ++s.fl.NOSIM;
      return false;
    }
    Name5 name;
    FStr<3> mat3;
    FStr<2> mat2;
    double vol = 0, aht = 0, pmx = 0, x = 0, y = 0, z = 0;
    read_record_at(&s.diag, f.name(), f.line(), rec, kElem, name, mat3, mat2, vol, aht, pmx, x, y,
                   z);
    i64 mat = 0;
    // The material field is columns 16 to 20. With its first three columns blank, the last two are
    // read again as a domain number, so " 3" in columns 19-20 selects domain 3; otherwise all five
    // characters are a domain name.
    if (mat3.blank()) {
      read_record_at(f.name(), f.line(), rec, kDomainNumber, mat);
      // A domain beyond those of ROCKS has no properties to run with (domain
      // 0, or a blank, means domain 1).
      if (mat < 0 || std::max<i64>(mat, 1) > s.sz.NM)
        throw InputError(f.name(), f.line(), 19, 20, std::string(mat2.view()),
                         "ELEMENT *" + name.str() + "* IS IN DOMAIN NUMBER " + std::to_string(mat) +
                             "; EXPECTED ONE OF THE " + std::to_string(s.sz.NM) +
                             " DOMAINS OF BLOCK *ROCKS* (1 .. " + std::to_string(s.sz.NM) +
                             ", 0 OR BLANK FOR DOMAIN 1)");
    } else {
      const Name5 matname(std::string(mat3.view()) + std::string(mat2.view()));
      // The condition on mat stops the search at the first domain of that name.
      for (i64 d = 1; d <= s.sz.NM && mat == 0; ++d)
        if (s.dom.MAT[static_cast<std::size_t>(d)] == matname) mat = d;
      if (mat == 0) {
        // The line in the output depends on MOP(7); the warning in the diagnostics is given in
        // either case.
        if (s.rp.MOP[7] != 0) write(s.out(), kUnknownMaterial, matname, name);
        warn_at(s.diag, f.name(), f.line(), 16, 20,
                "MATERIAL *" + matname.str() + "* OF ELEMENT *" + name.str() +
                    "* MATCHES NO DOMAIN OF BLOCK *ROCKS*; THE ELEMENT IS DROPPED");
        // Keeps the tally that no_active_element reports if nothing usable is left. The element
        // gets no number, so connections that name it become connections to an unknown element.
        s.in.drop_elements(matname, 1);
        continue;
      }
    }
    // Reached for a blank or zero domain number, as an unmatched name has already been dropped.
    // The range check above has made sure that domain 1 exists.
    if (mat == 0) {
      mat = 1;
      write(s.out(), kNoDomain, name, s.dom.MAT[1]);
    }
    // The number is given after the material has been settled, so dropped elements leave no gaps.
    // The arrays must be fitted to n before the first store.
    ++n;
    e.fit(n);
    e.ELEM(n) = name;
    e.VOL(n) = vol;
    e.AHT(n) = aht;
    e.PMX(n) = pmx;
    e.XC(n) = x;
    e.YC(n) = y;
    e.ZC(n) = z;
    e.IMAT(n) = mat;
    // Records the elements ahead of the first one with a volume <= 0 and is not changed
    // afterwards. If element 5 of 8 has volume 0, nela is 4, and elements 5 to 8 are all inactive
    // whatever their volumes.
    if (vol <= 0.0 && nela < 0) nela = n - 1;
    if (vol < 0.0)
      warn_at(s.diag, f.name(), f.line(), 21, 30,
              "ELEMENT *" + name.str() + "* HAS A NEGATIVE VOLUME =" + edit_e(vol, 11, 4) +
                  " M3; A VOLUME <= 0 MAKES IT AND EVERY ELEMENT AFTER IT INACTIVE");
    if (aht < 0.0)
      warn_at(s.diag, f.name(), f.line(), 31, 40,
              "ELEMENT *" + name.str() +
                  "* HAS A NEGATIVE AREA FOR HEAT EXCHANGE WITH CONFINING "
                  "BEDS" +
                  edit_e(aht, 11, 4) + " M2");
    if (scale != 1.0) {
      e.VOL(n) *= scale3;
      e.AHT(n) *= scale2;
      // Both values were finite as read, but the factors can push them out of range. The volume is
      // reported first, with columns 21-30; otherwise the area, with columns 31-40.
      if (!std::isfinite(e.VOL(n)) || !std::isfinite(e.AHT(n))) {
        const bool v = !std::isfinite(e.VOL(n));
        throw InputError(f.name(), f.line(), v ? 21 : 31, v ? 30 : 40,
                         field_text(rec, v ? 21 : 31, 10),
                         std::string(v ? "THE VOLUME TIMES SCALE**3" : "THE AREA TIMES SCALE**2") +
                             " OF ELEMENT *" + name.str() + "* EXCEEDS THE RANGE OF REAL NUMBERS");
      }
    }
  }
  s.sz.NEL = n;
  s.sz.NELA = nela < 0 ? n : nela;
  e.shed();
  s.fit_elements(n);
  // Tested before anything uses the elements, because the later steps have no meaning without an
  // active one.
  if (s.sz.NELA == 0) {
    no_active_element(s, f);
    return false;
  }
  // Built once NEL is set and used for all lookups below, so each name costs one hash lookup
  // instead of a pass over the mesh.
  const NameIndex elements = element_index(s);

  // The element printed after every step, and the FOFT list.
  s.ts.NELST = s.rp.ELST.blank() ? 0 : find(elements, s.rp.ELST);
  Series& t = s.series;
  const auto nfoft = static_cast<std::size_t>(std::max<i64>(t.NFOFT, 0));
  t.IFOFT.assign(nfoft, 0);
  t.NFOFTV = 0;
  // Bounded by the announced count and by the names actually held. An unknown name keeps its place
  // in the list with number 0, so positions still match FOFT; NFOFTV counts the valid ones.
  for (std::size_t i = 0; i < nfoft && i < t.FOFT.size(); ++i) {
    t.IFOFT[i] = find(elements, t.FOFT[i]);
    if (t.IFOFT[i] == 0)
      write(s.out(), kUnknownFoft, t.FOFT[i]);
    else
      ++t.NFOFTV;
  }

  // Connections.
  if (!f.get(rec))
    throw InputError(f.name(), f.line(),
                     "END OF FILE; EXPECTED THE HEADER RECORD \"CONNE\" OF THE CONNECTIONS");
  lines.push_back(rec);
  Connections& c = s.cn;
  i64 nc = 0, nx = 0, ny = 0, nz = 0;
  bool indexed = false;
  for (;;) {
    if (!f.get(rec))
      throw InputError(f.name(), f.line(),
                       "END OF FILE INSIDE THE CONNECTION SECTION; EXPECTED A BLANK RECORD OR "
                       "\"+++\" AFTER THE LAST CONNECTION");
    // "+++" means an earlier run has already resolved the names, and the element numbers follow.
    // Neither this record nor the blank one tested below is added to the kept lines, because a
    // rewrite puts its own "+++" in that place.
    if (plus5(rec)) {
      indexed = true;
      break;
    }
    if (blank5(rec)) break;
    if (nc + 1 > kMNCON) {
      write(s.out(), kTooManyConnections, kMNCON);
      ++s.fl.NOSIM;
      return false;
    }
    lines.push_back(rec);
    ++nc;
    c.fit(nc, kMNPH);
    i64 isot = 0;
    // Names and lengths go straight into the arrays, while ISOT passes through a wide integer
    // first so that the range test sees the number as it was entered.
    read_record_at(&s.diag, f.name(), f.line(), rec, kConn, c.ELEM1(nc), c.ELEM2(nc), isot,
                   c.DEL1(nc), c.DEL2(nc), c.AREA(nc), c.BETA(nc), c.EMIS(nc));
    c.ISOT(nc) =
        static_cast<ConnIndex>(std::clamp<i64>(isot, -1, 4));  // out of 1..3: refused below
    if (c.AREA(nc) < 0.0)
      warn_at(s.diag, f.name(), f.line(), 51, 60,
              "CONNECTION *" + c.ELEM1(nc).str() + c.ELEM2(nc).str() + "* HAS A NEGATIVE AREA =" +
                  edit_e(c.AREA(nc), 11, 4) + " M2; ITS FLOWS WOULD RUN AGAINST THE GRADIENTS");
    // ISOT selects one of the three permeabilities of the domains.
    if (isot < 1 || isot > 3)
      throw InputError(f.name(), f.line(), 26, 30, field_text(rec, 26, 5),
                       "ISOT = " + std::to_string(isot) + " AT CONNECTION *" + c.ELEM1(nc).str() +
                           c.ELEM2(nc).str() +
                           "*; EXPECTED 1, 2 OR 3 (THE PERMEABILITY PER(ISOT) OF THE DOMAINS)");
    if (c.ISOT(nc) == 1) ++nx;
    if (c.ISOT(nc) == 2) ++ny;
    if (c.ISOT(nc) == 3) ++nz;
    if (scale != 1.0) {
      c.DEL1(nc) *= scale;
      c.DEL2(nc) *= scale;
      c.AREA(nc) *= scale2;
      // The three values stand in adjacent fields of ten columns starting at column 31, so entry k
      // is reported at 31 + 10k: the area (k = 2) at columns 51 to 60.
      const double scaled[3] = {c.DEL1(nc), c.DEL2(nc), c.AREA(nc)};
      for (int k = 0; k < 3; ++k) {
        if (std::isfinite(scaled[k])) continue;
        throw InputError(
            f.name(), f.line(), 31 + 10 * k, 40 + 10 * k, field_text(rec, 31 + 10 * k, 10),
            std::string(k < 2 ? "THE DISTANCE TIMES SCALE" : "THE AREA TIMES SCALE**2") +
                " OF THE CONNECTION EXCEEDS THE RANGE OF REAL NUMBERS");
      }
    }
  }

  c.shed();
  i64 ndum = 0;  // connections to unknown elements
  if (indexed) {
    // A completed file: the element numbers are taken as they stand.
    if (nc > 0) {
      // Two numbers per connection, in the order of the connection records: connection 3 takes
      // v[4] and v[5]. The limit n is the element count, so a number beyond the present mesh is
      // refused.
      const std::vector<i64> v = read_index_records(f, 2 * nc, n, "CONNECTIONS");
      for (i64 k = 1; k <= nc; ++k) {
        c.IEL1(k) = static_cast<ConnIndex>(v[static_cast<std::size_t>(2 * k - 2)]);
        c.IEL2(k) = static_cast<ConnIndex>(v[static_cast<std::size_t>(2 * k - 1)]);
        if (c.IEL1(k) == 0 || c.IEL2(k) == 0) ++ndum;
      }
    }
  } else {
    write(s.out(), kDirections, nx, ny, nz);
    std::vector<i64> v(static_cast<std::size_t>(2 * nc), 0);
    for (i64 k = 1; k <= nc; ++k) {
      c.IEL1(k) = static_cast<ConnIndex>(find(elements, c.ELEM1(k)));
      // The second name is not looked up when the first is unknown, since one unknown end is
      // enough to drop the connection. The 0 stored here then also goes into the index records.
      c.IEL2(k) = 0;
      if (c.IEL1(k) == 0) {
        if (s.rp.MOP[7] != 0) write(s.out(), kUnknownElement, c.ELEM1(k), k);
      } else {
        c.IEL2(k) = static_cast<ConnIndex>(find(elements, c.ELEM2(k)));
        if (c.IEL2(k) == 0 && s.rp.MOP[7] != 0) write(s.out(), kUnknownElement, c.ELEM2(k), k);
      }
      if (c.IEL1(k) == 0 || c.IEL2(k) == 0) ++ndum;
      // The numbers are collected for each connection, zeros included, because a later run expects
      // exactly two per connection record, even for those it is going to drop.
      v[static_cast<std::size_t>(2 * k - 2)] = c.IEL1(k);
      v[static_cast<std::size_t>(2 * k - 1)] = c.IEL2(k);
    }
    lines.emplace_back("+++  ");
    write_index_records(lines, v);
    // Must come before the removal below: the kept lines and the numbers still correspond one to
    // one here, while the arrays are about to be closed up.
    rewrite_whole(f, lines);
  }

  // Remove the connections to unknown elements, keeping the others in order.
  if (ndum > 0) {
    // The arrays are closed up in place. kept never runs ahead of k, so no entry is overwritten
    // before it has been copied. If connection 2 of 4 is dropped, 3 moves to 2 and 4 to 3. An
    // array added to the connection data and filled above must be moved here too.
    i64 kept = 0;
    for (i64 k = 1; k <= nc; ++k) {
      if (c.IEL1(k) == 0 || c.IEL2(k) == 0) continue;
      ++kept;
      if (kept == k) continue;
      c.IEL1(kept) = c.IEL1(k);
      c.IEL2(kept) = c.IEL2(k);
      c.ISOT(kept) = c.ISOT(k);
      c.ELEM1(kept) = c.ELEM1(k);
      c.ELEM2(kept) = c.ELEM2(k);
      c.DEL1(kept) = c.DEL1(k);
      c.DEL2(kept) = c.DEL2(k);
      c.AREA(kept) = c.AREA(k);
      c.BETA(kept) = c.BETA(k);
      c.EMIS(kept) = c.EMIS(k);
    }
    // Reports the count read, the count dropped and the count kept; from here on NCON, not nc, is
    // the valid length.
    write(s.out(), kSomeUnknown, nc, ndum, kept);
    s.sz.NCON = kept;
  } else {
    write(s.out(), kAllKnown, nc);
    s.sz.NCON = nc;
  }

  // The COFT list, resolved against the connection names.
  std::unordered_map<Name10, i64> connections;
  // The key is the two element names joined, in the order of the record, so a pair given in the
  // COFT list the other way round is not found. Built after the removal, it yields the final
  // connection numbers.
  connections.reserve(static_cast<std::size_t>(s.sz.NCON) * 2);
  for (i64 k = 1; k <= s.sz.NCON; ++k)
    connections.emplace(Name10(c.ELEM1(k).str() + c.ELEM2(k).str()), k);
  const auto ncoft = static_cast<std::size_t>(std::max<i64>(t.NCOFT, 0));
  t.ICOFT.assign(ncoft, 0);
  t.NCOFTV = 0;
  for (std::size_t i = 0; i < ncoft && i < t.COFT.size(); ++i) {
    auto it = connections.find(t.COFT[i]);
    if (it == connections.end()) {
      write(s.out(), kUnknownCoft, t.COFT[i].sub(0, 5), t.COFT[i].sub(5, 5));
    } else {
      t.ICOFT[i] = it->second;
      ++t.NCOFTV;
    }
  }

  // NOSIM may already be above 0 from an earlier refusal, so a change of the counter, not its
  // value, tells whether PMIN refused.
  const i64 nosim = s.fl.NOSIM;
  PMIN(s);
  if (s.fl.NOSIM != nosim) return false;

  // Flows of the last assembly start at zero.
  for (i64 k = 1; k <= s.sz.NCON; ++k) {
    c.FLOH(k) = 0.0;
    c.FVOCG(k) = 0.0;
    c.FVOCW(k) = 0.0;
    for (i64 p = 1; p <= s.sz.NPH; ++p) {
      // Phase values are stored connection by connection: with NPH = 2, connection 3 owns
      // positions 5 and 6.
      c.FLO((k - 1) * s.sz.NPH + p) = 0.0;
      c.VEL((k - 1) * s.sz.NPH + p) = 0.0;
    }
  }
  return true;
}

// ------------------------------------------------------ sinks and sources

// Equation fed by a generation type (its first four characters); 0 when the
// type is unknown. F-types are recognised by the caller.
i64 type_equation(const FStr<4>& type, i64 nkp1) {
  // Other spellings are first turned into the COMn form: WATR counts as COM2 and NACL as COM1,
  // while WATE and MASS feed equation 1 directly. The test of t[3] relies on the type being four
  // characters long, blanks included.
  std::string t(type.view());
  if (t == "WATR") t = "COM2";
  if (t == "NACL") t = "COM1";
  if (t == "MASS" || t == "WATE" || t == "COM1") return 1;
  if (t == "AIR " || t == "COM2") return 2;
  if (t.compare(0, 3, "COM") == 0 && t[3] >= '3' && t[3] <= '9') return t[3] - '0';
  // Two-digit components are written COnn. The range 10 .. 20 keeps one spelling for each
  // component: CO12 gives 12, while CO05 and CO21 fall through and are unknown.
  if (t.compare(0, 2, "CO") == 0 && t[2] >= '0' && t[2] <= '9' && t[3] >= '0' && t[3] <= '9') {
    const int v = (t[2] - '0') * 10 + (t[3] - '0');
    if (v >= 10 && v <= 20) return v;
  }
  // Codes from NK+1 upward depend on the run. With nkp1 = 3, HEAT is 3, DELV 4 and VOL. 6; 5 is
  // left for the F-types, which read_gener assigns itself.
  if (t == "HEAT") return nkp1;
  if (t == "DELV") return nkp1 + 1;
  if (t == "VOL.") return nkp1 + 3;
  return 0;
}

// Reads a flowing-wellbore-pressure table file into the next table slot and
// returns the table number; 0 when the file cannot be opened.
i64 load_wellbore_table(State& s, const std::string& file) {
  static const Format kSizes("(2I5)");
  static const Format k8E("(8E10.4)");
  // The file is closed by the smart pointer on each way out, including the exceptions thrown while
  // reading; for a null pointer the closing function is not called.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "r"), std::fclose);
  if (!in) return 0;
  // The whole file is taken into memory and then read as records, so read_values and the error
  // messages work with line numbers as they do for the other inputs.
  std::vector<std::string> text;
  for (std::string line; get_record(in.get(), line, file, static_cast<i64>(text.size()) + 1);)
    text.push_back(std::move(line));
  StringSource src(std::move(text), file);
  std::string rec;
  if (!src.get(rec))
    throw InputError(file, 0, "THE WELLBORE TABLE FILE IS EMPTY; EXPECTED A TITLE RECORD");
  if (!src.get(rec))
    throw InputError(file, src.line(),
                     "END OF FILE; EXPECTED THE NUMBERS OF RATES AND ENTHALPIES (2I5)");
  i64 ng = 0, nh = 0;
  read_record_at(file, src.line(), rec, kSizes, ng, nh);
  // Two points are the least that give an interval in each direction. The test also rejects zero
  // and negative sizes before they are converted to unsigned lengths.
  if (ng < 2 || nh < 2)
    throw InputError(file, src.line(), 1, 10, rec.substr(0, std::min<std::size_t>(rec.size(), 10)),
                     "A WELLBORE TABLE NEEDS AT LEAST 2 RATES AND 2 ENTHALPIES");
  // The table grows list by list as its records are read, so that sizes the
  // file does not back up end at its end of file, not in a huge allocation.
  std::vector<double> t(static_cast<std::size_t>(ng + nh), 0.0);
  // Builds the error when called, so that it names the line reached at that moment.
  auto eof = [&](const char* what) {
    return InputError(file, src.line(),
                      std::string("END OF FILE INSIDE THE WELLBORE TABLE; ") + "EXPECTED " + what);
  };
  // Written as a negated comparison so that equal neighbours and values that are not numbers fail
  // as well.
  auto increasing = [](std::span<const double> v) {
    for (std::size_t k = 1; k < v.size(); ++k)
      if (!(v[k] > v[k - 1])) return false;
    return true;
  };
  const auto sng = static_cast<std::size_t>(ng), snh = static_cast<std::size_t>(nh);
  // Remembers where the list begins, since src.line() will stand at its last record once it has
  // been read.
  i64 first = src.line() + 1;
  if (!read_values(src, k8E, 8, std::span<double>(t).subspan(0, sng), nullptr))
    throw eof("THE RATES");
  if (!increasing(std::span<const double>(t).subspan(0, sng)))
    throw InputError(file, first, "THE RATES OF A WELLBORE TABLE MUST INCREASE STRICTLY");
  // The well produces (a positive rate): a table of no positive rate cannot
  // serve it.
  if (!(t[sng - 1] > 0))
    throw InputError(file, first,
                     "THE RATES OF THE WELLBORE TABLE END AT G =" + edit_e(t[sng - 1], 11, 4) +
                         "; A WELL ON WELLHEAD PRESSURE PRODUCES AT POSITIVE RATES, SO THE TABLE "
                         "MUST REACH ABOVE 0");
  first = src.line() + 1;
  if (!read_values(src, k8E, 8, std::span<double>(t).subspan(sng, snh), nullptr))
    throw eof("THE ENTHALPIES");
  if (!increasing(std::span<const double>(t).subspan(sng, snh)))
    throw InputError(file, first, "THE ENTHALPIES OF A WELLBORE TABLE MUST INCREASE STRICTLY");
  // One row of nh pressures per rate, each starting on a new record. The flat result is rates,
  // enthalpies, then rows: ng = 3 and nh = 2 give 3 + 2 + 6 = 11 numbers. The span is taken after
  // the resize because growing the vector can move its storage.
  for (i64 i = 0; i < ng; ++i) {
    t.resize(t.size() + snh, 0.0);
    if (!read_values(src, k8E, 8, std::span<double>(t).subspan(t.size() - snh), nullptr))
      throw eof("THE PRESSURES OF EVERY RATE");
  }
  Generation& g = s.gen;
  // The table is added to the common store after all its checks, so a failed one leaves nothing
  // behind. pos counts from 0 and must be taken before the insert; table numbers count from 1,
  // which leaves 0 free for "no table".
  const auto pos = static_cast<i64>(g.WFLO.raw().size());
  g.WFLO.raw().insert(g.WFLO.raw().end(), t.begin(), t.end());
  ++g.NWTAB;
  g.WPOS.raw().push_back(pos);
  g.WNG.raw().push_back(ng);
  g.WNH.raw().push_back(nh);
  return g.NWTAB;
}

// Reads the sources one by one, drops those of unknown type, resolves element names at the end of
// the list and then the GOFT names. Sources in unknown or inactive elements stay in the list and
// are warned about.
bool read_gener(State& s) {
  static const Format kSource("(2A5,15X,I5,5X,A5,3G10.4)");
  static const Format kTable("(4E14.7)");
  static const Format kTooManySources(
      R"f((' NUMBER OF SINKS/SOURCES SPECIFIED IN DATA BLOCK "GENER"',' EXCEEDS ALLOWABLE MAXIMUM OF ',I6/' INCREASE PARAMETER *MNOGN* IN MAIN PROGRAM, AND RECOMPILE'//' ----------------- SKIP FLOW SIMULATION -----------------'))f");
  static const Format kUnknownElement(
      "(' REFERENCE TO UNKNOWN ELEMENT *',A5,'* AT SOURCE #',I5,' --- WILL IGNORE SOURCE')");
  static const Format kNoTableFile(
      "(' INVALID F-TYPE GENER ITEM;  FILE *',A5,'* IS',' NOT AVAILABLE')");
  static const Format kUnknownType(
      "(' IGNORE UNKNOWN GENERATION OPTION *',A5,'* AT ELEMENT *',A5,'* SOURCE *',A5,'*')");
  static const Format kTooManyTableData(
      R"f((' NUMBER OF TABULAR GENERATION DATA SPECIFIED IN DATA',' BLOCK "GENER" EXCEEDS ALLOWABLE MAXIMUM OF ',I7/' INCREASE PARAMETER *MGTAB* IN MAIN PROGRAM, AND RECOMPILE'//' ----------------- SKIP FLOW SIMULATION -----------------'))f");
  static const Format kNoGenerItem(
      R"f((' ELEMENT *',A5,'* IN DATA BLOCK "GOFT" DOES NOT',' HAVE A VALID "GENER" ITEM - IGNORE THIS AND PROCEED'))f");

  Generation& g = s.gen;
  Series& t = s.series;
  SeqFile& f = s.files.GENER;
  f.rewind();
  s.sz.NOGN = 0;
  // kloc is the number of table entries used so far; the time, rate and enthalpy arrays share it.
  i64 kloc = 0;
  g.NWTAB = 0;
  g.WPOS.raw().clear();
  g.WNG.raw().clear();
  g.WNH.raw().clear();
  g.WFLO.raw().clear();
  // Several wells may name the same file; it is then read once and its table number shared.
  std::unordered_map<std::string, i64> tables;  // wellbore table of each file name

  std::vector<std::string> lines;
  std::string rec;
  if (!f.get(rec)) {  // an empty file: no sinks or sources
    t.IGOFT.assign(static_cast<std::size_t>(std::max<i64>(t.NGOFT, 0)), 0);
    t.NGOFTV = t.NGOFT < 0 ? -1 : 0;
    return true;
  }
  lines.push_back(rec);
  const NameIndex elements = element_index(s);

  for (;;) {
    if (!f.get(rec))
      throw InputError(f.name(), f.line(),
                       "END OF FILE INSIDE THE SINKS AND SOURCES; EXPECTED A BLANK RECORD OR "
                       "\"+++\" AFTER THE LAST SOURCE");
    if (plus5(rec)) {
      // The numbers belong to the sources accepted so far, in that order. Records of dropped
      // sources have no number in the list.
      if (s.sz.NOGN > 0) {
        const std::vector<i64> v = read_index_records(f, s.sz.NOGN, s.sz.NEL, "SOURCES");
        for (i64 j = 1; j <= s.sz.NOGN; ++j) g.GNEL(j) = v[static_cast<std::size_t>(j - 1)];
      }
      break;
    }
    if (blank5(rec)) {
      // With no accepted source there is nothing to resolve, and the file stays as it is.
      if (s.sz.NOGN > 0) {
        std::vector<i64> v(static_cast<std::size_t>(s.sz.NOGN), 0);
        for (i64 j = 1; j <= s.sz.NOGN; ++j) {
          g.GNEL(j) = find(elements, g.GELEM(j));
          if (g.GNEL(j) == 0) write(s.out(), kUnknownElement, g.GELEM(j), j);
          // Numbers are stored for unknown elements too, as 0, so that the list keeps one number
          // per accepted source.
          v[static_cast<std::size_t>(j - 1)] = g.GNEL(j);
        }
        lines.emplace_back("+++  ");
        write_index_records(lines, v);
        rewrite_whole(f, lines);
      }
      break;
    }
    if (s.sz.NOGN + 1 > kMNOGN) {
      write(s.out(), kTooManySources, kMNOGN);
      ++s.fl.NOSIM;
      return false;
    }
    lines.push_back(rec);
    Name5 elem, sorc, typefield;
    i64 ltab = 0;
    double v1 = 0, v2 = 0, v3 = 0;
    read_record_at(&s.diag, f.name(), f.line(), rec, kSource, elem, sorc, ltab, typefield, v1, v2,
                   v3);
    // The sign of LTAB does not affect the number of table entries. For DELV, LTAB does not
    // announce a table, and a size of 0 or 1 means the constant values of the record itself. A
    // fifth character in the type field announces a list of enthalpies after times and rates.
    const i64 l = ltab < 0 ? -ltab : ltab;
    const FStr<4> type(typefield.sub(0, 4));
    const bool has_enthalpy = typefield[4] != ' ';
    const bool tabular = l > 1 && type.view() != "DELV";

    i64 ktyp = 0, wtab = 0;
    if (type[0] == 'F' || type[0] == 'f') {
      const std::string view(typefield.view());
      // The file name is the whole five-column field up to its first blank, not just the four
      // characters of the type.
      const std::string file = view.substr(0, view.find(' '));
      auto it = tables.find(file);
      if (it != tables.end()) {
        wtab = it->second;
      } else {
        wtab = load_wellbore_table(s, file);
        // A file that could not be opened is not remembered, so each source that names it is
        // reported and dropped.
        if (wtab > 0) tables.emplace(file, wtab);
      }
      if (wtab == 0)
        write(s.out(), kNoTableFile, Name5(file));
      else
        ktyp = s.sz.NKP1 + 2;
    } else {
      ktyp = type_equation(type, s.sz.NKP1);
      // COMn for a component n the run does not have: the equation NK+1 is
      // the energy balance (a rate in W); beyond it lie the well options.
      const bool component =
          type.view().substr(0, 2) == "CO" && type.view() != "COM1" && type.view() != "COM2";
      // With NK = 2 the energy equation is number 3: COM3 is accepted with a warning and feeds
      // heat, while COM4 would be taken for the code of DELV and is refused.
      if (component && ktyp == s.sz.NKP1) {
        warn_at(s.diag, f.name(), f.line(), 36, 39,
                "GENERATION TYPE *" + std::string(type.view()) + "* OF SOURCE *" + sorc.str() +
                    "* FEEDS EQUATION " + std::to_string(ktyp) +
                    ", WHICH WITH NK = " + std::to_string(s.sz.NK) +
                    " COMPONENTS IS THE ENERGY BALANCE: ITS RATE IS TAKEN AS HEAT IN W");
      } else if (component && ktyp > s.sz.NKP1 && ktyp <= s.sz.NKP1 + 4) {
        // Equations NK+2 .. NK+5 are the codes of the wells and volumetric
        // items: the source would run as one of them.
        throw InputError(f.name(), f.line(), 36, 39, std::string(type.view()),
                         "GENERATION TYPE OF SOURCE *" + sorc.str() + "* NAMES COMPONENT " +
                             std::to_string(ktyp) +
                             ", BUT THE RUN HAS NK = " + std::to_string(s.sz.NK) +
                             " COMPONENTS, AND EQUATION " + std::to_string(ktyp) +
                             " IS THE CODE OF A WELL OPTION; EXPECTED COM1 "
                             ".. COM" +
                             std::to_string(s.sz.NK) + ", HEAT, DELV, VOL. OR AN F-TYPE");
      }
    }

    if (ktyp == 0) {
      write(s.out(), kUnknownType, typefield, elem, sorc);
      if (tabular) {  // pass over the tables announced for the dropped source
        for (i64 list = 0; list < (has_enthalpy ? 3 : 2); ++list)
          for (i64 r = 0; r < (l + 3) / 4; ++r) {
            if (!f.get(rec))
              throw InputError(f.name(), f.line(),
                               "END OF FILE INSIDE THE TABLES OF SOURCE *" + sorc.str() + "*");
            lines.push_back(rec);
          }
      }
      continue;
    }

    // The source is built in slot j, and NOGN is raised at the very end, after its tables have
    // been read.
    const i64 j = s.sz.NOGN + 1;
    g.fit(j, kMNPH);
    g.GELEM(j) = elem;
    g.GSORC(j) = sorc;
    g.GTYPE(j) = typefield;
    g.GLTAB(j) = ltab;
    g.GKTYP(j) = ktyp;
    g.GNEL(j) = 0;
    g.GRATE(j) = v1;
    g.GENTH(j) = v2;
    g.DELZ(j) = v3;
    g.GRATEA(j) = 0.0;
    g.PI(j) = 0.0;
    g.PWB(j) = 0.0;
    g.GVOL(j) = 0.0;
    g.WTAB(j) = wtab;
    // The same place in two countings: GTPOS is the number of entries ahead of this source's
    // table, GLTABF the position of its first entry counted from 1. After a table of 6 entries the
    // next source gets 6 and 7.
    g.GTPOS(j) = kloc;
    g.GLTABF(j) = kloc + 1;
    // The first two values change meaning with the type: for DELV they are PI and PWB, for a
    // wellbore-table well the first is PI, and for VOL. it is GVOL. GRATE and GENTH keep them as
    // read in all cases.
    if (ktyp == s.sz.NKP1 + 1) {  // well on deliverability
      g.PI(j) = v1;
      g.PWB(j) = v2;
    } else if (ktyp == s.sz.NKP1 + 2) {  // well on a flowing-wellbore-pressure table
      g.PI(j) = v1;
    } else if (ktyp == s.sz.NKP1 + 3) {
      g.GVOL(j) = v1;
    }
    if (tabular) {
      // Checked before the tables are fitted, so the total never goes beyond kMGTAB; a total equal
      // to it is accepted.
      if (kloc + l > kMGTAB) {
        write(s.out(), kTooManyTableData, kMGTAB);
        ++s.fl.NOSIM;
        return false;
      }
      const auto at = static_cast<i64>(kloc + 1);
      const auto len = static_cast<std::size_t>(l);
      g.fit_tables(kloc + l);
      auto eof = [&](const char* list) {
        return InputError(f.name(), f.line(),
                          std::string("END OF FILE INSIDE THE GENERATION TABLE OF SOURCE *") +
                              sorc.str() + "*; EXPECTED " + std::to_string(l) + " " + list);
      };
      // The file gives all times, then all rates, then the enthalpies if announced, so the order
      // of these reads is fixed. Passing the kept lines along makes the table records part of a
      // rewritten file.
      if (!read_values(f, kTable, 4, g.GTTIME.slice(at, len), &lines)) throw eof("TIMES");
      if (!read_values(f, kTable, 4, g.GTRATE.slice(at, len), &lines)) throw eof("RATES");
      if (has_enthalpy && !read_values(f, kTable, 4, g.GTENTH.slice(at, len), &lines))
        throw eof("ENTHALPIES");
      // Advances once for all lists, so entry i of a table has the same position in each array.
      // Without enthalpies the matching stretch of GTENTH goes unread.
      kloc += l;
    }
    s.sz.NOGN = j;
  }

  // Sources the flow equations will not see: warned about by name.
  for (i64 j = 1; j <= s.sz.NOGN; ++j) {
    const i64 n = g.GNEL(j);
    // Elements 1 .. NELA are the active ones; 0 is an unknown name, and anything above NELA lies
    // at or after the first volume <= 0.
    if (n > 0 && n <= s.sz.NELA) continue;
    warn(s.diag,
         "SOURCE *" + g.GSORC(j).str() + "* OF FILE *" + f.name() + "* IS IN ELEMENT *" +
             g.GELEM(j).str() + "*, WHICH " +
             (n == 0 ? std::string("IS NOT IN THE MESH")
                     : "IS INACTIVE (ELEMENT " + std::to_string(n) + " OF " +
                           std::to_string(s.sz.NEL) + ", AFTER THE FIRST WITH A VOLUME <= 0)") +
             "; THE SOURCE HAS NO EFFECT");
  }

  // The GOFT list: the first source of each element name that lies in a
  // known element.
  if (t.NGOFT < 0) {
    // A negative count is passed on as it is, with no list of names to resolve.
    t.IGOFT.clear();
    t.NGOFTV = t.NGOFT;
  } else {
    // Sources in unknown elements are left out, so a GOFT name can match just a source whose
    // element is in the mesh; inactive elements do count. A name without a match keeps its place
    // with source number 0.
    NameIndex sources;
    for (i64 j = 1; j <= s.sz.NOGN; ++j)
      if (g.GNEL(j) != 0) sources.emplace(g.GELEM(j), j);
    const auto ngoft = static_cast<std::size_t>(t.NGOFT);
    t.IGOFT.assign(ngoft, 0);
    t.NGOFTV = 0;
    for (std::size_t i = 0; i < ngoft && i < t.GOFT.size(); ++i) {
      t.IGOFT[i] = find(sources, t.GOFT[i]);
      if (t.IGOFT[i] == 0)
        write(s.out(), kNoGenerItem, t.GOFT[i]);
      else
        ++t.NGOFTV;
    }
  }
  return true;
}

// ------------------------------------------------------ initial conditions

struct InconReader {
  // Holds what both ways of reading INCON share: decoding one entry, refusing the file and taking
  // over the restart record. It refers to the state and the file, so it must not outlive either.
  State& s;
  SeqFile& f;
  Name5 ident;  // first five characters of the header record
  bool hyst;    // entries carry a hysteresis record

  // Element record of an entry.
  void element(const std::string& rec, Name5& name, double& por, i64& indc) {
    static const Format kElem("(A5,10X,E15.8,5E10.4)");
    static const Format kElemIndex("(A5,10X,E15.8,I2)");
    // Both layouts begin with name and porosity. With INDEX a two-column phase index follows and
    // goes to indc; without it indc keeps the caller's value, and the rest of the record is not
    // read.
    if (s.rp.INDEX)
      read_record_at(f.name(), f.line(), rec, kElemIndex, name, por, indc);
    else
      read_record_at(f.name(), f.line(), rec, kElem, name, por);
  }
  // Primary variables and hysteresis record of an entry; false when the file
  // ends inside the primary variables.
  InputError short_entry(const Name5& name) const {
    // The record that is missing would have been the one after the last line read, hence the added
    // 1.
    return InputError(f.name(), f.line() + 1,
                      "END OF FILE INSIDE THE ENTRY OF ELEMENT *" + name.str() +
                          "*; EXPECTED ITS PRIMARY VARIABLES (4E20.13)");
  }
  bool values(const Name5& name, std::span<double> x, double (&h)[15], i64& icurv) {
    static const Format kPrimary("(4E20.13)");
    static const Format kHyst("(2E20.14,I5,15X,E20.14,4(/3E20.14))");
    // An end of file here is returned for the caller to reject, whereas one inside the hysteresis
    // data throws and is reported by RFILE. Primary variables beyond four continue on further
    // records.
    if (read(f, kPrimary, x) == ReadStatus::Eof) return false;
    // The hysteresis data take five records: the first holds h[0], h[1], ICURV and h[2], the other
    // four hold three values each, h[3] to h[14]. When hyst is false, h and icurv are left alone
    // and must not be used.
    if (hyst &&
        read(f, kHyst, h[0], h[1], icurv, h[2], std::span<double>(h + 3, 12)) == ReadStatus::Eof)
      throw InputError(f.name(), f.line(),
                       "END OF FILE INSIDE THE HYSTERESIS RECORD OF ELEMENT *" + name.str() + "*");
    return true;
  }
  // The refusal, after a line that says where the file fails and what was
  // expected there.
  void reject(const InputError& why) {
    static const Format kWhy("(/' ',A)");
    write(s.out(), kWhy, std::string(why.what()));
    reject();
  }
  void reject() {
    static const Format kImproper(
        R"f((' IMPROPER FORMAT ON FILE INCON --- IDENTIFIER "',A5,'"'//' ----------------- SKIP FLOW SIMULATION -----------------'))f");
    // Shows the first five characters of the header, which tell whether the file was an INCON file
    // at all.
    write(s.out(), kImproper, ident);
    ++s.fl.NOSIM;
  }
  // Takes over the counters and times of an earlier run from the record after "+++". The domain
  // count on it is compared with NM and otherwise ignored.
  void restart() {
    static const Format kRestart("(3I5,2E15.8)");
    static const Format kOtherDomains(
        "(' WWWWW WARNING WWWWW:',' NUMBER OF DOMAINS READ FROM FILE *INCON* IS',I3/"
        "'                      THIS IS DIFFERENT FROM NM =',I3,' PROVIDED THROUGH INPUT DATA'/"
        "' THE LATTER VALUE NM =',I3,' WILL BE USED'/)");
    static const Format kMop19(
        "(//' SUBROUTINE RFILE: HAVE ENCOUNTERED ''+++'' ON FILE',' *INCON* --- RESET MOP(19) =',"
        "I2,' TO DEFAULT VALUE ZERO.'/)");
    std::string rec;
    if (!f.get(rec))
      throw InputError(f.name(), f.line(),
                       "END OF FILE AFTER \"+++\"; EXPECTED THE RESTART RECORD (3I5,2E15.8)");
    // A counter that outgrew its five columns in a file written by an older
    // run holds asterisks: its count is lost, it starts again from 0.
    for (std::size_t c = 0; c < 10 && c + 5 <= rec.size(); c += 5) {
      // Just the first two fields, columns 1-5 and 6-10, are looked at. Zeros are written into the
      // record itself because the formatted read below cannot take asterisks as a number.
      if (rec.compare(c, 5, "*****") != 0) continue;
      warn_at(s.diag, f.name(), f.line(), static_cast<int>(c) + 1, static_cast<int>(c) + 5,
              std::string(c == 0 ? "THE TIME-STEP COUNT" : "THE ITERATION COUNT") +
                  " OF THE RESTART RECORD IS \"*****\" (IT OUTGREW ITS FIELD); READ AS 0");
      rec.replace(c, 5, "    0");
    }
    i64 nm = 0;
    read_record_at(f.name(), f.line(), rec, kRestart, s.ts.KCYC, s.ts.ITERC, nm, s.rp.TSTART,
                   s.ts.TBEGIN);
    if (nm != s.sz.NM) write(s.out(), kOtherDomains, nm, s.sz.NM, s.sz.NM);
    // TIMAX = 0 means that no end time was given, so any restart time is accepted. Otherwise a run
    // restarting at or beyond TIMAX would have nothing left to do: TIMAX = 1000 with a restart
    // time of 1000 starts again from 0.
    if (s.rp.TIMAX != 0.0 && s.rp.TIMAX <= s.ts.TBEGIN) {
      warn_at(s.diag, f.name(), f.line(), 31, 45,
              "THE RESTART TIME" + edit_e(s.ts.TBEGIN, 15, 8) +
                  " IS NOT BEFORE TIMAX =" + edit_e(s.rp.TIMAX, 11, 4) +
                  " OF THE DECK, SO THE RUN STARTS AGAIN FROM TIME 0; RAISE TIMAX TO CONTINUE THE "
                  "EARLIER RUN");
      s.ts.TBEGIN = 0.0;
    }
    if (s.rp.MOP[19] != 0) {
      write(s.out(), kMop19, s.rp.MOP[19]);
      s.rp.MOP[19] = 0;
    }
  }
};

// With START the entries may come in any order and cover part of the mesh, on top of defaults set
// first; without it there must be one entry per element in mesh order. False means the file was
// refused and NOSIM raised.
bool read_incon(State& s) {
  static const Format kIgnored(
      "(/' WWWWW WARNING WWWWW: INCON DATA AT ',I5,' UNKNOWN ','ELEMENTS HAVE BEEN IGNORED')");
  static const Format kUnknown("(' WILL IGNORE INITIAL CONDITION AT UNKNOWN ELEMENT ',A7)");

  const i64 nel = s.sz.NEL;
  // Checked once here, because put_initial and the default values index these arrays without a
  // test of their own.
  if (nel * s.sz.NKP1 > s.X.size() || s.sz.NKIC + 1 > 21)
    throw InputError(
        "INCON", 0, "THE PRIMARY VARIABLES OF ALL ELEMENTS DO NOT FIT THE PRIMARY-VARIABLE ARRAYS");
  const auto nval = static_cast<std::size_t>(s.sz.NKIC + 1);
  // The members are filled by position, so their order in the struct matters. Hysteresis records
  // are expected just when IHYST is negative and MOP(13) is 2.
  InconReader in{s, s.files.INCON, Name5(), s.fl.IHYST < 0 && s.rp.MOP[13] == 2};
  SeqFile& f = in.f;
  // Done ahead of any reading, so that elements without an entry, or files without hysteresis
  // records, start from a defined history.
  if (s.fl.IHYST < 0)
    for (i64 n = 1; n <= nel; ++n) reset_hysteresis(s, n);

  std::vector<double> x(nval, 0.0);
  double h[15] = {};
  i64 icurv = 0;
  std::string rec;

  if (s.rp.START) {
    // Defaults: the domain's porosity and initial conditions, else DEP.
    for (i64 n = 1; n <= nel; ++n) {
      const auto d = static_cast<std::size_t>(s.el.IMAT(n));
      s.el.PHI(n) = s.dom.POR[d];
      // The first of the domain's initial values decides for the whole set: if it is not 0 all
      // values come from the domain, otherwise all come from DEP, even when later domain values
      // are set.
      const bool own = s.dom.DEPDOM[d][1] != 0.0;
      for (std::size_t k = 0; k < nval; ++k) x[k] = own ? s.dom.DEPDOM[d][k + 1] : s.rp.DEP[k + 1];
      put_initial(s, n, x);
      if (s.rp.INDEX) s.el.INDC(n) = own ? s.dom.INDOMX[d] : s.rp.INDEXDEF;
    }
    f.rewind();
    if (!f.get(rec)) return true;  // no file: the defaults stand
    in.ident = Name5(rec);
    const NameIndex elements = element_index(s);
    i64 ignored = 0;
    for (;;) {
      if (!f.get(rec)) {
        in.reject(InputError(f.name(), f.line() + 1,
                             "END OF FILE; EXPECTED A FURTHER ENTRY, A BLANK RECORD OR \"+++\" "
                             "AFTER THE LAST ENTRY"));
        return false;
      }
      // Both endings print the count of ignored entries; "+++" also brings the restart record.
      if (blank5(rec) || plus5(rec)) {
        if (ignored > 0) write(s.out(), kIgnored, ignored);
        if (plus5(rec)) in.restart();
        return true;
      }
      Name5 name;
      double por = 0.0;
      i64 indc = 0;
      in.element(rec, name, por, indc);
      // The entry is read to its end before its name is looked up, so that an unknown element's
      // records are passed over and the next read starts at a new entry.
      if (!in.values(name, x, h, icurv)) {
        in.reject(in.short_entry(name));
        return false;
      }
      const i64 n = find(elements, name);
      if (n == 0) {
        ++ignored;
        // The single messages stop after 50, while the total goes on counting for the summary at
        // the end.
        if (ignored <= 50) write(s.out(), kUnknown, name);
        continue;
      }
      if (s.rp.INDEX) s.el.INDC(n) = indc;
      // A porosity of 0 keeps the domain's value set above. If an element has two entries, the
      // later one replaces the primary variables of the earlier.
      if (por != 0.0) s.el.PHI(n) = por;
      put_initial(s, n, x);
      if (in.hyst) put_hysteresis(s, n, h, icurv);
    }
  }

  // Without START: one entry for every element, in element order.
  f.rewind();
  const bool any = f.get(rec);
  if (any) in.ident = Name5(rec);
  // An empty file leaves the identifier blank, so this test catches it together with a wrong
  // header; any then selects the explanation.
  if (!(in.ident == Name5("INCON"))) {
    in.reject(any ? InputError(f.name(), 1, 1, 5, std::string(in.ident.view()),
                               "EXPECTED THE HEADER \"INCON\" (WITHOUT *START* THE FILE MUST GIVE "
                               "EVERY ELEMENT, IN ELEMENT ORDER)")
                  : InputError(f.name(), 0,
                               "THE FILE IS EMPTY; WITHOUT *START* IT MUST GIVE EVERY ELEMENT, IN "
                               "ELEMENT ORDER"));
    return false;
  }
  // Entry n goes to element n by its position. The name on the record serves the messages and is
  // not looked up.
  for (i64 n = 1; n <= nel; ++n) {
    if (!f.get(rec)) {
      in.reject(InputError(f.name(), f.line() + 1,
                           "END OF FILE AFTER " + std::to_string(n - 1) +
                               " ENTRIES; EXPECTED ONE ENTRY FOR EACH OF THE " +
                               std::to_string(nel) + " ELEMENTS, THE NEXT FOR ELEMENT *" +
                               s.el.ELEM(n).str() + "*"));
      return false;
    }
    Name5 name;
    double por = 0.0;
    i64 indc = 0;
    in.element(rec, name, por, indc);
    if (!in.values(name, x, h, icurv)) {
      in.reject(in.short_entry(name));
      return false;
    }
    if (s.rp.INDEX) s.el.INDC(n) = indc;
    // No defaults were set on this path, so a porosity of 0 takes the domain's value here.
    s.el.PHI(n) = por != 0.0 ? por : s.dom.POR[static_cast<std::size_t>(s.el.IMAT(n))];
    put_initial(s, n, x);
    if (in.hyst) put_hysteresis(s, n, h, icurv);
  }
  // After the last entry the file may simply end. Any record that is not blank is taken as the
  // "+++" that announces the restart record.
  if (!f.get(rec) || blank5(rec)) return true;  // the end of the data
  in.restart();
  return true;
}

}  // namespace

// The last of the NKIC+1 values always goes to the last slot, and it is tested first because its
// number may also be <= NK. With NK = 2, NKP1 = 3 and NKIC = 3, values 1 and 2 go to slots 1 and
// 2, value 3 has no slot and value 4 goes to slot 3.
i64 initial_slot(const State& s, i64 k) {
  if (k == s.sz.NKIC + 1) return s.sz.NKP1;
  return k <= s.sz.NK ? k : 0;
}

// The order is fixed: sources need the element names and NELA from the mesh, and initial
// conditions need the element count and domains. Callers learn of a failure through NOSIM, since
// input errors raised on the way are caught here.
void RFILE(State& s) {
  enter_unit(s.rf.icall_rfile, s.vers(),
             UnitInfo{"RFILE",
                      "2.1",
                      "1 JULY      2011",
                      "INITIALIZE DATA FROM FILES *MESH* OR *MINC*, *GENER*, AND *INCON*",
                      {"ALSO INITIALIZES PERMEABILITY MODIFIERS AND COORDINATE ARRAYS",
                       "AND OPTIONALLY READS TABLES WITH FLOWING WELLBORE PRESSURES"}});
  try {
    if (!read_mesh(s)) return;
    if (!read_gener(s)) return;
    // The result is not tested: a refusal has already been printed and counted in NOSIM, and the
    // generation tables are checked all the same.
    read_incon(s);
    // Time and wellbore tables the interpolation cannot use.
    validate_generation(s);
  } catch (const InputError& e) {
    static const Format kError("(1X,A//A)");
    // Prints the reason, then the skip line after an empty record. What was read before the error
    // stays in the state, so NOSIM must be looked at before the data are used.
    write(s.out(), kError, e.what(), kSkip);
    ++s.fl.NOSIM;
  }
}

}  // namespace vk
