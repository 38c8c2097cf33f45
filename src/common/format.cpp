// Fixed-column formatted records: format parsing, the output editors and the
// input converters. Output is built in one line buffer per record; each field
// is edited in place into it, so writing allocates nothing per field.
#include "common/format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/diagnostics.hpp"
#include "common/errors.hpp"

namespace vk {

// ================================================================== sinks and sources

std::string StringSink::joined() const {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.size() + 1;
  std::string s;
  s.reserve(n);
  for (const auto& l : lines) {
    s += l;
    s += '\n';
  }
  return s;
}

bool StringSource::get(std::string& record) {
  if (next_ >= lines_.size()) return false;
  record = lines_[next_++];
  return true;
}

// ================================================================== parsing

namespace {

[[noreturn]] void bad_format(std::string_view text, std::size_t pos, const char* why) {
  throw std::logic_error("invalid format \"" + std::string(text) + "\" at position " +
                         std::to_string(pos + 1) + ": " + why);
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

FmtItem mk(FmtItem::Kind k) {
  FmtItem it;
  it.kind = k;
  return it;
}

// Expanded repeats beyond this are taken for a mistake in the format.
constexpr std::size_t kMaxItems = 1u << 20;

class Parser {
 public:
  Parser(std::string_view s, std::vector<FmtItem>& out) : s_(s), out_(out) {}

  // Parses the whole "( ... )" text; returns the reversion index.
  std::size_t parse() {
    skip_blanks();
    if (!eat('(')) bad_format(s_, p_, "a format begins with '('");
    parse_list(0);
    skip_blanks();
    if (p_ != s_.size()) bad_format(s_, p_, "text after the closing ')'");
    return reversion_;
  }

 private:
  void skip_blanks() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  char peek() {
    skip_blanks();
    return p_ < s_.size() ? upper(s_[p_]) : '\0';
  }
  bool eat(char c) {
    if (peek() == c) {
      ++p_;
      return true;
    }
    return false;
  }
  // Unsigned integer with blanks allowed between the digits; -1 if none.
  long number() {
    skip_blanks();
    if (p_ >= s_.size() || !is_digit(s_[p_])) return -1;
    long v = 0;
    while (true) {
      skip_blanks();
      if (p_ >= s_.size() || !is_digit(s_[p_])) break;
      v = v * 10 + (s_[p_] - '0');
      if (v > 1000000) bad_format(s_, p_, "number too large");
      ++p_;
    }
    return v;
  }
  long need_number(const char* why) {
    long v = number();
    if (v < 0) bad_format(s_, p_, why);
    return v;
  }

  void push(const FmtItem& it, long repeat) {
    for (long r = 0; r < repeat && out_.size() <= kMaxItems; ++r) out_.push_back(it);
  }

  // Items up to the matching ')'.
  void parse_list(int depth) {
    while (true) {
      char c = peek();
      if (c == '\0') bad_format(s_, p_, "missing ')'");
      if (c == ')') {
        ++p_;
        return;
      }
      if (c == ',') {
        ++p_;
        continue;
      }
      parse_item(depth);
      if (out_.size() > kMaxItems) bad_format(s_, p_, "too many items once repeats are expanded");
    }
  }

  void literal(char q) {
    ++p_;  // opening quote (peek() has skipped blanks)
    FmtItem it = mk(FmtItem::Kind::Lit);
    while (true) {
      if (p_ >= s_.size()) bad_format(s_, p_, "unterminated text");
      char c = s_[p_++];
      if (c == q) {
        if (p_ < s_.size() && s_[p_] == q) {
          it.text += q;
          ++p_;
          continue;
        }
        break;
      }
      it.text += c;
    }
    out_.push_back(std::move(it));
  }

  void parse_item(int depth) {
    char c = peek();
    if (c == '\'' || c == '"') {
      literal(s_[p_]);
      return;
    }
    if (c == '/') {
      ++p_;
      out_.push_back(mk(FmtItem::Kind::Slash));
      return;
    }
    if (c == ':') {
      ++p_;
      out_.push_back(mk(FmtItem::Kind::Colon));
      return;
    }
    long repeat = 1;
    bool has_count = false;
    int sign = 1;
    if (c == '+' || c == '-') {
      sign = c == '-' ? -1 : 1;
      ++p_;
      if (peek() == '\0' || !is_digit(s_[p_])) bad_format(s_, p_, "sign without a number");
    }
    if (is_digit(peek())) {
      repeat = number();
      has_count = true;
    }
    c = peek();
    if (c == 'P') {
      if (!has_count) bad_format(s_, p_, "P needs a scale factor");
      ++p_;
      FmtItem it = mk(FmtItem::Kind::P);
      it.n = static_cast<int>(sign * repeat);
      out_.push_back(it);
      return;
    }
    if (sign < 0) bad_format(s_, p_, "a signed number must be followed by P");
    if (has_count && repeat == 0) bad_format(s_, p_, "repeat count of zero");
    if (c == '(') {
      ++p_;
      std::size_t start = out_.size();
      parse_list(depth + 1);
      if (depth == 0) reversion_ = start;
      std::vector<FmtItem> group(out_.begin() + static_cast<std::ptrdiff_t>(start), out_.end());
      for (long r = 1; r < repeat && out_.size() <= kMaxItems; ++r)
        out_.insert(out_.end(), group.begin(), group.end());
      return;
    }
    if (c == '/') {
      ++p_;
      push(mk(FmtItem::Kind::Slash), repeat);
      return;
    }
    if (c == 'X') {
      ++p_;
      FmtItem it = mk(FmtItem::Kind::X);
      it.n = static_cast<int>(repeat);
      out_.push_back(it);
      return;
    }
    if (c == 'H') {  // nHtext: n characters of text
      if (!has_count) bad_format(s_, p_, "H needs a count");
      ++p_;
      if (p_ + static_cast<std::size_t>(repeat) > s_.size()) bad_format(s_, p_, "short H text");
      FmtItem it = mk(FmtItem::Kind::Lit);
      it.text = std::string(s_.substr(p_, static_cast<std::size_t>(repeat)));
      p_ += static_cast<std::size_t>(repeat);
      out_.push_back(std::move(it));
      return;
    }
    if (c == '\'' || c == '"') bad_format(s_, p_, "a text cannot be repeated");
    if (c == 'T') {
      if (has_count) bad_format(s_, p_, "T cannot be repeated");
      ++p_;
      FmtItem it = mk(FmtItem::Kind::T);
      if (eat('L'))
        it.kind = FmtItem::Kind::TL;
      else if (eat('R'))
        it.kind = FmtItem::Kind::TR;
      long n = need_number("T, TL and TR need a column count");
      if (it.kind == FmtItem::Kind::T && n < 1) bad_format(s_, p_, "T needs a column >= 1");
      it.n = static_cast<int>(n);
      out_.push_back(it);
      return;
    }
    FmtItem it = mk(FmtItem::Kind::A);
    switch (c) {
      case 'A': {
        ++p_;
        long w = number();  // A without width: the length of the item
        it.w = w < 0 ? 0 : static_cast<int>(w);
        break;
      }
      case 'I': {
        ++p_;
        it.kind = FmtItem::Kind::I;
        it.w = static_cast<int>(need_number("I needs a width"));
        if (eat('.')) {
          it.d = static_cast<int>(need_number("Iw.m needs m"));
          if (it.d == 0) it.d = -1;  // Iw.0: a zero value is written as blanks
        }
        if (it.w > 0 && it.d > it.w) bad_format(s_, p_, "Iw.m with m > w");
        if (it.d > 40) bad_format(s_, p_, "Iw.m with m > 40");
        break;
      }
      case 'E':
      case 'D':
      case 'F':
      case 'G': {
        ++p_;
        it.kind = c == 'E'   ? FmtItem::Kind::E
                  : c == 'D' ? FmtItem::Kind::D
                  : c == 'F' ? FmtItem::Kind::F
                             : FmtItem::Kind::G;
        it.w = static_cast<int>(need_number("a real descriptor needs a width"));
        if (it.w == 0 && it.kind != FmtItem::Kind::F) bad_format(s_, p_, "zero width");
        if (!eat('.')) bad_format(s_, p_, "a real descriptor needs .d");
        it.d = static_cast<int>(need_number("a real descriptor needs .d"));
        if ((it.kind == FmtItem::Kind::E || it.kind == FmtItem::Kind::G) && peek() == 'E') {
          ++p_;
          it.e = static_cast<int>(need_number("Ew.dEe needs e"));
          if (it.e == 0 || it.e > 9) bad_format(s_, p_, "exponent width outside 1..9");
        }
        break;
      }
      default:
        bad_format(s_, p_, "unknown edit descriptor");
    }
    push(it, repeat);
  }

  std::string_view s_;
  std::vector<FmtItem>& out_;
  std::size_t p_ = 0;
  std::size_t reversion_ = 0;
};

}  // namespace

Format::Format(std::string_view text) : text_(text) {
  Parser p(text_, items_);
  reversion_ = p.parse();
  auto data = [](const FmtItem& i) { return i.is_data(); };
  has_data_ = std::any_of(items_.begin(), items_.end(), data);
  reverts_with_data_ =
      std::any_of(items_.begin() + static_cast<std::ptrdiff_t>(reversion_), items_.end(), data);
}

// ================================================================== output editors

namespace {

void fill_stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Right-justifies the n characters of s in w columns of out (s fits).
void right(char* out, int w, const char* s, int n) {
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  std::memcpy(out + (w - n), s, static_cast<std::size_t>(n));
}

// Infinity and NaN as the Fortran runtime writes them.
void put_nonfinite(char* out, int w, double v) {
  std::memset(out, ' ', static_cast<std::size_t>(w));
  if (w < 3) return fill_stars(out, w);
  if (std::isnan(v)) {
    std::memcpy(out + w - 3, "NaN", 3);
    return;
  }
  bool neg = std::signbit(v);
  if (neg && w == 3) return fill_stars(out, w);
  int mark = neg ? 8 : 7;
  if (w > mark) {
    std::memcpy(out + w - 8, "Infinity", 8);
    if (w > 8 && neg) out[w - 9] = '-';
  } else {
    std::memcpy(out + w - 3, "Inf", 3);
    if (neg) out[w - 4] = '-';
  }
}

// Width of the text an integer writes with minimum m digits.
int put_int(char* out, int w, std::int64_t v, int m) {
  char buf[64];
  m = std::min(m, 40);  // as the format parser allows
  bool neg = v < 0;
  std::uint64_t u = neg ? (~static_cast<std::uint64_t>(v) + 1) : static_cast<std::uint64_t>(v);
  int n = 0;
  char* e = buf + sizeof buf;
  char* p = e;
  if (u == 0 && m < 0) {
    // Iw.0 writes blanks for zero.
    if (w > 0) std::memset(out, ' ', static_cast<std::size_t>(w));
    return w;
  }
  while (u > 0) {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  while (e - p < std::max(m, 1)) *--p = '0';
  if (neg) *--p = '-';
  n = static_cast<int>(e - p);
  if (w == 0) {  // I0: minimal width
    std::memcpy(out, p, static_cast<std::size_t>(n));
    return n;
  }
  if (n > w) {
    fill_stars(out, w);
    return w;
  }
  right(out, w, p, n);
  return w;
}

// Decimal digits of |v| rounded to nsig significant digits (round to nearest
// of the exact binary value, ties to even, as the C library prints), with the
// decimal exponent x such that |v| ~ 0.d1d2... * 10^x. v must be finite and
// nonzero; nsig >= 1. digits receives exactly nsig characters.
int sig_digits(double v, int nsig, char* digits) {
  char buf[64 + 400];
  auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, nsig - 1);
  char* p = buf;
  int n = 0;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int x = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, x);
  return x + 1;
}

// Exponent part (letter, sign, digits) into buf; returns its length or -1
// when the exponent does not fit.
int exponent_text(char* buf, int x, int e, char letter) {
  int ax = x < 0 ? -x : x;
  char sign = x < 0 ? '-' : '+';
  int n = 0;
  if (e == 0) {
    if (ax <= 99) {
      buf[n++] = letter;
      buf[n++] = sign;
      buf[n++] = static_cast<char>('0' + ax / 10);
      buf[n++] = static_cast<char>('0' + ax % 10);
    } else if (ax <= 999) {
      buf[n++] = sign;
      buf[n++] = static_cast<char>('0' + ax / 100);
      buf[n++] = static_cast<char>('0' + ax / 10 % 10);
      buf[n++] = static_cast<char>('0' + ax % 10);
    } else {
      return -1;
    }
    return n;
  }
  if (e > 12) return -1;  // the caller's buffer holds 16 characters
  int lim = 1;
  for (int i = 0; i < e && lim <= 100000; ++i) lim *= 10;
  if (e < 7 && ax >= lim) return -1;
  buf[n++] = letter;
  buf[n++] = sign;
  for (int i = e - 1; i >= 0; --i) {
    int t = ax;
    for (int j = 0; j < i; ++j) t /= 10;
    buf[n++] = static_cast<char>('0' + t % 10);
  }
  return n;
}

// Ew.dEe / Dw.d with scale factor k into w columns: for k <= 0 the form
// 0.(-k zeros)(d+k digits), for 0 < k < d+2 k digits, the point and d-k+1
// digits; the exponent is reduced by k. Zero has the exponent 0.
void put_e(char* out, int w, double v, int d, int e, int k, char letter) {
  if (!std::isfinite(v)) return put_nonfinite(out, w, v);
  int nsig = k <= 0 ? d + k : d + 1;
  if (nsig <= 0 || (k > 0 && k >= d + 2)) return fill_stars(out, w);
  std::array<char, 512> tmp;
  if (static_cast<std::size_t>(d) + 16 > tmp.size()) return fill_stars(out, w);
  char digs[420];
  int x = 0;
  if (v == 0.0) {
    std::memset(digs, '0', static_cast<std::size_t>(nsig));
    x = k;  // printed exponent 0
  } else {
    if (nsig > 400) return fill_stars(out, w);
    x = sig_digits(v, nsig, digs);
  }
  int ex = x - k;
  char ebuf[16];
  int elen = exponent_text(ebuf, ex, e, letter);
  if (elen < 0) return fill_stars(out, w);
  char* t = tmp.data();
  int n = 0;
  if (std::signbit(v)) t[n++] = '-';
  int lead = n;  // position of the optional leading zero
  bool has_lead = false;
  if (k <= 0) {
    t[n++] = '0';
    has_lead = true;
    t[n++] = '.';
    for (int i = 0; i < -k; ++i) t[n++] = '0';
    std::memcpy(t + n, digs, static_cast<std::size_t>(nsig));
    n += nsig;
  } else {
    std::memcpy(t + n, digs, static_cast<std::size_t>(k));
    n += k;
    t[n++] = '.';
    std::memcpy(t + n, digs + k, static_cast<std::size_t>(nsig - k));
    n += nsig - k;
  }
  std::memcpy(t + n, ebuf, static_cast<std::size_t>(elen));
  n += elen;
  if (n > w && has_lead && n - 1 <= w) {
    // one column short: the leading zero goes
    std::memmove(t + lead, t + lead + 1, static_cast<std::size_t>(n - lead - 1));
    --n;
  }
  if (n > w) return fill_stars(out, w);
  right(out, w, t, n);
}

// Exact decimal expansion of |v| rounded to nfrac digits after the point
// (nfrac may be negative: rounding to tens, hundreds ...), ties to even.
// Returns integer digits and fraction digits (exactly max(nfrac,0)).
void exact_fixed(double v, int nfrac, std::string& ip, std::string& fp) {
  std::vector<char> buf(1500);
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v),
                         std::chars_format::fixed, 1100);
  std::string s(buf.data(), r.ptr);
  std::size_t dot = s.find('.');
  std::string digits = s.substr(0, dot) + s.substr(dot + 1);
  int pointpos = static_cast<int>(dot);
  // keep digits [0, pointpos + nfrac)
  int keep = pointpos + nfrac;
  if (keep < 0) {
    digits.insert(0, static_cast<std::size_t>(-keep), '0');
    pointpos -= keep;
    keep = 0;
  }
  std::string kept = digits.substr(0, static_cast<std::size_t>(keep));
  bool up = false;
  if (static_cast<std::size_t>(keep) < digits.size()) {
    char nd = digits[static_cast<std::size_t>(keep)];
    bool rest =
        digits.find_first_not_of('0', static_cast<std::size_t>(keep) + 1) != std::string::npos;
    if (nd > '5' || (nd == '5' && rest))
      up = true;
    else if (nd == '5' && !rest)
      up = !kept.empty() && ((kept.back() - '0') % 2 == 1);
  }
  if (up) {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
      kept[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0)
      ++kept[static_cast<std::size_t>(i)];
    else {
      kept.insert(kept.begin(), '1');
      ++pointpos;
    }
  }
  if (nfrac >= 0) {
    ip = kept.substr(0, static_cast<std::size_t>(pointpos));
    fp = kept.substr(static_cast<std::size_t>(pointpos));
  } else {
    ip = kept + std::string(static_cast<std::size_t>(-nfrac), '0');
    fp.clear();
  }
  std::size_t nz = ip.find_first_not_of('0');
  ip = nz == std::string::npos ? std::string() : ip.substr(nz);
}

