// The formatted writer and reader held against the gfortran runtime, byte for
// byte and bit for bit. The test writes a Fortran program with one WRITE per
// case, compiles it with gfortran, runs it and compares its records with ours.
// Values travel to the Fortran program as exact bit patterns (Z16), so both
// sides format the very same doubles. Cases: every record layout of
// tests/common/data/formats.txt fed with items of matching types (all items,
// fewer, more so that the format reverts, none), and a seeded random set of
// values through E, D, F, G and I descriptors of many widths and scale
// factors. Reading: generated field texts read by gfortran and by our reader,
// compared bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "common/format.hpp"

namespace vk {
namespace {

namespace fs = std::filesystem;

// The shell's exit status decides: it is 0 only when the command is found, and both tests skip
// otherwise. The output is discarded so that the test log stays readable.
bool have_gfortran() { return std::system("command -v gfortran >/dev/null 2>&1") == 0; }

// Binary mode keeps every byte as written. A file that cannot be opened gives an empty string,
// which run_fortran relies on: run.log does not exist when the compilation itself failed.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A final newline adds no empty line at the end, while empty lines in between are kept: "a\n\nb\n"
// gives "a", "" and "b". An empty string gives no lines.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t a = 0;
  while (a < s.size()) {
    std::size_t b = s.find('\n', a);
    if (b == std::string::npos) b = s.size();
    out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

// Sixteen upper-case digits with leading zeros, the same form as Z16.16 in Fortran, so the reading
// test can compare the texts directly. 1.0 gives 3FF0000000000000; -0.0 differs from 0.0 in its
// first digit.
std::string hex_bits(double v) {
  char b[24];
  std::snprintf(b, sizeof b, "%016llX",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return b;
}

// A scratch directory removed at the end of the test.
struct Scratch {
  fs::path dir;
  // The process number keeps concurrent runs apart. A directory left by an earlier process with
  // the same number is removed first, so no stale output can be mistaken for a result.
  explicit Scratch(const std::string& tag) {
    dir = fs::temp_directory_path() / ("veskar_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() {
    // The overload with an error code is used because a destructor must not throw; a failed
    // removal is ignored.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Compiles and runs a Fortran program in dir; returns its standard output.
std::string run_fortran(const fs::path& dir, const std::string& source) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // source before the compiler opens it.
  std::ofstream(dir / "prog.f90") << source;
  // The free line length is needed because program() puts a whole WRITE statement on one line, and
  // 300 items go far past the usual limit of 132 columns. The && chain makes a failure of any step
  // show in the exit status.
  std::string cmd = "cd '" + dir.string() +
                    "' && gfortran -O0 -ffree-line-length-none -o prog prog.f90 2> compile.log"
                    " && ./prog > out.txt 2> run.log";
  int rc = std::system(cmd.c_str());
  if (rc != 0) {
    ADD_FAILURE() << "gfortran program failed (" << rc << "):\n"
                  << slurp(dir / "compile.log") << slurp(dir / "run.log");
    // The empty result is the callers' sign of failure: compare() turns it into -1, and the
    // reading test stops at its check of the line count.
    return {};
  }
  return slurp(dir / "out.txt");
}

// ---------------------------------------------------------------- values

class Gen {
 public:
  // All draws come from one sequence, so adding or removing a draw anywhere changes every case
  // generated after it.
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  // Both ends are included, so an index into a table of 8 entries is drawn with uniform(0, 7).
  int uniform(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // One of twelve kinds is drawn with equal chance; the three labels that share a branch give
  // simulation magnitudes a quarter of the draws. The sign is drawn first for every kind, though
  // NaN and the raw bit patterns do not use it.
  double real() {
    double sign = chance(0.4) ? -1.0 : 1.0;
    switch (uniform(0, 11)) {
      case 0:
        // The product keeps the sign, so -0.0 occurs as well as 0.0.
        return sign * 0.0;
      case 1: {  // exact binary ties at some decimal position
        static const double frac[] = {0.5, 0.25, 0.75, 0.125, 0.375, 0.625, 0.875, 0.0625};
        // With exponent 0 the product is below 1 and the integer part becomes 0. An integer part
        // of 12 with the fraction 0.125 gives 12.125, which lies exactly halfway between two
        // values of two decimals.
        double ip = std::floor(std::pow(10.0, uniform(0, 15)) * mantissa() / 10.0);
        // The factor is a power of two from 1 down to 1/16. Such a factor changes only the binary
        // exponent, so it adds no rounding error of its own.
        double scale = std::ldexp(1.0, -uniform(0, 4) * (chance(0.5) ? 1 : 0));
        return sign * (ip + frac[uniform(0, 7)]) * scale;
      }
      case 2:  // any magnitude
        return sign * mantissa() * std::pow(10.0, uniform(-300, 300));
      case 3:
      case 4:
      case 5:  // magnitudes of a simulation
        return sign * mantissa() * std::pow(10.0, uniform(-6, 10));
      case 6: {  // just below a power of ten: rounding carries
        // Example: a drawn 4 gives tiny = 0.0005, and with the power 0 the value is 0.9995, which
        // becomes 1.00 at two decimals, so the carry runs through every digit.
        double tiny = 5.0 * std::pow(10.0, -uniform(1, 16));
        double v = (1.0 - tiny) * std::pow(10.0, uniform(-5, 12));
        // Moves to the neighbouring double, towards zero or away from it, so that values one bit
        // to either side of the decimal boundary are tried too.
        if (chance(0.5)) v = std::nextafter(v, chance(0.5) ? 0.0 : 1e300);
        return sign * v;
      }
      case 7: {  // small integers and simple decimals
        static const double simple[] = {1.0, 2.5,  0.1, 0.5,    1.5,    10.0,    100.0, 0.01,
                                        1e5, 9.99, 0.3, 1234.5, 0.0001, 99999.5, 1e10,  3.0};
        return sign * simple[uniform(0, 15)];
      }
      case 8: {  // extremes
        // The table holds the limits of the type, two subnormal numbers, and values around 1e100
        // and 1e-99, where the decimal exponent passes from two digits to three.
        static const double ext[] = {std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::min(),
                                     std::numeric_limits<double>::denorm_min(),
                                     1e-310,
                                     1e300,
                                     1e-300,
                                     9.999999999999999e99,
                                     1e100,
                                     9.9999e-100,
                                     1e-99};
        return sign * ext[uniform(0, 9)];
      }
      case 9: {  // any finite bit pattern
        // Patterns whose exponent bits are all set are infinities or NaN and are drawn again; they
        // are one in 2048, so the loop ends quickly. The value brings its own sign bit.
        while (true) {
          double v = std::bit_cast<double>(rng_());
          if (std::isfinite(v)) return v;
        }
      }
      case 10:
        // One draw in five gives a quiet NaN of a single fixed pattern; the others give an
        // infinity of either sign.
        return chance(0.2) ? std::numeric_limits<double>::quiet_NaN()
                           : sign * std::numeric_limits<double>::infinity();
      default:
        return sign * mantissa() * std::pow(10.0, uniform(-2, 3));
    }
  }

  std::int64_t integer(int maxdigits) {
    switch (uniform(0, 5)) {
      case 0:
        return 0;
      case 1:
        // The limits of the type are returned whatever maxdigits says, so narrow fields also meet
        // numbers far too wide for them.
        return chance(0.5) ? std::numeric_limits<std::int64_t>::max()
                           : std::numeric_limits<std::int64_t>::min();
      default: {
        int nd = uniform(1, std::min(maxdigits, 19));
        std::int64_t v = 0;
        for (int i = 0; i < nd; ++i) v = v * 10 + uniform(i == 0 ? 1 : 0, 9);
        return chance(0.3) ? -v : v;
      }
    }
  }

  std::string text(int n) {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghij0123456789 .,;:*+-/()'\"=$@&";
    std::string s;
    // The size of the array counts the terminating zero and uniform() includes its upper end,
    // hence the 2: the last index drawn is that of '&'.
    for (int i = 0; i < n; ++i) s += chars[uniform(0, static_cast<int>(sizeof chars) - 2)];
    return s;
  }

  // A digit string of n digits, the first non-zero unless allowed.
  std::string digits(int n, bool lead_zero = true) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += static_cast<char>('0' + uniform(i == 0 && !lead_zero ? 1 : 0, 9));
    return s;
  }

 private:
  double mantissa() { return std::uniform_real_distribution<double>(1.0, 10.0)(rng_); }
  std::mt19937_64 rng_;
};

// ---------------------------------------------------------------- writing

struct Val {
  // Tells which one of the members below holds the value. It has no default, so it must be set
  // before the item is used.
  char type;  // 'I', 'R', 'A'
  std::int64_t i = 0;
  double r = 0.0;
  std::string s;
};

// One WRITE statement: a format and its list of items. It may produce several records, through
// slashes or reversion.
struct WriteCase {
  std::string fmt;
  std::vector<Val> items;
};

// Item types demanded by a format for n items, following reversion.
std::vector<const FmtItem*> descriptors_for(const Format& f, std::size_t n) {
  std::vector<const FmtItem*> out;
  const auto& it = f.items();
  // Without a data descriptor the loop below would never reach n, so the list stays empty whatever
  // n is.
  if (!f.has_data()) return out;
  std::size_t i = 0;
  while (out.size() < n) {
    if (i == it.size()) i = f.reversion();
    if (it[i].is_data()) out.push_back(&it[i]);
    ++i;
  }
  return out;
}

Val value_for(const FmtItem& d, Gen& g) {
  Val v;
  switch (d.kind) {
    case FmtItem::Kind::A: {
      v.type = 'A';
      // An A without a width is treated as 12 wide. Lengths from 0 to w + 3 give empty texts,
      // texts shorter than the field and texts that do not fit it.
      int w = d.w == 0 ? 12 : d.w;
      v.s = g.text(g.uniform(0, w + 3));
      break;
    }
    case FmtItem::Kind::I:
      v.type = 'I';
      // One digit more than the field is wide is allowed, so that overflow of the field is
      // exercised; I0 has no width and gets up to 19.
      v.i = g.integer(d.w == 0 ? 19 : d.w + 1);
      break;
    default:
      v.type = 'R';
      v.r = g.real();
  }
  return v;
}

// A descriptor standing for an item type of the control cases.
FmtItem mk_item(char t) {
  // Only the kind and the width are filled in, since value_for reads nothing else. Width 4 gives
  // integers of up to five digits besides the limits, width 6 texts of up to nine characters.
  FmtItem d;
  d.kind = t == 'I' ? FmtItem::Kind::I : t == 'A' ? FmtItem::Kind::A : FmtItem::Kind::E;
  d.w = t == 'I' ? 4 : 6;
  return d;
}

// Inside a Fortran string delimited by double quotes, a double quote is written twice: A"B becomes
// "A""B". The single quotes common in formats need no change.
std::string fortran_string(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

struct WriteRun {
  std::vector<WriteCase> cases;

  // The Fortran program and its data file; values go by index into arrays.
  std::string program(const fs::path& dir) const {
    std::vector<double> rs;
    std::vector<std::int64_t> is;
    std::vector<std::string> cs;
    // The statements are collected first because the declarations that precede them need the final
    // sizes of the three arrays.
    std::ostringstream body;
    for (const auto& c : cases) {
      // A case may write any number of records, empty ones included, so a marker line before each
      // is what lets compare() tell the cases apart.
      body << "  write(*,'(A)') '~~CASE~~'\n";
      body << "  write(*," << fortran_string(c.fmt) << ")";
      bool first = true;
      for (const auto& v : c.items) {
        body << (first ? " " : ", ");
        first = false;
        if (v.type == 'R') {
          rs.push_back(v.r);
          // The size after the push is the index of the new element, as Fortran arrays count from
          // 1.
          body << "r(" << rs.size() << ")";
        } else if (v.type == 'I') {
          is.push_back(v.i);
          body << "iv(" << is.size() << ")";
        } else {
          cs.push_back(v.s);
          // The substring gives the item its exact length, because c is padded with blanks to 128
          // characters. An empty text becomes (1:0), a string of length zero; a text over 128
          // characters would not fit.
          body << "c(" << cs.size() << ")(1:" << v.s.size() << ")";
        }
      }
      body << "\n";
    }
    // The values stand in the order reals, integers, texts, one per line, and the three read loops
    // below must keep that order. The stream closes when this method returns, before the program
    // is run.
    std::ofstream data(dir / "vals.txt");
    for (double r : rs) data << hex_bits(r) << "\n";
    for (auto i : is) data << i << "\n";
    for (const auto& s : cs) data << s << "\n";
    std::ostringstream p;
    // Each array has at least one element even when no case uses its type; its read loop then runs
    // from 1 to 0, that is not at all. Texts are read with (A), which keeps blanks and commas.
    p << "program w\n  implicit none\n  integer :: k\n"
      << "  real(8) :: r(" << std::max<std::size_t>(rs.size(), 1) << ")\n"
      << "  integer(8) :: iv(" << std::max<std::size_t>(is.size(), 1) << ")\n"
      << "  character(len=128) :: c(" << std::max<std::size_t>(cs.size(), 1) << ")\n"
      << "  open(10, file='vals.txt', status='old')\n"
      << "  do k = 1, " << rs.size() << "\n    read(10,'(Z16)') r(k)\n  end do\n"
      << "  do k = 1, " << is.size() << "\n    read(10,*) iv(k)\n  end do\n"
      << "  do k = 1, " << cs.size() << "\n    read(10,'(A)') c(k)\n  end do\n"
      << body.str() << "end program w\n";
    return p.str();
  }

  // Formats the same items with the writer under test. A text is passed with its own length,
  // matching the substring given to Fortran.
  static std::string ours(const WriteCase& c) {
    Format f(c.fmt);
    OutList l;
    for (const auto& v : c.items) {
      if (v.type == 'R')
        l.add(v.r);
      else if (v.type == 'I')
        l.add(v.i);
      else
        l.add(std::string_view(v.s));
    }
    return vformat(f, l.view());
  }

  static std::string describe(const Val& v) {
    if (v.type == 'I') return std::to_string(v.i);
    if (v.type == 'A') return "'" + v.s + "'";
    char b[64];
    // Seventeen significant digits identify a double uniquely; the bits are added to tell apart
    // NaN patterns.
    std::snprintf(b, sizeof b, "%.17g [%s]", v.r, hex_bits(v.r).c_str());
    return b;
  }

  // Runs gfortran on all cases; returns the number of differing cases.
  int compare(const fs::path& dir) const {
    std::string out = run_fortran(dir, program(dir));
    // run_fortran has already reported the failure; -1 makes the caller's comparison with 0 fail
    // as well.
    if (out.empty()) return -1;
    std::vector<std::string> got;
    for (const auto& l : lines_of(out)) {
      // Each marker opens a new entry, and the lines up to the next one are joined again with
      // their newlines. Generated texts cannot imitate the marker, as Gen::text has no '~' among
      // its characters.
      if (l == "~~CASE~~")
        got.emplace_back();
      else if (!got.empty())
        got.back() += l + "\n";
    }
    // A wrong count is reported without stopping, so the loop below is bounded by both sizes.
    EXPECT_EQ(got.size(), cases.size());
    int bad = 0;
    for (std::size_t k = 0; k < cases.size() && k < got.size(); ++k) {
      std::string mine = ours(cases[k]);
      if (mine == got[k]) continue;
      // All differing cases are counted, but only the first 25 are described.
      if (++bad > 25) continue;
      std::ostringstream m;
      m << "format " << cases[k].fmt << " with " << cases[k].items.size() << " items:";
      auto gl = lines_of(got[k]), ml = lines_of(mine);
      // With one record per item, as a format with a single descriptor gives through reversion,
      // record j belongs to item j and the report can name the value at fault.
      if (gl.size() == ml.size() && gl.size() == cases[k].items.size()) {
        // one record per item: show the differing records only
        int shown = 0;
        for (std::size_t j = 0; j < gl.size() && shown < 12; ++j) {
          if (gl[j] == ml[j]) continue;
          ++shown;
          m << "\n   " << describe(cases[k].items[j]) << ": gfortran [" << gl[j] << "] ours ["
            << ml[j] << "]";
        }
        ADD_FAILURE() << m.str();
        continue;
      }
      for (std::size_t j = 0; j < cases[k].items.size() && j < 12; ++j)
        m << "\n   " << describe(cases[k].items[j]);
      ADD_FAILURE() << m.str() << "\n gfortran:\n" << got[k] << " ours:\n" << mine;
    }
    return bad;
  }
};

std::vector<std::string> layout_formats() {
  // A missing file simply gives an empty list; the writing test catches that by asking for more
  // than 100 formats.
  std::ifstream f(std::string(VESKAR_SOURCE_DIR) + "/tests/common/data/formats.txt");
  std::vector<std::string> out;
  std::string l;
  while (std::getline(f, l))
    if (!l.empty()) out.push_back(l);
  return out;
}

// Random descriptors of many widths, decimals and scale factors.
std::vector<std::string> random_formats() {
  // The list itself is fixed; only the values fed to it are random. The data descriptor must be
  // the last item of each format, because the writing test takes it with items().back().
  std::vector<std::string> f = {
      "(E10.4)",    "(E12.6)",    "(E12.5)",   "(E15.8)",     "(E20.13)",   "(E20.14)",
      "(E11.4)",    "(E13.7)",    "(E14.8)",   "(E16.7)",     "(E9.3)",     "(E8.1)",
      "(E7.3)",     "(E6.2)",     "(E25.17)",  "(E12.4E3)",   "(E10.3E1)",  "(E14.5E4)",
      "(D15.8)",    "(D10.3)",    "(1PE12.5)", "(1PE16.7)",   "(1PE10.4)",  "(2PE12.5)",
      "(-1PE12.5)", "(-2PE12.5)", "(0PE10.4)", "(1PE12.4E3)", "(3PE13.4)",  "(1PD12.4)",
      "(F8.4)",     "(F9.0)",     "(F7.3)",    "(F5.2)",      "(F10.5)",    "(F10.3)",
      "(F6.2)",     "(F20.10)",   "(F3.0)",    "(F4.1)",      "(F2.0)",     "(F40.2)",
      "(F330.3)",   "(F12.0)",    "(1PF10.3)", "(2PF10.3)",   "(-1PF10.3)", "(-3PF10.2)",
      "(F0.3)",     "(G10.4)",    "(G12.5)",   "(G15.8)",     "(G10.3)",    "(G8.2)",
      "(G20.13)",   "(G14.7)",    "(G10.1)",   "(G9.4)",      "(G5.1)",     "(G12.4E3)",
      "(1PE10.0)",  "(1PE9.1)",   "(1PG12.5)", "(2PG12.5)",   "(-1PG12.5)", "(G25.17)",
      "(G11.4)",
  };
  return f;
}

std::vector<std::string> random_int_formats() {
  // The number after the point is the least count of digits: 7 through I5.3 is "  007", and a zero
  // through I3.0 is all blanks.
  return {"(I1)",  "(I2)",  "(I3)",   "(I4)",     "(I5)",   "(I8)",   "(I10)", "(I19)",
          "(I20)", "(I21)", "(I5.3)", "(I10.10)", "(I3.0)", "(I6.1)", "(I0)",  "(I0.4)"};
}

TEST(GfortranCompare, WritingMatchesByteForByte) {
  if (!have_gfortran())
    GTEST_SKIP() << "gfortran is not installed: comparison with the Fortran "
                    "runtime skipped (apt-get install gfortran)";
  // The fixed seed makes a failing case come back on the next run.
  Gen g(20240611);
  WriteRun run;
  auto formats = layout_formats();
  ASSERT_GT(formats.size(), 100u) << "record layouts missing from tests/common/data/formats.txt";
  for (const auto& s : formats) {
    Format f(s);
    std::size_t n = 0;
    for (const auto& it : f.items()) n += it.is_data() ? 1 : 0;
    std::size_t rev = 0;
    // Counts the data descriptors in the part that is repeated after the first pass.
    for (std::size_t i = f.reversion(); i < f.items().size(); ++i) rev += f.items()[i].is_data();
    std::vector<std::size_t> counts = {n};
    if (n > 0) counts.push_back(n / 2);
    // One full pass, one repeat and one item more: with n = 3 and rev = 2 this gives 6 items, so
    // the format reverts twice and stops inside the second repeat.
    if (rev > 0) counts.push_back(n + rev + 1);
    if (n > 0) counts.push_back(0);
    for (std::size_t count : counts) {
      WriteCase c{s, {}};
      for (const FmtItem* d : descriptors_for(f, count)) c.items.push_back(value_for(*d, g));
      run.cases.push_back(std::move(c));
    }
  }
  // Control edits, termination and reversion, with items of the given types
  // ('I', 'R', 'A'; a list shorter than the format stops it).
  const std::pair<const char*, const char*> control[] = {
      {"(T10,'B',T2,'A')", ""},
      {"(A5,TL3,'X')", "A"},
      {"(I5,TR3,I5)", "II"},
      {"(' X',T1,'Y')", ""},
      {"('ABCDEFG',2X,T3,'b')", ""},
      {"('A',5X,T8,'B',TL3,'C')", ""},
      {"(T3,A,TL10,A)", "AA"},
      {"(A,T1,A)", "AA"},
      {"(2X,:'A')", ""},
      {"(I5,:,' X')", "I"},
      {"(I5,' X',I5,' Y')", "I"},
      {"(A/)", "A"},
      {"(A,/,A)", "A"},
      {"(//)", ""},
      {"(3(I2,:,','))", "IIIII"},
      {"(1P,2(E10.3),(F8.2))", "RRRRRR"},
      {"(2(I3,2(F5.1)))", "IRRIRRIRRIRR"},
      {"(E10.3,(2I5))", "RIIIII"},
      {"('AB',3X)", ""},
      {"(I3,5X/)", "II"},
      {"(2PE10.3,0PF6.2)", "RRRR"},
      {"(-1P,F8.3,G10.3)", "RRRR"},
      {"(G10.3,1PG10.3,E10.3)", "RRRRRR"},
      {"(3HABC,I3)", "I"},
      {"(G8.2,G6.1,G12.4)", "IIIIII"},
      {"(G7.2,G3.1)", "AAAA"},
      {"(2X'A'1PE12.5,1P,E12.5)", "RR"},
      {"(A1,A)", "AAAA"},
      {"(I5/(2I3))", "IIIIIIII"},
      {"(' N=',I3,2(/' V=',E10.3))", "IRRRRR"},
  };
  for (const auto& [fs, types] : control) {
    Format f(fs);
    WriteCase c{fs, {}};
    // The type letters, not the descriptors, choose the values here. That is how integers and
    // texts reach G descriptors, for which value_for would supply reals.
    for (const char* t = types; *t; ++t) {
      FmtItem d = mk_item(*t);
      c.items.push_back(value_for(d, g));
    }
    run.cases.push_back(std::move(c));
  }
  for (const auto& s : random_formats()) {
    Format f(s);
    WriteCase c{s, {}};
    // All 300 values go into one WRITE; the format reverts after each, so every value has a record
    // of its own.
    for (int k = 0; k < 300; ++k) c.items.push_back(value_for(f.items().back(), g));
    run.cases.push_back(std::move(c));
  }
  for (const auto& s : random_int_formats()) {
    Format f(s);
    WriteCase c{s, {}};
    for (int k = 0; k < 120; ++k) {
      Val v;
      v.type = 'I';
      // The digit count is drawn without regard to the width, so narrow fields overflow often and
      // wide ones also get short numbers.
      v.i = g.integer(g.uniform(1, 20));
      c.items.push_back(v);
    }
    run.cases.push_back(std::move(c));
  }
  Scratch dir("gfw");
  EXPECT_EQ(run.compare(dir.dir), 0);
}

// ---------------------------------------------------------------- reading

struct ReadCase {
  std::string fmt;
  std::string text;
  char type;  // 'R' real, 'I' integer, 'S' 3-character text, 'L' 8-character text
};

// Texts that every numeric format reads in the comparison.
// clang-format off
const char* const kRealOddities[] = {
    "-", "+", ".", "-.", "E5", ".E5", "1E", "1.0E+", "1+", "1,5", "12-", "1.2.3", "e", "+e1",
    "1E+5-", "-E5", "1.5D", "5.", "1e1.5", ".5.", "1 e 5", "- 1 2", "1d+", "x", "1.0-", "+-1",
    "--1", "1E--2", "0", "-0", "-0.0", "1q2", "1Q-2", "4.e3", "  .  ", "1E-400", "-1E-400",
    "1E-5000", "1E-9995", "1E-9996", "1.E-9999", "1.E-10000", "1E-320",
    "2.4703282292062328E-324", "2.4703282292062327E-324", "4.9406564584124654E-324"};
// Some texts sit at the limits of a 64-bit integer and one past them on either side. Narrow
// formats see only the beginning: under I5, "-9223372036854775808" is cut to "-9223".
const char* const kIntOddities[] = {
    "-", "+", "1.0", "12a", "1e3", "+ 5", "- 7", "1-", "--1", "9223372036854775807",
    "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "99999999999999999999", " 1 2 3", "0", "-0", "00012"};
// clang-format on

// Field texts of real numbers, legal and not: signs, blanks anywhere, implied
// decimals, E/D/Q exponents and bare signed exponents.
std::string real_text(Gen& g, int w) {
  std::string s;
  int kind = g.uniform(0, 19);
  // One field in twenty is entirely blank; field() later trims it to an empty record.
  if (kind == 0) return std::string(static_cast<std::size_t>(g.uniform(0, w)), ' ');
  if (g.chance(0.4)) s += g.chance(0.5) ? "-" : "+";
  int nint = g.uniform(0, 8);
  int nfrac = g.uniform(0, 8);
  bool point = g.chance(0.7);
  s += g.digits(nint);
  // With a point both digit counts may be 0, which leaves a lone "." or sign and point. Without
  // one, at least one digit is made sure of.
  if (point)
    s += "." + g.digits(nfrac);
  else if (nint == 0)
    s += g.digits(1);
  if (g.chance(0.5)) {
    static const char* lead[] = {"E", "D", "e", "d", "Q", "", "E+", "E-", "D-", "+", "-"};
    std::string l = lead[g.uniform(0, 10)];
    // The empty entry stands for an exponent without a letter, which needs a sign to be told from
    // the digits: "12" and 5 give "12-5" or "12+5".
    if (l.empty()) l = g.chance(0.5) ? "+" : "-";
    // With at most eight digits before the point, an exponent of 290 keeps the number below 1e298,
    // inside the range of a double.
    s += l + std::to_string(g.uniform(0, g.chance(0.2) ? 290 : 40));
  }
  // blanks sprinkled inside the field
  if (g.chance(0.3)) {
    int nb = g.uniform(1, 3);
    for (int b = 0; b < nb; ++b)
      s.insert(static_cast<std::size_t>(g.uniform(0, static_cast<int>(s.size()))), " ");
  }
  // right-justified, left-justified or anywhere in the field
  int room = w - static_cast<int>(s.size());
  if (room > 0) {
    int lead = g.uniform(0, room);
    s.insert(0, static_cast<std::size_t>(lead), ' ');
  }
  return s;
}

std::string int_text(Gen& g, int w) {
  int kind = g.uniform(0, 9);
  if (kind == 0) return std::string(static_cast<std::size_t>(g.uniform(0, w)), ' ');
  std::string s;
  if (g.chance(0.4)) s += g.chance(0.5) ? "-" : "+";
  // The inner maximum keeps the range valid for width 1, where w - 1 would be 0. A sign can still
  // push the text past the field, so that I1 may see a sign alone.
  s += g.digits(g.uniform(1, std::max(1, w - 1)));
  if (g.chance(0.2))
    s.insert(static_cast<std::size_t>(g.uniform(1, static_cast<int>(s.size()))), " ");
  int room = w - static_cast<int>(s.size());
  if (room > 0) s.insert(0, static_cast<std::size_t>(g.uniform(0, room)), ' ');
  return s;
}

TEST(GfortranCompare, ReadingMatchesBitForBit) {
  if (!have_gfortran())
    GTEST_SKIP() << "gfortran is not installed: comparison with the Fortran "
                    "runtime skipped (apt-get install gfortran)";
  Gen g(77);
  std::vector<ReadCase> cases;
  const char* real_formats[] = {"(E10.4)", "(F10.2)",   "(E15.8)",   "(D12.3)",    "(G10.4)",
                                "(F10.0)", "(1PE10.4)", "(2PF10.2)", "(-1PF10.3)", "(E20.14)",
                                "(F5.0)",  "(E25.17)",  "(G15.8)",   "(3PG12.4)",  "(F20.6)"};
  // Each record holds the field alone, without trailing blanks: the Fortran
  // runtime shortens a field to the end of the record (trailing blanks of an
  // internal record are trimmed) where our reader pads the record, which
  // differs only for a sign or exponent letter followed by nothing but blanks.
  auto field = [](std::string s, int w) {
    // Cutting comes before trimming, so blanks that the cut leaves at the end go too: "12 345" in
    // width 3 becomes "12 " and then "12".
    if (s.size() > static_cast<std::size_t>(w)) s.resize(static_cast<std::size_t>(w));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  for (const char* f : real_formats) {
    // The width is that of the last item, so each format in the list must end with its data
    // descriptor.
    int w = Format(f).items().back().w;
    for (int k = 0; k < 150; ++k) cases.push_back({f, field(real_text(g, w), w), 'R'});
    for (const char* t : kRealOddities) cases.push_back({f, field(t, w), 'R'});
  }
  const char* int_formats[] = {"(I5)", "(I1)", "(I10)", "(I20)", "(I25)", "(I2)"};
  for (const char* f : int_formats) {
    int w = Format(f).items().back().w;
    for (int k = 0; k < 100; ++k) cases.push_back({f, field(int_text(g, w), w), 'I'});
    for (const char* t : kIntOddities) cases.push_back({f, field(t, w), 'I'});
  }
  // Texts into shorter and longer fixed texts. The field lies wholly inside
  // the record (a mark follows it), since the runtime cuts a field at the end
  // of a short record where our reader pads the record with blanks.
  const std::pair<const char*, char> text_formats[] = {
      {"(A5)", 'S'}, {"(A5)", 'L'}, {"(A2)", 'S'}, {"(A8)", 'L'},
      {"(A)", 'S'},  {"(A)", 'L'},  {"(A1)", 'S'}, {"(2X,A4)", 'S'}};
  for (const auto& [f, t] : text_formats) {
    Format fm(f);
    int w = fm.items().back().w;
    // An A without a width takes the length of the variable, 3 or 8 characters. Skipped columns
    // are added below: (2X,A4) needs 2 + 4 = 6 characters before the mark.
    if (w == 0) w = t == 'S' ? 3 : 8;
    for (const auto& it : fm.items())
      if (it.kind == FmtItem::Kind::X) w += it.n;
    for (int k = 0; k < 20; ++k) cases.push_back({f, g.text(w) + "|", t});
  }
  Scratch dir("gfr");
  {
    // The enclosing block closes this file before the Fortran program opens it.
    std::ofstream data(dir.dir / "fields.txt");
    for (const auto& c : cases) {
      std::string fmt = c.fmt;
      // Padding fixes the columns the program reads: the type in column 1, the format in columns 2
      // to 31, the text from column 32. A format over 30 characters would be cut.
      fmt.resize(30, ' ');
      data << c.type << fmt << c.text << "\n";
    }
  }
  // The program writes exactly one line per field, in order, since results are matched by
  // position. A failed numeric read gives ERR instead of ending the run, and the brackets make
  // blanks in texts visible.
  const std::string prog = R"(program r
  implicit none
  character(len=200) :: line, txt
  character(len=30) :: fmt
  integer :: ios
  real(8) :: x
  integer(8) :: n
  character(len=3) :: s3
  character(len=8) :: s8
  open(10, file='fields.txt', status='old')
  do
    read(10, '(A)', iostat=ios) line
    if (ios /= 0) exit
    fmt = line(2:31)
    txt = line(32:)
    if (line(1:1) == 'S') then
      read(txt, fmt) s3
      write(*, '(3A)') '[', s3, ']'
    else if (line(1:1) == 'L') then
      read(txt, fmt) s8
      write(*, '(3A)') '[', s8, ']'
    else if (line(1:1) == 'I') then
      read(txt, fmt, iostat=ios) n
      if (ios /= 0) then
        write(*, '(A)') 'ERR'
      else
        write(*, '(I0)') n
      end if
    else
      read(txt, fmt, iostat=ios) x
      if (ios /= 0) then
        write(*, '(A)') 'ERR'
      else
        write(*, '(Z16.16)') x
      end if
    end if
  end do
end program r
)";
  std::string out = run_fortran(dir.dir, prog);
  auto got = lines_of(out);
  // This must stop the test on a mismatch, because the loop below indexes got by case number.
  ASSERT_EQ(got.size(), cases.size());
  int bad = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& c = cases[k];
    std::string mine;
    try {
      if (c.type == 'S') {
        FStr<3> t;
        read_record(c.text, Format(c.fmt), t);
        mine = "[" + t.str() + "]";
      } else if (c.type == 'L') {
        FStr<8> t;
        read_record(c.text, Format(c.fmt), t);
        mine = "[" + t.str() + "]";
      } else if (c.type == 'I') {
        // The start value is one that shows in the report if the reader leaves the variable unset.
        std::int64_t n = -99;
        read_record(c.text, Format(c.fmt), n);
        mine = std::to_string(n);
      } else {
        double x = -99;
        read_record(c.text, Format(c.fmt), x);
        mine = hex_bits(x);
      }
    } catch (const InputError&) {
      // An InputError corresponds to a nonzero iostat on the Fortran side, so both must reject the
      // same fields. Other exceptions are not caught and fail the test.
      mine = "ERR";
    }
    // The count goes up for each difference, while only the first 30 are printed.
    if (mine != got[k] && ++bad <= 30) {
      ADD_FAILURE() << c.fmt << " [" << c.text << "]: gfortran " << got[k] << ", ours " << mine;
    }
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace vk
