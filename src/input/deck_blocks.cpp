// Deck blocks ELEME, CONNE, GENER and INCON. Each record of a block may stand
// for a sequence of items whose names advance in steps; every member is
// written out in the layout of the file that the file reader loads later.
//
// A block collects its records first and writes its file only once the block
// has been read completely, through an atomic rewrite: a deck that turns out
// to be unreadable in the middle of a block leaves the file as it was, and a
// run killed at any moment leaves either the old or the new file.
#include "input/deck_blocks.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/errors.hpp"
#include "common/format.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

using Prefix = FStr<3>;

// Next deck record; the deck must not end inside a block.
std::string next_record(State& s, const char* block) {
  std::string rec;
  if (!s.deck->get(rec))
    throw InputError(s.deck->name(), s.deck->line(),
                     std::string("END OF INPUT INSIDE DATA BLOCK \"") + block +
                         "\"; EXPECTED MORE RECORDS OR THE BLANK RECORD THAT ENDS THE BLOCK");
  return rec;
}

void parse(State& s, const std::string& rec, const Format& fmt, auto&&... targets) {
  read_record_at(s.deck->diagnostics(), s.deck->name(), s.deck->line(), rec, fmt, targets...);
}

// Reads a statement that may span several deck records (lists, tables).
void read_list(State& s, const char* block, const Format& fmt, auto&&... targets) {
  if (read(*s.deck, fmt, targets...) == ReadStatus::Eof)
    throw InputError(s.deck->name(), s.deck->line(),
                     std::string("END OF INPUT INSIDE DATA BLOCK \"") + block +
                         "\" WHILE READING A LIST OF VALUES");
}

// The index records after "+++": n integers, sixteen to a record, copied
// unchanged. With no items one record is still read and one empty record
// written, as a read and a write of an empty list do.
void copy_index_records(State& s, const char* block, i64 n, StringSink& out) {
  static const Format k16I5("(16I5)");
  if (n <= 0) {
    next_record(s, block);
    out.put("");
    return;
  }
  std::vector<i64> idx(static_cast<std::size_t>(n), 0);
  read_list(s, block, k16I5, std::span<i64>(idx));
  write(out, k16I5, idx);
}

// The name of the first item (prefix and number), read before the rest of the
// record so that the closing records are recognised whatever follows them.
void parse_head(State& s, const std::string& rec, Prefix& pre, i64& num) {
  static const Format kHead("(A3,I2)");
  parse(s, rec, kHead, pre, num);
}

// Sequence members: the record itself and `count` more (a negative count is
// taken as none more).
i64 members(i64 count) { return std::max<i64>(count, 0) + 1; }

// A block may write up to ten times what the arrays hold: a deck somewhat
// beyond the capacity still reaches the file reader, which refuses it with its
// own message, while sequence counts that no run can use end at the record
// that asks for them instead of in an exhausted memory or disk.
constexpr i64 kBlockFactor = 10;

// Refuses the record when the `more` items it adds take the block's `total`
// beyond kBlockFactor * capacity. Columns c1-c2 hold the count that asked.
void check_room(State& s, const std::string& rec, const char* block, i64 total, i64 more,
                i64 capacity, const char* what, int c1, int c2) {
  const i64 limit = kBlockFactor * capacity;
  if (more <= limit - total) return;
  throw InputError(s.deck->name(), s.deck->line(), c1, c2, field_text(rec, c1, c2 - c1 + 1),
                   std::string("BLOCK \"") + block + "\" WOULD HOLD MORE THAN " +
                       std::to_string(limit) + " " + what + " (" + std::to_string(kBlockFactor) +
                       " TIMES THE CAPACITY OF " + std::to_string(capacity) +
                       "); EXPECTED A SMALLER NUMBER OF ADDITIONAL " + what);
}