// Fw.d with scale factor k (value times 10^k) into w columns; w == 0 gives
// the minimal width. Returns the number of columns written.
int put_f(char* out, int w, double v, int d, int k) {
  if (!std::isfinite(v)) {
    if (w == 0) w = std::isnan(v) ? 3 : (std::signbit(v) ? 4 : 3);
    put_nonfinite(out, w, v);
    return w;
  }
  bool neg = std::signbit(v);
  double av = std::fabs(v);
  // Integer part longer than the field: no need to expand the digits.
  if (w > 0 && k == 0 && w < 309 && av >= std::pow(10.0, w)) {
    fill_stars(out, w);
    return w;
  }
  char buf[720];
  const char* ip = nullptr;
  int nip = 0;
  const char* fp = nullptr;
  int nfp = 0;
  std::string sip, sfp;
  if (k == 0 && d <= 340) {
    auto r = std::to_chars(buf, buf + sizeof buf, av, std::chars_format::fixed, d);
    char* dot = d > 0 ? std::find(buf, r.ptr, '.') : r.ptr;
    ip = buf;
    nip = static_cast<int>(dot - buf);
    fp = d > 0 ? dot + 1 : r.ptr;
    nfp = d;
    while (nip > 0 && *ip == '0') {
      ++ip;
      --nip;
    }
  } else {
    // Scaled by 10^k: |v| rounded to d+k places, then the point moved k places
    // to the right (to the left for k < 0).
    exact_fixed(av, d + k, sip, sfp);
    std::string all = sip + sfp;
    int pointpos = static_cast<int>(sip.size()) + k;
    if (pointpos < 0) {
      all.insert(0, static_cast<std::size_t>(-pointpos), '0');
      pointpos = 0;
    }
    while (static_cast<int>(all.size()) < pointpos + d) all += '0';
    sip = all.substr(0, static_cast<std::size_t>(pointpos));
    sfp = all.substr(static_cast<std::size_t>(pointpos), static_cast<std::size_t>(d));
    std::size_t nz = sip.find_first_not_of('0');
    sip = nz == std::string::npos ? std::string() : sip.substr(nz);
    ip = sip.data();
    nip = static_cast<int>(sip.size());
    fp = sfp.data();
    nfp = d;
  }
  // A value that rounds to zero keeps its sign, as the runtime prints it.
  int len = (neg ? 1 : 0) + nip + 1 + nfp;
  bool zero_lead = nip == 0;
  if (zero_lead) ++len;  // "0." unless dropped
  int width = w;
  if (w == 0) {
    // minimal width: no leading zero before the point
    if (zero_lead) --len;
    if (nip == 0 && nfp == 0)
      ++len, zero_lead = true;  // "0."
    else
      zero_lead = false;
    width = len;
  } else if (len > w) {
    if (zero_lead && len - 1 <= w && nfp > 0) {
      zero_lead = false;
      --len;
    } else {
      fill_stars(out, w);
      return w;
    }
  }
  char* o = out;
  std::memset(o, ' ', static_cast<std::size_t>(width - len));
  o += width - len;
  if (neg) *o++ = '-';
  if (zero_lead) *o++ = '0';
  std::memcpy(o, ip, static_cast<std::size_t>(nip));
  o += nip;
  *o++ = '.';
  std::memcpy(o, fp, static_cast<std::size_t>(nfp));
  return width;
}

