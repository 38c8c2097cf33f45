// A steam flood of a vertical section holding a NAPL lens, for whole-run
// tests: three phases, phase changes, gravity and many solver iterations.
#pragma once
#include <string>
#include <vector>

#include "support/deck_builder.hpp"

namespace vktest {

// Element in column i of layer k (1 at the top).
inline std::string cell(int i, int k) {
  return "S" + std::string(1, static_cast<char>('A' + k - 1)) + ival(i, 3);
}

// Steam injected below a NAPL lens in a vertical section of NX x NZ cells (1 m x 0.5 m) with an
// inactive boundary element at its right-hand side; MOP(21) chooses the solver.
inline Deck steam_flood(int nx, int nz, int steps, int matslv) {
  Deck d("STEAM FLOOD OF A NAPL LENS");
  d.add("START").add("ROCKS");
  for (const char* m : {"SAND ", "LENS "}) {
    d.add(left(m, 5) + ival(2, 5) + num(2650.0) + num(0.35) + num(1e-12) + num(1e-12) + num(1e-12) +
          num(2.5) + num(1000.0));
    d.add(num(0) + num(0) + num(2.5));
    d.add(ival(6, 5) + fld("", 5) + num(0.15) + num(0.05) + num(0.01) + num(3.0));
    d.add(ival(9, 5) + fld("", 5) + num(0.0));
  }
  d.add("");
  d.chemp();
  std::string mop(24, '0');
  mop[15] = '4';
  mop[20] = static_cast<char>('0' + matslv);
  d.param(8, 1, steps, 1000, mop, 0.0, 0.0, 50.0, 0.0, 9.81, {1.0e5, 0.8, 1e-5, 15.0}, 1e-5);
  const auto lens = [&](int i, int k) {
    return k >= 2 && k <= 3 && i >= nx / 3 && i <= nx / 3 + 2;
  };
  d.add("ELEME");
  for (int k = 1; k <= nz; ++k)
    for (int i = 1; i <= nx; ++i)
      d.add(cell(i, k) + fld("", 10) + (lens(i, k) ? "LENS " : "SAND ") + num(0.5) + fld("", 20) +
            num(i - 0.5) + fld("", 10) + num(-0.5 * (k - 0.5)));
  d.add("BND 1" + fld("", 10) + "SAND " + num(0.0) + fld("", 20) + num(nx) + fld("", 10) +
        num(-0.25 * nz));
  d.add("");
  d.add("CONNE");
  const auto conne = [&](const std::string& a, const std::string& b, int isot, double d1, double d2,
                         double area, double beta) {
    d.add(a + b + fld("", 15) + ival(isot, 5) + num(d1) + num(d2) + num(area) + num(beta));
  };
  for (int k = 1; k <= nz; ++k)
    for (int i = 1; i <= nx; ++i) {
      if (i < nx) conne(cell(i, k), cell(i + 1, k), 1, 0.5, 0.5, 0.5, 0.0);
      if (k < nz) conne(cell(i, k), cell(i, k + 1), 3, 0.25, 0.25, 1.0, 1.0);
    }
  for (int k = 1; k <= nz; ++k) conne(cell(nx, k), "BND 1", 1, 0.5, 1e-3, 0.5, 0.0);
  d.add("");
  d.add("INCON");
  for (int k = 1; k <= nz; ++k)
    for (int i = 1; i <= nx; ++i)
      if (lens(i, k)) {
        d.add(cell(i, k) + fld("", 25));
        d.add(num(1.05e5, 20) + num(0.6, 20) + num(10.2, 20) + num(15.0, 20));
      }
  d.add("");
  d.add("GENER");
  d.add(cell(nx / 3 + 1, nz) + "INJ 1" + fld("", 15) + ival(1, 5) + fld("", 5) + "COM1 " +
        num(2e-3) + num(2.8e6));
  d.add("");
  d.add("ENDCY");
  return d;
}

// The steam flood of 30 x 20 cells over 8 steps, with the first step DELTEN and the injection
// rate given (large ones make elements fail and steps be reduced), and a time series of two
// elements.
inline Deck steam_flood_case(int matslv, double delten, double rate) {
  Deck deck = steam_flood(30, 20, 8, matslv);
  for (std::size_t i = 0; i + 2 < deck.lines.size(); ++i) {
    if (deck.lines[i] == "PARAM") deck.lines[i + 2].replace(20, 10, num(delten));
    if (deck.lines[i] == "GENER") deck.lines[i + 1].replace(40, 10, num(rate));
  }
  deck.lines.insert(deck.lines.end() - 1, {"FOFT", cell(10, 20), cell(11, 3), ""});
  return deck;
}

// A report without its lines of elapsed time.
inline std::vector<std::string> without_timings(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find("ELAPSED TIME") == std::string::npos) out.push_back(l);
  return out;
}

}  // namespace vktest
