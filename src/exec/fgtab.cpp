// Time series for plotting: after every converged step one line per file
// FOFT (elements), COFT (connections), GOFT (sinks/sources), each holding the
// step number, the time and a few values of every selected item.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/registry.hpp"
#include "state/restart.hpp"
#include "state/state.hpp"

namespace vk {

namespace {
const UnitInfo kFGTAB{"FGTAB", "1.00", "28 MAY       1998",
                      "TABULATE ELEMENT, CONNECTION, AND GENERATION DATA VS. TIME FOR PLOTTING"};
constexpr std::size_t kMaxRows = 100;
}  // namespace

void FGTAB(State& s) {
  static const Format kF("(I5,' , ',E12.6,100(' , ',I5,4(' , ',E10.4)))");
  static const Format kC("(I5,' , ',E12.6,100(' , ',I5,3(' , ',E10.4)))");
  static const Format kG("(I5,' , ',E12.6,100(' , ',I5,5(' , ',E10.4)))");
  static const Format kMore(
      "(' WWWWW WARNING WWWWW: FILE *GOFT* HOLDS THE FIRST 100 SINKS/SOURCES; ',I5,"
      "' MORE ARE LEFT OUT')");
  const bool first = enter_unit(s.ex.icall_fgtab, s.vers(), kFGTAB);
  if (first) s.ex.goft_rows = 0;
  const Sizes& z = s.sz;
  const Series& se = s.series;

  // Elements: pressure, temperature, gas saturation, third primary variable
  // in a three-equation run.
  if (se.NFOFTV > 0 && s.files.FOFT.is_open()) {
    OutList l;
    l.add(s.ts.KCYC);
    l.add(s.ts.SUMTIM);
    std::size_t rows = 0;
    for (std::int64_t n : se.IFOFT) {
      if (n <= 0 || rows == kMaxRows) continue;
      const std::int64_t L = (n - 1) * z.NKP1, B = (n - 1) * z.NEQP1 * z.NSPS;
      l.add(n);
      l.add(s.X(L + 1));
      l.add(s.PAR(B + z.NSPS - 1));
      l.add(s.PAR(B + 1));
      l.add(z.NEQ == 3 ? s.X(L + 3) : 0.0);
      ++rows;
    }
    vwrite(s.files.FOFT, kF, l.view());
  }

  // Connections: gas and aqueous mass flow, heat flow.
  if (se.NCOFTV > 0 && s.files.COFT.is_open()) {
    OutList l;
    l.add(s.ts.KCYC);
    l.add(s.ts.SUMTIM);
    std::size_t rows = 0;
    for (std::int64_t i : se.ICOFT) {
      if (i <= 0 || rows == kMaxRows) continue;
      l.add(i);
      l.add(s.cn.FLO((i - 1) * z.NPH + 1));
      l.add(s.cn.FLO((i - 1) * z.NPH + 2));
      l.add(s.cn.FLOH(i));
      ++rows;
    }
    vwrite(s.files.COFT, kC, l.view());
  }

  // Sinks and sources: rate, enthalpy, air mass fraction of the produced
  // fluid (two-component runs), gas fraction, wellbore pressure.
  if (z.NOGN > 0) {
    std::vector<std::int64_t> items;
    if (se.NGOFTV == -1) {
      for (std::int64_t j = 1; j <= z.NOGN; ++j)
        if (s.gen.GNEL(j) > 0) items.push_back(j);
    } else if (se.NGOFTV > 0) {
      for (std::int64_t j : se.IGOFT)
        if (j > 0) items.push_back(j);
    }
    if (first) {
      s.ex.goft_rows = static_cast<std::int64_t>(std::min(items.size(), kMaxRows));
      if (items.size() > kMaxRows && !s.ex.goft_warned) {
        write(s.out(), kMore, static_cast<std::int64_t>(items.size() - kMaxRows));
        s.ex.goft_warned = true;
      }
    }
    if (s.ex.goft_rows > 0 && s.files.GOFT.is_open()) {
      OutList l;
      l.add(s.ts.KCYC);
      l.add(s.ts.SUMTIM);
      const std::size_t rows = std::min(items.size(), static_cast<std::size_t>(s.ex.goft_rows));
      for (std::size_t r = 0; r < rows; ++r) {
        const std::int64_t j = items[r];
        const std::int64_t n = s.gen.GNEL(j);
        double xair = 0.0;
        if (z.NK == 2) {
          const double fg = s.gen.FF((j - 1) * z.NPH + 1), fa = s.gen.FF((j - 1) * z.NPH + 2);
          const std::int64_t B = (n - 1) * z.NEQP1 * z.NSPS;
          const double xg = s.PAR(B + z.NB + 2), xa = s.PAR(B + z.NBNK + z.NB + 2);
          const double fs = fg + fa;
          xair = fs != 0.0 ? (fg * xg + fa * xa) / fs : 0.0;
        }
        l.add(n);
        l.add(s.gen.GRATEA(j));
        l.add(s.gen.GENTH(j));
        l.add(xair);
        l.add(s.gen.FF((j - 1) * z.NPH + 1));
        l.add(s.gen.PWB(j));
      }
      vwrite(s.files.GOFT, kG, l.view());
    }
  }
}

}  // namespace vk