// 10^d by repeated multiplication, as the runtime computes its G bounds.
double power_of_ten(int d) {
  double r = 1.0;
  for (int i = 0; i < (d >= 0 ? d : -d); ++i) r *= 10;
  return d >= 0 ? r : 1.0 / r;
}

// Gw.dEe with scale factor k into w columns. The choice between the fixed and
// the exponent form follows the runtime exactly: the magnitude is compared in
// binary arithmetic with the bounds (10^s)(1 - 0.5/10^d) of the standard, so a
// value that equals a bound as a double counts as rounding up. The fixed form
// is F(w-n).(d-s) followed by n blanks (n = 4, or e+2 for Gw.dEe), the scale
// factor ignored; a zero value is written as F(w-n).(d-1).
void put_g(char* out, int w, double v, int d, int e, int k) {
  if (!std::isfinite(v)) return put_nonfinite(out, w, v);
  double m = std::fabs(v);
  double exp_d = power_of_ten(d);
  double r_sc = 1 - 0.5 / exp_d;
  volatile double temp = 0.1 * r_sc;
  if (d == 0 || (m > 0.0 && (m < temp || 0.5 >= exp_d - m))) return put_e(out, w, v, d, e, k, 'E');
  // Digits before the point: binary search over the bounds 10^(mid-1) * r_sc.
  int low = 0, high = d + 1, lbound = 0, ubound = d + 1, mid = 0;
  while (low <= high) {
    mid = (low + high) / 2;
    temp = power_of_ten(mid - 1) * r_sc;
    if (m < temp) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      high = mid - 1;
    } else if (m > temp) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      low = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  int npad = e == 0 ? 4 : e + 2;
  if (npad >= w) npad = w - 1;
  int fd = m == 0.0 ? d - 1 : d - mid + 1;
  put_f(out, w - npad, v, fd, 0);
  if (out[0] == '*') return fill_stars(out, w);  // the fixed form does not fit
  std::memset(out + (w - npad), ' ', static_cast<std::size_t>(npad));
}