// Refuses a sequence whose names run out of the two-digit number field: a
// member numbered outside -9 .. 99 would be written as "**", and all such
// members would share one name. The record's first name sits in columns
// c1..c1+4, its count in columns 6-10 or 11-15 (cc), its increment in ci.
void check_numbers(State& s, const std::string& rec, const char* block, const char* what, int c1,
                   i64 first, i64 count, i64 incr, int cc, int ci) {
  const auto n = static_cast<__int128>(members(count));
  const __int128 last = static_cast<__int128>(first) + (n - 1) * static_cast<__int128>(incr);
  if (last >= -9 && last <= 99) return;
  // The most members the field can number from `first` with this increment.
  const i64 room = incr > 0 ? (99 - first) / incr : (first + 9) / -incr;
  const auto big = [](__int128 v) {
    return v > static_cast<__int128>(INT64_MAX)   ? std::string("BEYOND 2**63")
           : v < static_cast<__int128>(INT64_MIN) ? std::string("BELOW -2**63")
                                                  : std::to_string(static_cast<i64>(v));
  };
  throw InputError(s.deck->name(), s.deck->line(), cc, cc + 4, field_text(rec, cc, 5),
                   std::string("BLOCK \"") + block + "\": THE SEQUENCE OF " +
                       std::to_string(members(count)) + " " + what + " FROM *" +
                       rec.substr(static_cast<std::size_t>(c1 - 1), 5) + "* WITH INCREMENT " +
                       std::to_string(incr) + " (COLUMNS " + std::to_string(ci) + "-" +
                       std::to_string(ci + 4) + ") REACHES NUMBER " + big(last) +
                       ", WHICH DOES NOT FIT THE TWO-DIGIT NUMBER OF THE NAME (COLUMNS " +
                       std::to_string(c1 + 3) + "-" + std::to_string(c1 + 4) +
                       "); EXPECTED A COUNT OF AT MOST " + std::to_string(room) + " ADDITIONAL " +
                       what + ", OR NAMES WITH ANOTHER PREFIX");
}

void print_header(State& s, const char* file) {
  static const Format kBlank("('     ')");
  write(s.out(), kBlank);
  s.out().put(std::string(" WRITE FILE *") + file + "* FROM INPUT DATA");
}

// Replaces the file whole with the records collected.
void rewrite_whole(SeqFile& f, const StringSink& out) {
  f.rewind();
  f.begin_rewrite();
  for (const auto& r : out.lines) f.put(r);
  f.commit_rewrite();
}

}  // namespace

void deck_eleme(State& s) {
  static const Format kRead("(A3,I2,2I5,A3,A2,2E10.4,4E10.4)");
  static const Format kByNumber("(A3,I2,13X,A2,2E10.4,4E10.4)");
  static const Format kByName("(A3,I2,10X,I5,2E10.4,4E10.4)");
  static const Format kUnknown(
      "(' REFERENCE TO UNKNOWN MATERIAL ',A3,A2,' AT ELEMENT ',A3,I2,' --- WILL IGNORE ELEMENT')");

  print_header(s, "MESH");
  StringSink out;
  out.put("ELEME");
  i64 nel = 0;  // elements asked for by this block
  for (;;) {
    const std::string rec = next_record(s, "ELEME");
    Prefix pre, mat3;
    FStr<2> mat2;
    i64 num = 0, count = 0, incr = 0;
    double v[6] = {};
    parse_head(s, rec, pre, num);
    if (pre.blank() && num == 0) {
      out.put("     ");
      break;
    }
    parse(s, rec, kRead, pre, num, count, incr, mat3, mat2, std::span<double>(v));
    check_room(s, rec, "ELEME", nel, members(count), kMNEL, "ELEMENTS", 6, 10);
    if (count > 0) check_numbers(s, rec, "ELEME", "ELEMENTS", 1, num, count, incr, 6, 11);
    nel += members(count);
    if (mat3.blank()) {  // domain given by number in columns 19-20
      for (i64 k = 0; k < members(count); ++k)
        write(out, kByNumber, pre, num + k * incr, mat2, std::span<const double>(v));
      continue;
    }
    const Name5 mat(std::string(mat3.view()) + std::string(mat2.view()));
    i64 m = 0;
    for (i64 d = 1; d <= s.sz.NM && m == 0; ++d)
      if (s.dom.MAT[static_cast<std::size_t>(d)] == mat) m = d;
    if (m == 0) {
      write(s.out(), kUnknown, mat3, mat2, pre, num);
      const std::string more =
          count > 0 ? " AND THE " + std::to_string(count) + " MORE OF ITS SEQUENCE" : "";
      warn_at(s.diag, s.deck->name(), s.deck->line(), 16, 20,
              "MATERIAL *" + mat.str() + "* OF ELEMENT *" + rec.substr(0, 5) +
                  "* MATCHES NO DOMAIN OF THE BLOCKS *ROCKS* READ SO FAR; THE ELEMENT" + more +
                  (count > 0 ? " ARE DROPPED" : " IS DROPPED"));
      s.in.drop_elements(mat, members(count));
      continue;
    }
    for (i64 k = 0; k < members(count); ++k)
      write(out, kByName, pre, num + k * incr, m, std::span<const double>(v));
  }
  rewrite_whole(s.files.MESH, out);
}

