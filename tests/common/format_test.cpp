// Formatted records: parsing, writing and reading under Fortran edit descriptors.
#include "common/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/errors.hpp"

namespace vk {
namespace {

// ---------------------------------------------------------------- parsing

TEST(FormatParse, RepeatsGroupsAndOptionalCommas) {
  Format f("(1PE12.5,2X'A'2(I3,:F5.1)/)");
  using K = FmtItem::Kind;
  std::vector<K> kinds;
  for (const auto& it : f.items()) kinds.push_back(it.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::P, K::E, K::X, K::Lit, K::I, K::Colon, K::F, K::I, K::Colon,
                                   K::F, K::Slash}));
  EXPECT_EQ(f.items()[0].n, 1);
  EXPECT_EQ(f.items()[2].n, 2);
  EXPECT_EQ(f.items()[3].text, "A");
  EXPECT_EQ(f.reversion(), 4u);  // the last top-level group
  EXPECT_EQ(Format("(8E10.4)").reversion(), 0u);
  EXPECT_EQ(Format("('IT''S',T5,TL2,TR3)").items()[0].text, "IT'S");
}

TEST(FormatParse, MalformedFormatsThrow) {
  for (const char* s : {"I5", "(I5", "(I)", "(E10)", "(Q5)", "(3'A')", "(I5)X", "('ab)", "(-2X)"}) {
    EXPECT_THROW(Format{s}, std::logic_error) << s;
  }
}

// ---------------------------------------------------------------- writing

TEST(FormatWrite, SingleFields) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {edit_e(-1.234, 10, 4), "-.1234E+01"},  // leading zero dropped when one short
      {edit_e(1.234, 10, 4), "0.1234E+01"},
      {edit_e(1e101, 10, 4), "0.1000+102"},  // three-digit exponent without the letter
      {edit_e(1.2345, 10, 3, 0, 1), " 1.234E+00"},
      {edit_e(-0.0, 10, 3), "-0.000E+00"},
      {edit_e(5.5e5, 12, 4, 0, 0, 'D'), "  0.5500D+06"},
      {edit_e(5.5e5, 12, 4, 3), " 0.5500E+006"},
      {edit_e(5.5e15, 12, 4, 1), "************"},
      {edit_e(0.125, 10, 2), "  0.12E+00"},  // exact tie: to even
      {edit_f(-0.001, 5, 2), "-0.00"},
      {edit_f(0.5, 3, 2), ".50"},
      {edit_f(2.5, 5, 0), "   2."},
      {edit_f(1.23456, 10, 3, 2), "   123.456"},
      {edit_f(12345.0, 5, 1), "*****"},
      {edit_g(0.0, 10, 3), "  0.00    "},
      {edit_g(99.96, 10, 3), "  100.    "},
      {edit_g(999.6, 10, 3), " 0.100E+04"},
      {edit_g(5.5, 10, 3, 0, 1), "  5.50    "},  // scale ignored in the fixed form
      {edit_int(-42, 5), "  -42"},
      {edit_int(123456, 5), "*****"},
      {edit_int(7, 5, 3), "  007"},
      {edit_int(std::numeric_limits<std::int64_t>::min(), 21), " -9223372036854775808"},
      {edit_e(std::numeric_limits<double>::infinity(), 9, 3), " Infinity"},
      {edit_e(-std::numeric_limits<double>::infinity(), 8, 3), "    -Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatWrite, RecordsReversionAndEnd) {
  static const Format k8("(8E10.4)");
  std::vector<double> v(10, 1.0);
  StringSink s;
  write(s, k8, v);
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[1], "0.1000E+010.1000E+01");

  // Reversion to the last top-level group with its repeat count; literals
  // before the first unserved descriptor are written, fields after it are not.
  static const Format kGrp("(A5,10X,E15.8/1(4E20.13))");
  EXPECT_EQ(format(kGrp, "ABCDE", 2.0, 1.0),
            "ABCDE           0.20000000E+01\n"
            " 0.1000000000000E+01\n");
  EXPECT_EQ(format(Format("(I5,' X',I5,' Y')"), 3), "    3 X\n");
  EXPECT_EQ(format(Format("(I5,:,' X')"), 3), "    3\n");
  EXPECT_EQ(format(Format("(A/)"), "x"), "x\n\n");
  EXPECT_EQ(format(Format("(I5,2X)"), 3), "    3\n");  // trailing X adds no blanks
  EXPECT_EQ(format(Format("(A3,A8,'|')"), "abcdef", "abc"), "abc     abc|\n");
  EXPECT_EQ(format(Format("(T10,'B',T2,'A')")), " A       B\n");
  // A tab to the left lands on its column even over columns skipped by X.
  EXPECT_EQ(format(Format("('A',5X,T3,'B')")), "A B\n");
  EXPECT_EQ(format(Format("('AB',3X,TL4,'z')")), "Az\n");
  EXPECT_EQ(format(Format("(' SOLUTION TIME = ',1P,E12.4,' SECONDS')"), 12.5),
            " SOLUTION TIME =   1.2500E+01 SECONDS\n");
  // the scale factor survives reversion
  EXPECT_EQ(format(Format("(1P,(E10.3))"), 1.0, 2.0), " 1.000E+00\n 2.000E+00\n");
  // reversion to the last group, not to the text before it
  EXPECT_EQ(format(Format("(/' ',3('@')/A1)"), "a", "b"), "\n @@@\na\n@@@\nb\n");
  EXPECT_EQ(format(Format("(A1,A)"), '\f', std::string("x")), "\fx\n");
}