void put_text(char* out, int w, std::string_view s) {
  int n = static_cast<int>(s.size());
  if (n >= w) {
    std::memcpy(out, s.data(), static_cast<std::size_t>(w));
  } else {
    std::memset(out, ' ', static_cast<std::size_t>(w - n));
    std::memcpy(out + (w - n), s.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string edit_int(std::int64_t v, int w, int m) {
  std::string s(static_cast<std::size_t>(std::max(w, 64)), ' ');
  int n = put_int(s.data(), w, v, m);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

std::string edit_e(double v, int w, int d, int e, int scale, char letter) {
  std::string s(static_cast<std::size_t>(w), ' ');
  put_e(s.data(), w, v, d, e, scale, letter);
  return s;
}

std::string edit_f(double v, int w, int d, int scale) {
  std::string s(static_cast<std::size_t>(w == 0 ? 400 + d : w), ' ');
  int n = put_f(s.data(), w, v, d, scale);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

std::string edit_g(double v, int w, int d, int e, int scale) {
  std::string s(static_cast<std::size_t>(w), ' ');
  put_g(s.data(), w, v, d, e, scale);
  return s;
}

// ================================================================== writing

void OutList::add(char v) {
  // One constant character table: the view stays valid however the list moves.
  static constexpr auto kChars = [] {
    std::array<char, 256> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<std::size_t>(i)] = static_cast<char>(i);
    return a;
  }();
  add(std::string_view(&kChars[static_cast<unsigned char>(v)], 1));
}

void OutList::push(const OutItem& it) {
  if (heap_.empty()) {
    if (n_ < kInline) {
      inline_[n_++] = it;
      return;
    }
    heap_.assign(inline_, inline_ + n_);
  }
  heap_.push_back(it);
  ++n_;
}

namespace {

// The tab and skip descriptors move the current column the same way in
// writing and reading; returns false for any other item.
bool move_column(const FmtItem& f, std::size_t& pos) {
  switch (f.kind) {
    case FmtItem::Kind::X:
    case FmtItem::Kind::TR:
      pos += static_cast<std::size_t>(f.n);
      return true;
    case FmtItem::Kind::T:
      pos = static_cast<std::size_t>(f.n - 1);
      return true;
    case FmtItem::Kind::TL:
      pos = pos > static_cast<std::size_t>(f.n) ? pos - static_cast<std::size_t>(f.n) : 0;
      return true;
    default:
      return false;
  }
}

[[noreturn]] void mismatch(const Format& fmt, const FmtItem& f, const char* what) {
  const char* names = "AIEDFG";
  throw std::logic_error("format \"" + fmt.text() + "\": " + what + " under a " +
                         names[static_cast<int>(f.kind) - static_cast<int>(FmtItem::Kind::A)] +
                         " descriptor");
}

[[noreturn]] void no_descriptor_left(const Format& fmt) {
  throw std::logic_error("format \"" + fmt.text() +
                         "\" reverts to a part without data descriptors while items remain");
}

// Runs a write statement; emit(line) is called once per record.
template <class Emit>
void run_write(const Format& fmt, std::span<const OutItem> items, Emit&& emit) {
  const auto& fi = fmt.items();
  if (!items.empty() && !fmt.has_data())
    throw std::logic_error("format \"" + fmt.text() + "\" has no data descriptor for its items");
  std::string line;
  line.reserve(160);
  std::size_t pos = 0;  // current column, 0-based
  int scale = 0;
  std::size_t k = 0;
  std::size_t i = 0;
  // Makes room for n columns at pos and returns where they start.
  auto field = [&](std::size_t n) -> char* {
    if (line.size() < pos + n) line.resize(pos + n, ' ');
    char* p = line.data() + pos;
    pos += n;
    return p;
  };
  while (true) {
    if (i == fi.size()) {
      if (k == items.size()) break;
      if (!fmt.reverts_with_data()) no_descriptor_left(fmt);
      emit(std::string_view(line));
      line.clear();
      pos = 0;
      i = fmt.reversion();
      continue;
    }
    const FmtItem& f = fi[i++];
    switch (f.kind) {
      case FmtItem::Kind::Lit: {
        char* p = field(f.text.size());
        std::memcpy(p, f.text.data(), f.text.size());
        break;
      }
      case FmtItem::Kind::X:
      case FmtItem::Kind::TR:
      case FmtItem::Kind::T:
      case FmtItem::Kind::TL:
        move_column(f, pos);
        break;
      case FmtItem::Kind::Slash:
        emit(std::string_view(line));
        line.clear();
        pos = 0;
        break;
      case FmtItem::Kind::Colon:
        if (k == items.size()) {
          emit(std::string_view(line));
          return;
        }
        break;
      case FmtItem::Kind::P:
        scale = f.n;
        break;
      default: {
        if (k == items.size()) {
          emit(std::string_view(line));
          return;
        }
        const OutItem& it = items[k++];
        int w = f.w;
        switch (f.kind) {
          case FmtItem::Kind::A:
            if (it.kind != OutItem::Kind::Text) mismatch(fmt, f, "a number");
            if (w == 0) w = static_cast<int>(it.s.size());
            put_text(field(static_cast<std::size_t>(w)), w, it.s);
            break;
          case FmtItem::Kind::I:
            if (it.kind != OutItem::Kind::Int) mismatch(fmt, f, "a non-integer");
            if (w == 0) {
              char tmp[64];
              int n = put_int(tmp, 0, it.i, f.d);
              std::memcpy(field(static_cast<std::size_t>(n)), tmp, static_cast<std::size_t>(n));
            } else {
              put_int(field(static_cast<std::size_t>(w)), w, it.i, f.d);
            }
            break;
          case FmtItem::Kind::G:
            if (it.kind == OutItem::Kind::Int) {
              put_int(field(static_cast<std::size_t>(w)), w, it.i, 0);
              break;
            }
            if (it.kind == OutItem::Kind::Text) {
              put_text(field(static_cast<std::size_t>(w)), w, it.s);
              break;
            }
            put_g(field(static_cast<std::size_t>(w)), w, it.r, f.d, f.e, scale);
            break;
          default: {
            if (it.kind == OutItem::Kind::Text) mismatch(fmt, f, "a text");
            double v = it.kind == OutItem::Kind::Int ? static_cast<double>(it.i) : it.r;
            if (f.kind == FmtItem::Kind::F) {
              if (w == 0) {
                std::string s = edit_f(v, 0, f.d, scale);
                std::memcpy(field(s.size()), s.data(), s.size());
              } else {
                put_f(field(static_cast<std::size_t>(w)), w, v, f.d, scale);
              }
            } else {
              put_e(field(static_cast<std::size_t>(w)), w, v, f.d, f.e, scale,
                    f.kind == FmtItem::Kind::D ? 'D' : 'E');
            }
          }
        }
      }
    }
  }
  emit(std::string_view(line));
}

}  // namespace

void vwrite(LineSink& sink, const Format& fmt, std::span<const OutItem> items) {
  run_write(fmt, items, [&](std::string_view l) { sink.put(l); });
}

std::string vformat(const Format& fmt, std::span<const OutItem> items) {
  std::string out;
  run_write(fmt, items, [&](std::string_view l) {
    out += l;
    out += '\n';
  });
  return out;
}

// ================================================================== reading

namespace {

std::string descriptor_name(const FmtItem& f) {
  std::string s;
  switch (f.kind) {
    case FmtItem::Kind::A:
      s = "A";
      break;
    case FmtItem::Kind::I:
      s = "I";
      break;
    case FmtItem::Kind::E:
      s = "E";
      break;
    case FmtItem::Kind::D:
      s = "D";
      break;
    case FmtItem::Kind::F:
      s = "F";
      break;
    default:
      s = "G";
      break;
  }
  if (f.kind == FmtItem::Kind::A && f.w == 0) return s;
  s += std::to_string(f.w);
  if (f.kind == FmtItem::Kind::I) {
    if (f.d != 0) s += "." + std::to_string(std::max(f.d, 0));
  } else if (f.kind != FmtItem::Kind::A) {
    s += "." + std::to_string(f.d);
    if (f.e > 0) s += "E" + std::to_string(f.e);
  }
  return s;
}

// Integer field; false when unreadable or out of range.
bool parse_int(std::string_view field, std::int64_t& v) {
  std::uint64_t u = 0;
  bool neg = false, digits = false, sign = false;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  };
  skip();
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    neg = field[i] == '-';
    sign = true;
    ++i;
  }
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (c == ' ' || c == '\t') continue;
    if (!is_digit(c)) return false;
    digits = true;
    std::uint64_t dgt = static_cast<std::uint64_t>(c - '0');
    if (u > (std::numeric_limits<std::uint64_t>::max() - dgt) / 10) return false;
    u = u * 10 + dgt;
  }
  if (!digits && sign) return false;  // a sign without digits
  const std::uint64_t lim = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (neg) {
    if (u > lim + 1) return false;
    v = u == lim + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(u);
  } else {
    if (u > lim) return false;
    v = static_cast<std::int64_t>(u);
  }
  return true;
}

// Real field read under a descriptor with d decimals and scale factor k:
//   [sign] digits [. digits] [exponent],  exponent = (E|D|Q) [sign] digits | sign digits
// with blanks ignored anywhere. A blank field, or a sign alone, is zero; a
// field with no digit before its exponent has a zero mantissa. Without a
// point the last d digits are decimals; without an exponent the value is
// divided by 10^k. The decimal digits are converted once, correctly rounded.
bool parse_real(std::string_view field, int d, int k, double& v, bool* implied_exp = nullptr) {
  // significant mantissa digits followed by "e<exponent>" for from_chars
  char buf[512];
  std::string big;
  char* m = buf;
  if (field.size() + 32 > sizeof buf) {
    big.resize(field.size() + 32);
    m = big.data();
  }
  int nm = 0;
  std::size_t i = 0;
  auto blank = [&] { return field[i] == ' ' || field[i] == '\t'; };
  while (i < field.size() && blank()) ++i;
  bool neg = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    neg = field[i] == '-';
    ++i;
  }
  while (i < field.size() && blank()) ++i;
  if (i == field.size()) {
    v = 0.0;
    return true;
  }
  bool point = false;
  long frac = 0;  // digits after the point, leading zeros included
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (blank()) continue;
    if (is_digit(c)) {
      if (point) ++frac;
      if (nm > 0 || c != '0') m[nm++] = c;
    } else if (c == '.') {
      if (point) return false;
      point = true;
    } else {
      break;
    }
  }
  bool has_exp = false;
  long ex = 0;
  if (i < field.size()) {
    char c = upper(field[i]);
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++i;
      while (i < field.size() && blank()) ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    bool eneg = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
      eneg = field[i] == '-';
      ++i;
    }
    bool digits = false;
    for (; i < field.size(); ++i) {
      if (blank()) continue;
      if (!is_digit(field[i])) return false;
      digits = true;
      if (ex < 1000000) ex = ex * 10 + (field[i] - '0');
    }
    if (!digits) return false;
    has_exp = true;
    if (eneg) ex = -ex;
  }
  if (implied_exp) *implied_exp = has_exp && !point && d > 0 && nm > 0;
  // An exponent (with the implied decimals) beyond four digits is refused, as
  // the Fortran runtime refuses it.
  if (has_exp && std::labs(ex - (point ? 0 : d)) > 9999) return false;
  long shift = ex - (point ? frac : d);
  if (!has_exp) shift -= k;
  if (nm == 0) {
    v = neg ? -0.0 : 0.0;
    return true;
  }
  m[nm] = 'e';
  auto r = std::to_chars(m + nm + 1, m + nm + 24, shift);
  double val = 0.0;
  auto res = std::from_chars(m, r.ptr, val);
  if (res.ec == std::errc::result_out_of_range) {
    // Below the smallest subnormal the value reads as zero; beyond the largest
    // double it is no number a deck can hold.
    if (nm + shift > 0) return false;
    val = 0.0;
  } else if (res.ec != std::errc() || !std::isfinite(val)) {
    return false;
  }
  v = neg ? -val : val;
  return true;
}

