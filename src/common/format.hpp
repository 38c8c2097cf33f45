// Fixed-column formatted records, written and read with Fortran edit
// descriptors: Aw Iw Ew.d Fw.d Gw.d Dw.d nX Tn TLn TRn 'text' "text" / : kP,
// repeat counts on descriptors and parenthesised groups, and format reversion
// to the last top-level group when items remain at the end of the format.
//
//   static const Format kElem("(A5,10X,E15.8/1(4E20.13))");   // parsed once
//   write(sink, kElem, name, porosity, std::span<const double>(x, 4));
//   read(source, Format("(A5,I5,7E10.4)"), mat, nad, drok, por, per1, per2, per3, kwet, sph);
//
// Output follows the gfortran runtime byte for byte (rounding of the exact
// binary value, leading zero dropped when the field is one short, w asterisks
// when a value does not fit, exponents beyond 99 written without the letter,
// the sign of -0.0 and of negative values rounding to zero, the fixed or
// exponent form of G). A statement ends at the first data descriptor or colon
// without an item left; nX at the end of a record adds no blanks. A tab to the
// left lands on its column even when X has skipped past it.
//
// Input follows the rules of the deck: a short record is padded with blanks,
// a blank field reads as 0, blanks inside numeric fields are ignored, a real
// without a point has d implied decimals, the exponent is written with E, D
// or Q or as a bare signed exponent, kP divides a real without exponent by
// 10^k; Aw into a shorter FStr keeps the rightmost characters, into a longer
// one it is padded with blanks. A field no number can be read from (letters,
// two points, an integer beyond 64 bits, a real beyond the largest double,
// Infinity or NaN) throws InputError naming the source, line, columns, text
// and the descriptor expected. A statement consumes whole records.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

struct Diagnostics;

// Destination of formatted records (one call per record, without newline).
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void put(std::string_view record) = 0;
};

// Origin of records for reading. get() returns false at end of file.
// name() and line() identify the record last returned, for error messages.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool get(std::string& record) = 0;
  virtual std::string name() const = 0;
  virtual std::int64_t line() const = 0;
  // Where the reader warns about fields that read other than they look (a
  // real with an exponent but no decimal point takes the implied decimals);
  // none by default.
  virtual Diagnostics* diagnostics() const { return nullptr; }
};

// Collects records in memory (tests, strings built for later output).
class StringSink : public LineSink {
 public:
  void put(std::string_view record) override { lines.emplace_back(record); }
  std::string joined() const;  // records separated by '\n', each terminated by '\n'
  std::vector<std::string> lines;
};

// Reads records from a vector of lines (tests, single records already in hand).
class StringSource : public LineSource {
 public:
  explicit StringSource(std::vector<std::string> lines, std::string name = "STRING")
      : lines_(std::move(lines)), name_(std::move(name)) {}
  bool get(std::string& record) override;
  std::string name() const override { return name_; }
  std::int64_t line() const override { return static_cast<std::int64_t>(next_); }

 private:
  std::vector<std::string> lines_;
  std::string name_;
  std::size_t next_ = 0;
};

// One parsed edit descriptor or control item of a format.
struct FmtItem {
  enum class Kind : std::uint8_t {
    Lit,    // literal text
    X,      // skip n columns
    T,      // tab to column n
    TL,     // tab left n
    TR,     // tab right n
    Slash,  // end of record
    Colon,  // stop if no items are left
    P,      // scale factor n
    A,
    I,
    E,
    D,
    F,
    G,
  };
  Kind kind;
  int w = 0;         // field width (A without width: 0)
  int d = 0;         // digits after the point (E, D, F, G) / minimum digits (Iw.m; Iw.0 is -1)
  int e = 0;         // exponent digits (Ew.dEe), 0 when not given
  int n = 0;         // count for X, T, TL, TR, P
  std::string text;  // literal text
  bool is_data() const { return kind >= Kind::A; }
};

// A parsed format. Construction parses and validates the text once; a
// malformed format throws std::logic_error (a programming error, not input).
class Format {
 public:
  explicit Format(std::string_view text);
  const std::string& text() const { return text_; }
  const std::vector<FmtItem>& items() const { return items_; }
  std::size_t reversion() const { return reversion_; }
  bool has_data() const { return has_data_; }
  // True when the part the format reverts to holds a data descriptor, so that
  // a list longer than the format can be served.
  bool reverts_with_data() const { return reverts_with_data_; }

 private:
  std::string text_;
  std::vector<FmtItem> items_;  // repeats expanded
  std::size_t reversion_ = 0;   // index where the format restarts on reversion
  bool has_data_ = false;
  bool reverts_with_data_ = false;
};

// ---------------------------------------------------------------- writing

// One output item: an integer, a real or a text.
struct OutItem {
  enum class Kind : std::uint8_t { Int, Real, Text };
  Kind kind;
  std::int64_t i = 0;
  double r = 0.0;
  std::string_view s;
};