TEST(FormatWrite, ProgrammingErrorsThrow) {
  EXPECT_THROW(format(Format("(I5)"), 1.5), std::logic_error);
  EXPECT_THROW(format(Format("(E10.4)"), "abc"), std::logic_error);
  EXPECT_THROW(format(Format("('X')"), 1), std::logic_error);
  // reverting to a group without data descriptors would never end
  EXPECT_THROW(format(Format("(A1/' ',3('@'))"), "a", "b"), std::logic_error);
  double x = 0;
  EXPECT_THROW(read_record("1", Format("(E5.0/(' '))"), x, x), std::logic_error);
}

// ---------------------------------------------------------------- reading

TEST(FormatRead, NumericFields) {
  struct Case {
    const char* fmt;
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"(E10.4)", "12345", 1.2345},  // implied decimals
      {"(E10.4)", "      ", 0.0},    // blank field
      {"(E10.4)", " 1 2. 5", 12.5},  // blanks ignored
      {"(E10.4)", "1.5D2", 150.0},   // D exponent
      {"(E10.4)", "1.0+05", 1.0e5},  // bare signed exponent
      {"(E10.4)", "-2.5e-1", -0.25},
      {"(E10.4)", "12345E2", 123.45},      // implied decimals with exponent
      {"(F10.2)", "", 0.0},                // short record padded with blanks
      {"(2P,F10.2)", "1234", 0.1234},      // scale without exponent
      {"(2P,F10.2)", "1.0E1", 10.0},       // no scale with an exponent
      {"(5X,E10.4)", "XXXXX    3.", 3.0},  // the first columns are skipped
  };
  for (const auto& c : cases) {
    double v = -1;
    read_record(c.text, Format(c.fmt), v);
    EXPECT_DOUBLE_EQ(v, c.want) << c.fmt << " [" << c.text << "]";
  }
  std::int64_t i = -1, j = -1;
  read_record(" 1 2   -7", Format("(2I5)"), i, j);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(j, -7);
}