class Reader {
 public:
  Reader(const Format& fmt, std::span<const InItem> items, Diagnostics* diag = nullptr)
      : fmt_(fmt), items_(items), diag_(diag) {}

  // Reads the items; next(record) supplies records (false at the end).
  template <class Next>
  ReadStatus run(Next&& next, const std::string& name, auto&& line) {
    const auto& fi = fmt_.items();
    if (!items_.empty() && !fmt_.has_data())
      throw std::logic_error("format \"" + fmt_.text() + "\" has no data descriptor for its items");
    if (!next(rec_)) return ReadStatus::Eof;
    std::size_t pos = 0;
    int scale = 0;
    std::size_t k = 0, i = 0;
    while (true) {
      if (i == fi.size()) {
        if (k == items_.size()) return ReadStatus::Ok;
        if (!fmt_.reverts_with_data()) no_descriptor_left(fmt_);
        if (!next(rec_)) return ReadStatus::Eof;
        pos = 0;
        i = fmt_.reversion();
        continue;
      }
      const FmtItem& f = fi[i++];
      switch (f.kind) {
        case FmtItem::Kind::Lit:
          pos += f.text.size();
          break;
        case FmtItem::Kind::X:
        case FmtItem::Kind::TR:
        case FmtItem::Kind::T:
        case FmtItem::Kind::TL:
          move_column(f, pos);
          break;
        case FmtItem::Kind::Slash:
          if (!next(rec_)) return ReadStatus::Eof;
          pos = 0;
          break;
        case FmtItem::Kind::Colon:
          if (k == items_.size()) return ReadStatus::Ok;
          break;
        case FmtItem::Kind::P:
          scale = f.n;
          break;
        default: {
          if (k == items_.size()) return ReadStatus::Ok;
          const InItem& it = items_[k++];
          std::size_t w = static_cast<std::size_t>(f.w);
          if (f.kind == FmtItem::Kind::A && w == 0) {
            if (it.kind == InItem::Kind::Fixed)
              w = it.len;
            else
              w = rec_.size() > pos ? rec_.size() - pos : 0;
          }
          field_ = field_text(pos, w);
          int c1 = static_cast<int>(pos) + 1, c2 = static_cast<int>(pos + w);
          pos += w;
          store(f, it, scale, name, line(), c1, c2);
        }
      }
    }
  }