void deck_conne(State& s) {
  static const Format kRead("(A3,I2,A3,I2,4I5,5E10.4)");
  static const Format kWrite("(A3,I2,A3,I2,15X,I5,5E10.4)");

  StringSink out;
  out.put("CONNE");
  i64 ncon = 0;  // connections written by this block
  for (;;) {
    const std::string rec = next_record(s, "CONNE");
    Prefix p1, p2;
    i64 n1 = 0, n2 = 0, count = 0, inc1 = 0, inc2 = 0, isot = 0;
    double v[5] = {};
    parse_head(s, rec, p1, n1);
    if (p1.blank() && n1 == 0) {
      out.put("     ");
      break;
    }
    if (p1.view() == "+++") {
      out.put("+++  ");
      copy_index_records(s, "CONNE", 2 * ncon, out);
      break;
    }
    parse(s, rec, kRead, p1, n1, p2, n2, count, inc1, inc2, isot, std::span<double>(v));
    check_room(s, rec, "CONNE", ncon, members(count), kMNCON, "CONNECTIONS", 11, 15);
    if (count > 0) {
      check_numbers(s, rec, "CONNE", "CONNECTIONS", 1, n1, count, inc1, 11, 16);
      check_numbers(s, rec, "CONNE", "CONNECTIONS", 6, n2, count, inc2, 11, 21);
    }
    // ISOT selects one of the three permeabilities of the domains.
    if (isot < 1 || isot > 3)
      throw InputError(s.deck->name(), s.deck->line(), 26, 30, field_text(rec, 26, 5),
                       "BLOCK \"CONNE\": ISOT = " + std::to_string(isot) + " AT CONNECTION *" +
                           rec.substr(0, std::min<std::size_t>(rec.size(), 10)) +
                           "*; EXPECTED 1, 2 OR 3 (THE PERMEABILITY PER(ISOT) OF THE DOMAINS)");
    for (i64 k = 0; k < members(count); ++k) {
      ++ncon;
      write(out, kWrite, p1, n1 + k * inc1, p2, n2 + k * inc2, isot, std::span<const double>(v));
    }
  }

  // The connection section continues MESH at its current position (right
  // after the element section when ELEME came just before). The records up
  // to there are carried into the new file, so the file is replaced whole.
  SeqFile& f = s.files.MESH;
  const i64 keep = f.record_number();
  StringSink all;
  f.rewind();
  std::string r;
  for (i64 k = 0; k < keep && f.get(r); ++k) all.put(r);
  all.lines.insert(all.lines.end(), out.lines.begin(), out.lines.end());
  rewrite_whole(f, all);
}