TEST(FormatRead, DegenerateFieldsDoNotDependOnTrailingBlanks) {
  // A record is padded with blanks, so a field reads the same whether or not
  // the file kept the blanks at the end of the line.
  for (const char* rec : {"ABC", "ABC          "}) {
    FStr<5> s;
    read_record(rec, Format("(A10)"), s);
    EXPECT_EQ(s, FStr<5>("     ")) << rec;
  }
  double x = -1;
  read_record("   -", Format("(E10.4)"), x);  // a sign alone is zero
  EXPECT_EQ(x, 0.0);
  EXPECT_FALSE(std::signbit(x));
  read_record("  -.", Format("(E10.4)"), x);
  EXPECT_TRUE(std::signbit(x));
  read_record("  E5", Format("(E10.4)"), x);  // no mantissa digits: zero
  EXPECT_EQ(x, 0.0);
  read_record("1.0E-400", Format("(E10.4)"), x);  // below the smallest double
  EXPECT_EQ(x, 0.0);
  std::int64_t i = 0;
  EXPECT_THROW(read_record("    +", Format("(I5)"), i), InputError);
  // an exponent without digits, beyond the doubles, or a word
  for (const char* bad : {"1.0E+", "1.0E+     ", "1.0E400", "INF", "NaN", "1E-9996"})
    EXPECT_THROW(read_record(bad, Format("(E10.4)"), x), InputError) << bad;
}

TEST(FormatRead, TextFields) {
  FStr<3> s3;
  FStr<8> s8;
  std::string whole;
  read_record("ABCDEFGHIJ", Format("(A5,A2,A4)"), s3, s8, whole);
  EXPECT_EQ(s3, FStr<3>("CDE"));  // rightmost characters
  EXPECT_EQ(s8, FStr<8>("FG"));   // padded on the right
  EXPECT_EQ(whole, "HIJ ");       // the whole field, padded
}

TEST(FormatRead, UnreadableFieldsNameFileLineAndColumns) {
  std::int64_t i = 0;
  double x = 0;
  struct Case {
    const char* fmt;
    const char* text;
    bool integer;
    int c1, c2;
    const char* expected;
  };
  const Case cases[] = {
      {"(5X,I5)", "ROCK1  12a", true, 6, 10, "AN INTEGER (I5)"},
      {"(E10.4)", "1.2.3", false, 1, 10, "A REAL NUMBER (E10.4)"},
      {"(I5)", "99999999999999999999", true, 1, 5, nullptr},  // fits: 99999
      {"(I20)", "99999999999999999999", true, 1, 20, "AN INTEGER (I20)"},
      {"(E10.4)", "1.0E", false, 1, 10, "A REAL NUMBER (E10.4)"},
  };
  for (const auto& c : cases) {
    try {
      if (c.integer)
        read_record_at("INPUT", 17, c.text, Format(c.fmt), i);
      else
        read_record_at("INPUT", 17, c.text, Format(c.fmt), x);
      EXPECT_EQ(c.expected, nullptr) << c.fmt << " " << c.text;
    } catch (const InputError& e) {
      ASSERT_NE(c.expected, nullptr) << e.what();
      EXPECT_EQ(e.file(), "INPUT");
      EXPECT_EQ(e.line(), 17);
      EXPECT_EQ(e.col1(), c.c1);
      EXPECT_EQ(e.col2(), c.c2);
      EXPECT_EQ(e.expected(), c.expected);
    }
  }
}

TEST(FormatRead, RecordsReversionAndEnd) {
  StringSource src({"1.0       2.0", "3.0", "TAIL"}, "MESH");
  std::vector<double> v(3, -1.0);
  EXPECT_EQ(vread(src, Format("(2E10.4)"),
                  [&] {
                    InList l;
                    l.add(std::span<double>(v));
                    return l;
                  }()
                      .view()),
            ReadStatus::Ok);
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 3.0}));
  FStr<4> t;
  EXPECT_EQ(read(src, Format("(A4)"), t), ReadStatus::Ok);
  EXPECT_EQ(t, FStr<4>("TAIL"));
  EXPECT_EQ(read(src, Format("(A4)"), t), ReadStatus::Eof);

  // End of file in the middle of a statement: the values read so far stay.
  StringSource two({"    1"});
  std::int64_t a = 0, b = 9;
  EXPECT_EQ(read(two, Format("(I5/I5)"), a, b), ReadStatus::Eof);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 9);
  // One record in hand: further records read as blank.
  read_record("    4", Format("(I5/I5)"), a, b);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace vk