 private:
  // The w columns from pos, blanks beyond the end of the record.
  std::string_view field_text(std::size_t pos, std::size_t w) {
    if (pos + w <= rec_.size()) return std::string_view(rec_).substr(pos, w);
    pad_.assign(w, ' ');
    if (pos < rec_.size()) pad_.replace(0, rec_.size() - pos, rec_, pos, rec_.size() - pos);
    return pad_;
  }

  void store(const FmtItem& f, const InItem& it, int scale, const std::string& name,
             std::int64_t line, int c1, int c2) {
    auto fail = [&](const char* what) {
      throw InputError(name, line, c1, c2, std::string(field_),
                       std::string(what) + " (" + descriptor_name(f) + ")");
    };
    bool text_target = it.kind == InItem::Kind::Text || it.kind == InItem::Kind::Fixed;
    if (f.kind == FmtItem::Kind::A || (f.kind == FmtItem::Kind::G && text_target)) {
      if (it.kind == InItem::Kind::Text) {
        static_cast<std::string*>(it.p)->assign(field_);
      } else if (it.kind == InItem::Kind::Fixed) {
        char* dst = static_cast<char*>(it.p);
        std::size_t n = it.len, w = field_.size();
        if (w >= n) {
          std::memcpy(dst, field_.data() + (w - n), n);
        } else {
          std::memcpy(dst, field_.data(), w);
          std::memset(dst + w, ' ', n - w);
        }
      } else {
        mismatch(fmt_, f, "a numeric target");
      }
      return;
    }
    if (text_target) mismatch(fmt_, f, "a text target");
    if (f.kind == FmtItem::Kind::I ||
        (f.kind == FmtItem::Kind::G && it.kind == InItem::Kind::Int)) {
      std::int64_t v = 0;
      if (!parse_int(field_, v)) fail("AN INTEGER");
      if (it.kind == InItem::Kind::Int)
        *static_cast<std::int64_t*>(it.p) = v;
      else
        *static_cast<double*>(it.p) = static_cast<double>(v);
      return;
    }
    if (it.kind != InItem::Kind::Real) mismatch(fmt_, f, "an integer target");
    double v = 0.0;
    bool implied = false;
    if (!parse_real(field_, f.d, scale, v, &implied)) fail("A REAL NUMBER");
    *static_cast<double*>(it.p) = v;
    if (implied && diag_ != nullptr) {
      std::string text(field_);
      const auto b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
      text = text.substr(b, e - b + 1);
      warn_at(*diag_, name, line, c1, c2,
              "THE REAL \"" + text + "\" HAS AN EXPONENT BUT NO DECIMAL POINT AND READS AS" +
                  edit_e(v, 12, 5) + " WITH THE " + std::to_string(f.d) + " IMPLIED DECIMALS OF " +
                  descriptor_name(f) + "; WRITE A POINT IN IT (" +
                  (text.find_first_of("eEdDqQ") != std::string::npos
                       ? text.substr(0, text.find_first_of("eEdDqQ")) + "." +
                             text.substr(text.find_first_of("eEdDqQ"))
                       : text) +
                  ") FOR THE VALUE IT SHOWS");
    }
  }

  const Format& fmt_;
  std::span<const InItem> items_;
  std::string rec_;
  std::string pad_;
  std::string_view field_;
  Diagnostics* diag_ = nullptr;
};

}  // namespace

ReadStatus vread(LineSource& src, const Format& fmt, std::span<const InItem> items) {
  Reader r(fmt, items, src.diagnostics());
  return r.run([&](std::string& rec) { return src.get(rec); }, src.name(),
               [&] { return src.line(); });
}

void vread_record(std::string_view record, const Format& fmt, std::span<const InItem> items,
                  const std::string& name, std::int64_t line, Diagnostics* diag) {
  Reader r(fmt, items, diag);
  bool first = true;
  std::int64_t cur = line;
  r.run(
      [&](std::string& rec) {
        if (first) {
          rec.assign(record);
          first = false;
        } else {
          rec.clear();
          ++cur;
        }
        return true;
      },
      name, [&] { return cur; });
}

std::string field_text(std::string_view record, int c, int w) {
  const auto from = static_cast<std::size_t>(c - 1);
  return from < record.size() ? std::string(record.substr(from, static_cast<std::size_t>(w)))
                              : std::string();
}

}  // namespace vk