void deck_gener(State& s) {
  static const Format kRead("(A3,I2,A3,I2,4I5,5X,A4,A1,3E10.4)");
  static const Format kWrite("(A3,I2,A3,I2,15X,I5,5X,A4,A1,3G10.4)");
  static const Format kTable("(4E14.7)");

  print_header(s, "GENER");
  StringSink out;
  out.put("GENER");
  i64 nogn = 0;     // sources written by this block
  i64 npoints = 0;  // time-table points written by this block
  for (;;) {
    const std::string rec = next_record(s, "GENER");
    Prefix pe, ps;
    i64 ne = 0, ns = 0, count = 0, ince = 0, incs = 0, ltab = 0;
    FStr<4> type;
    FStr<1> flag;
    double v[3] = {};
    parse_head(s, rec, pe, ne);
    if (pe.blank() && ne == 0) {
      out.put("     ");
      break;
    }
    if (pe.view() == "+++") {
      out.put("+++  ");
      copy_index_records(s, "GENER", nogn, out);
      break;
    }
    parse(s, rec, kRead, pe, ne, ps, ns, count, ince, incs, ltab, type, flag, std::span<double>(v));
    if (ltab == 0) ltab = 1;
    const i64 l = ltab < 0 ? -ltab : ltab;
    const bool tables = l > 1 && type.view() != "DELV";
    check_room(s, rec, "GENER", nogn, members(count), kMNOGN, "SINKS/SOURCES", 11, 15);
    if (count > 0) {
      check_numbers(s, rec, "GENER", "SINKS/SOURCES", 1, ne, count, ince, 11, 16);
      check_numbers(s, rec, "GENER", "SINKS/SOURCES", 6, ns, count, incs, 11, 21);
    }
    if (tables) {
      // Every member repeats the tables of the record.
      const i64 per = l > kBlockFactor * kMGTAB ? kBlockFactor * kMGTAB + 1 : l;
      check_room(s, rec, "GENER", npoints, per * members(count), kMGTAB, "TABLE POINTS", 26, 30);
      npoints += per * members(count);
    }
    std::vector<double> times, rates, enth;
    if (tables) {
      times.assign(static_cast<std::size_t>(l), 0.0);
      rates.assign(static_cast<std::size_t>(l), 0.0);
      read_list(s, "GENER", kTable, std::span<double>(times));
      read_list(s, "GENER", kTable, std::span<double>(rates));
      if (!flag.blank()) {
        enth.assign(static_cast<std::size_t>(l), 0.0);
        read_list(s, "GENER", kTable, std::span<double>(enth));
      }
    }
    for (i64 k = 0; k < members(count); ++k) {
      ++nogn;
      write(out, kWrite, pe, ne + k * ince, ps, ns + k * incs, ltab, type, flag,
            std::span<const double>(v));
      if (tables) {
        write(out, kTable, times);
        write(out, kTable, rates);
        if (!flag.blank()) write(out, kTable, enth);
      }
    }
  }
  rewrite_whole(s.files.GENER, out);
}

void deck_incon(State& s) {
  static const Format kRead("(A3,I2,2I5,E15.8,5G10.4)");
  static const Format kReadIndex("(A3,I2,2I5,E15.8,I2)");
  static const Format kWrite("(A3,I2,10X,E15.8,5E10.4)");
  static const Format kWriteIndex("(A3,I2,10X,E15.8,I2)");
  static const Format kPrimary("(4E20.13)");
  static const Format kHyst("(2E20.14,I5,15X,E20.14,4(/3E20.14))");
  static const Format kRestart("(3I5,2E15.8)");

  print_header(s, "INCON");
  StringSink out;
  out.put("INCON");
  const bool hyst = s.fl.IHYST < 0 && s.rp.MOP[13] == 2;
  const auto nval = static_cast<std::size_t>(s.sz.NKIC + 1);
  i64 nentry = 0;  // entries written by this block
  for (;;) {
    const std::string rec = next_record(s, "INCON");
    Prefix pre;
    i64 num = 0, count = 0, incr = 0, indc = 0;
    double por = 0.0;
    parse_head(s, rec, pre, num);
    if (pre.blank() && num == 0) {
      out.put("     ");
      break;
    }
    if (pre.view() == "+++") {
      out.put("+++  ");
      i64 kcyc = 0, iterc = 0, nm = 0;
      double tstart = 0.0, timend = 0.0;
      parse(s, next_record(s, "INCON"), kRestart, kcyc, iterc, nm, tstart, timend);
      write(out, kRestart, kcyc, iterc, nm, tstart, timend);
      break;
    }
    if (s.rp.INDEX)
      parse(s, rec, kReadIndex, pre, num, count, incr, por, indc);
    else
      parse(s, rec, kRead, pre, num, count, incr, por);
    check_room(s, rec, "INCON", nentry, members(count), kMNEL, "INITIAL CONDITIONS", 6, 10);
    if (count > 0) check_numbers(s, rec, "INCON", "ELEMENTS", 1, num, count, incr, 6, 11);
    nentry += members(count);
    std::vector<double> x(nval, 0.0);
    read_list(s, "INCON", kPrimary, std::span<double>(x));
    double h[15] = {};  // the fifteen reals of the hysteresis record
    i64 icurv = 0;
    if (hyst) read_list(s, "INCON", kHyst, h[0], h[1], icurv, h[2], std::span<double>(h + 3, 12));
    for (i64 k = 0; k < members(count); ++k) {
      if (s.rp.INDEX)
        write(out, kWriteIndex, pre, num + k * incr, por, indc);
      else
        write(out, kWrite, pre, num + k * incr, por);
      write(out, kPrimary, x);
      if (hyst) write(out, kHyst, h[0], h[1], icurv, h[2], std::span<const double>(h + 3, 12));
    }
  }
  rewrite_whole(s.files.INCON, out);
}

}  // namespace vk
