// Builds input decks with every field in its columns, for end-to-end tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace vktest {

// A real in a field of width w ("" stays blank).
inline std::string fld(const std::string& v, int w) {
  // Text too long for the field loses its tail, so the fields after it keep their columns.
  if (static_cast<int>(v.size()) >= w) return v.substr(0, static_cast<std::size_t>(w));
  return std::string(static_cast<std::size_t>(w) - v.size(), ' ') + v;
}
// A field narrower than 20 columns gets three decimals, so 1234.56 is written as 1.235E+03; from
// 20 columns on there are twelve.
inline std::string num(double v, int w = 10) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*E", w >= 20 ? 12 : 3, v);
  return fld(b, w);
}
// The width is only a minimum: a number with more digits is not cut and pushes later fields to the
// right, so callers must keep values within w.
inline std::string ival(long v, int w) {
  char b[32];
  std::snprintf(b, sizeof b, "%*ld", w, v);
  return b;
}
inline std::string left(const std::string& v, int w) {
  std::string s = v.substr(0, static_cast<std::size_t>(w));
  s.resize(static_cast<std::size_t>(w), ' ');
  return s;
}

// Records are kept without line ends and in call order, so a test can still edit or insert lines
// before the deck is used. No method here adds ENDCY; the caller does.
struct Deck {
  std::vector<std::string> lines;
  explicit Deck(const std::string& title) { lines.push_back(title); }
  Deck& add(const std::string& l) {
    lines.push_back(l);
    return *this;
  }
  std::string text() const {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
  }

  // One rock domain without optional records.
  Deck& rocks(const std::string& name, double drok, double por, double perm, double kwet,
              double sph) {
    add("ROCKS");
    // One permeability fills all three direction fields.
    add(left(name, 5) + ival(0, 5) + num(drok) + num(por) + num(perm) + num(perm) + num(perm) +
        num(kwet) + num(sph));
    return add("");
  }
  Deck& multi(int nk, int neq) {
    return add("MULTI").add(ival(nk, 5) + ival(neq, 5) + ival(3, 5) + ival(6, 5));
  }
  // MOP given as a 24-character string of digits.
  Deck& param(int noite, int kdata, int mcyc, int mcypr, const std::string& mop, double tstart,
              double timax, double delten, double deltmx, double gf, const std::vector<double>& dep,
              double re1 = 1e-5, double redlt = 0.0, const std::vector<double>& dtlist = {},
              const std::string& elst = "") {
    add("PARAM");
    add(ival(noite, 2) + ival(kdata, 2) + ival(mcyc, 4) + ival(0, 4) + ival(mcypr, 4) +
        left(mop, 24));
    // With a list of steps this field holds minus the number of list records, eight values to
    // each, and delten is ignored: 9 values give (9 + 7) / 8 = 2, written as -2.
    const double dt = dtlist.empty() ? delten : -static_cast<double>((dtlist.size() + 7) / 8);
    // steam_flood_case overwrites columns 21-30 of this record, counted as the second after PARAM,
    // so its place and layout must stay.
    add(num(tstart) + num(timax) + num(dt) + num(deltmx) + left(elst, 5) + "     " + num(gf) +
        (redlt != 0.0 ? num(redlt) : fld("", 10)));
    for (std::size_t i = 0; i < dtlist.size(); i += 8) {
      std::string r;
      for (std::size_t k = i; k < i + 8 && k < dtlist.size(); ++k) r += num(dtlist[k]);
      add(r);
    }
    add(num(re1) + num(1.0));
    std::string r;
    for (std::size_t k = 0; k < dep.size(); ++k) {
      r += num(dep[k], 20);
      // A record is closed after four values or at the last one, so 4 values give one record with
      // no empty one behind it, and 5 give two.
      if (k % 4 == 3 || k + 1 == dep.size()) {
        add(r);
        r.clear();
      }
    }
    return *this;
  }
  Deck& solver_direct() { return add("SOLVR").add("6  Z0   O0    0.1       1.e-6"); }
  // A row of elements named A1 1.. (count) plus optional boundary element B1 1.
  Deck& row(int count, double vol, double dx, bool boundary, double area = 1.0, double beta = 0.0,
            const std::string& mat = "SAND ", double aht = 0.0) {
    add("ELEME");
    // Names leave two columns for the number, so count must not exceed 99. Centres lie at half
    // steps: with dx = 2, element 3 is at 5.
    for (int i = 1; i <= count; ++i)
      add("A1 " + ival(i, 2) + fld("", 10) + left(mat, 5) + num(vol) +
          (aht != 0.0 ? num(aht) : fld("", 10)) + fld("", 10) + num((i - 0.5) * dx) + fld("", 20));
    if (boundary)
      add("B1 " + ival(1, 2) + fld("", 10) + left(mat, 5) + num(0.0) + fld("", 20) +
          num(count * dx) + fld("", 20));
    add("");
    add("CONNE");
    for (int i = 1; i < count; ++i)
      add("A1 " + ival(i, 2) + "A1 " + ival(i + 1, 2) + fld("", 15) + ival(1, 5) + num(dx / 2) +
          num(dx / 2) + num(area) + num(beta));
    // The boundary element sits on the end face of the row, at count * dx, so its own side of the
    // connection is almost zero long.
    if (boundary)
      add("A1 " + ival(count, 2) + "B1 " + ival(1, 2) + fld("", 15) + ival(1, 5) + num(dx / 2) +
          num(1e-9) + num(area) + num(beta));
    return add("");
  }
  // One constant-rate source in element A1 n.
  Deck& source(int n, const std::string& type, double rate, double enth) {
    add("GENER");
    // The element name must be spelled as row() writes it, with n no larger than its count.
    add("A1 " + ival(n, 2) + "SRC" + ival(1, 2) + fld("", 15) + ival(1, 5) + fld("", 5) +
        left(type, 4) + " " + num(rate) + num(enth));
    return add("");
  }
  // Benzene as the organic compound.
  Deck& chemp() {
    add("CHEMP");
    // Fixed text keeps digits that num would round away: 78.114 would become 7.811E+01.
    add("     562.2      48.9     0.271     0.212       0.0");
    add("     353.2  -6.98273   1.33213  -2.62863  -3.33399");
    add("    78.114    -33.92    0.4739 -3.017E-4  7.130E-8");
    add("     885.0     289.0   9.48E-6     298.2      1.75");
    add("   -4.7350    1256.4       0.0       0.0     259.0");
    add("   4.11E-4       0.0       0.0       0.0");
    return add("     0.083       0.0       0.0");
  }
};

}  // namespace vktest