// Items of one write statement, kept inline for the usual short lists. Texts
// are held by view: the list must not outlive them.
class OutList {
 public:
  void add(std::int64_t v) { push({OutItem::Kind::Int, v, 0.0, {}}); }
  void add(int v) { add(static_cast<std::int64_t>(v)); }
  void add(long long v) { add(static_cast<std::int64_t>(v)); }
  void add(double v) { push({OutItem::Kind::Real, 0, v, {}}); }
  void add(std::string_view v) { push({OutItem::Kind::Text, 0, 0.0, v}); }
  void add(const std::string& v) { add(std::string_view(v)); }
  void add(const char* v) { add(std::string_view(v)); }
  void add(char v);  // a one-character text (form feed and the like)
  // Other integer types (counts of type std::size_t and the like).
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
           !std::is_same_v<T, char>) void add(T v) {
    add(static_cast<std::int64_t>(v));
  }
  template <std::size_t N>
  void add(const FStr<N>& v) {
    add(v.view());
  }
  template <class T>
  void add(std::span<T> v) {
    for (const auto& x : v) add(x);
  }
  template <class T>
  void add(const std::vector<T>& v) {
    for (const auto& x : v) add(x);
  }

  std::span<const OutItem> view() const { return {data(), n_}; }

 private:
  void push(const OutItem& it);
  const OutItem* data() const { return heap_.empty() ? inline_ : heap_.data(); }
  static constexpr std::size_t kInline = 48;
  OutItem inline_[kInline];
  std::vector<OutItem> heap_;
  std::size_t n_ = 0;
};

// Writes the items under the format; one sink call per record.
void vwrite(LineSink& sink, const Format& fmt, std::span<const OutItem> items);

template <class... T>
void write(LineSink& sink, const Format& fmt, const T&... items) {
  OutList l;
  (l.add(items), ...);
  vwrite(sink, fmt, l.view());
}

// The records as one string, each record followed by '\n'.
std::string vformat(const Format& fmt, std::span<const OutItem> items);
template <class... T>
std::string format(const Format& fmt, const T&... items) {
  OutList l;
  (l.add(items), ...);
  return vformat(fmt, l.view());
}

// Single fields, used by the writer and by tests.
// edit_int: m = 0 writes at least one digit; m = -1 is Iw.0 (zero as blanks).
std::string edit_int(std::int64_t v, int w, int m = 0);
std::string edit_e(double v, int w, int d, int e = 0, int scale = 0, char letter = 'E');
std::string edit_f(double v, int w, int d, int scale = 0);
std::string edit_g(double v, int w, int d, int e = 0, int scale = 0);

// ---------------------------------------------------------------- reading

// One input target.
struct InItem {
  enum class Kind : std::uint8_t { Int, Real, Text, Fixed };
  Kind kind;
  void* p;
  std::size_t len = 0;  // length of a Fixed text
};

class InList {
 public:
  void add(std::int64_t& v) { push({InItem::Kind::Int, &v}); }
  void add(double& v) { push({InItem::Kind::Real, &v}); }
  void add(std::string& v) { push({InItem::Kind::Text, &v}); }  // receives the whole field
  template <std::size_t N>
  void add(FStr<N>& v) {
    push({InItem::Kind::Fixed, v.c.data(), N});
  }
  void add(std::span<double> v) {
    for (auto& x : v) add(x);
  }
  void add(std::span<std::int64_t> v) {
    for (auto& x : v) add(x);
  }
  std::span<const InItem> view() const { return items_; }

 private:
  void push(const InItem& it) { items_.push_back(it); }
  std::vector<InItem> items_;
};

enum class ReadStatus { Ok, Eof };

// Reads one statement's worth of records from the source. Returns Eof when the
// source ends before the first record; an end of file after the first record
// is reported the same way (the targets read so far keep their values).
// Unreadable fields throw InputError naming source, line, columns and text.
// Targets: std::int64_t (I, G), double (E, D, F, G; I stores the integer),
// FStr<N> and std::string (A, G). A without width reads N characters into an
// FStr<N> and the rest of the record into a std::string. A target of another
// kind than its descriptor, or a list longer than a format can serve, is a
// programming error (std::logic_error).
ReadStatus vread(LineSource& src, const Format& fmt, std::span<const InItem> items);

template <class... T>
[[nodiscard]] ReadStatus read(LineSource& src, const Format& fmt, T&&... targets) {
  InList l;
  (l.add(targets), ...);
  return vread(src, fmt, l.view());
}

// Reads from one record already in hand; a format that needs a further record
// sees blank records. name/line are used in error messages.
void vread_record(std::string_view record, const Format& fmt, std::span<const InItem> items,
                  const std::string& name = "RECORD", std::int64_t line = 0,
                  Diagnostics* diag = nullptr);
template <class... T>
void read_record(std::string_view record, const Format& fmt, T&&... targets) {
  InList l;
  (l.add(targets), ...);
  vread_record(record, fmt, l.view());
}
// The same, naming the file and line of the record in error messages.
template <class... T>
void read_record_at(const std::string& name, std::int64_t line, std::string_view record,
                    const Format& fmt, T&&... targets) {
  InList l;
  (l.add(targets), ...);
  vread_record(record, fmt, l.view(), name, line);
}
// The same, warning through diag (when not null) about fields that read
// other than they look.
template <class... T>
void read_record_at(Diagnostics* diag, const std::string& name, std::int64_t line,
                    std::string_view record, const Format& fmt, T&&... targets) {
  InList l;
  (l.add(targets), ...);
  vread_record(record, fmt, l.view(), name, line, diag);
}

// Columns c .. c+w-1 (1-based) of a record, as far as it reaches: the text of
// a field quoted in a message.
std::string field_text(std::string_view record, int c, int w);

}  // namespace vk
