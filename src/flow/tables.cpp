// Rates and enthalpies of generation items from time tables: the mean of the
// interpolated values at both ends of the step, the mean of step-function
// values, or the exact time average of a step-function rate over the step.
#include "flow/tables.hpp"

#include "common/registry.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

const UnitInfo kTTAB{"TTAB", "1.0", " 5 NOVEMBER  1997",
                     "INTERPOLATE SINK/SOURCE RATES AND ENTHALPIES FROM TABLES."};
const UnitInfo kFINDL{"FINDL", "1.0", "22 JANUARY   1990",
                      "INTERPOLATE FROM A TABLE OF TIME-DEPENDENT DATA"};
const UnitInfo kQINTER{"QINTER", "1.0", "22 JANUARY   1990", "PERFORM LINEAR INTERPOLATION"};
const UnitInfo kHINTER{"HINTER", "1.0", "22 JANUARY   1990", "PERFORM LINEAR INTERPOLATION"};

// Value of a tabulated quantity at tt, linear between points a and a+1.
double linear(const OneBased<double>& v, const OneBased<double>& t, std::int64_t a, double tt) {
  return v(a) + (v(a + 1) - v(a)) * (tt - t(a)) / (t(a + 1) - t(a));
}

}  // namespace

bool FINDL(State& s, std::int64_t ipos, std::int64_t n, double tt, std::int64_t& it) {
  enter_unit(s.flow.icall_findl, s.vers(), kFINDL);
  static const Format kOutside("(1X,E12.6,' IS OUTSIDE THE RANGE  (',E11.4,',',E11.4,')')");
  const auto& t = s.gen.GTTIME;
  const double first = t(ipos + 1), last = t(ipos + n);
  // Written so that a time that is not a number counts as outside.
  if (!(tt >= first && tt <= last)) {
    write(s.out(), kOutside, tt, first, last);
    return false;
  }
  std::int64_t lo = 1, hi = n;
  for (;;) {
    const std::int64_t m = (lo + hi) / 2;
    const double d = tt - t(ipos + m);
    if (d > 0.0) {
      if (hi - m < 2) {
        it = m;
        return true;
      }
      lo = m;
    } else if (d < 0.0) {
      hi = m;
    } else {
      it = m;
      return true;
    }
  }
}

double QINTER(State& s, std::int64_t ipos, std::int64_t it, double tt) {
  enter_unit(s.flow.icall_qinter, s.vers(), kQINTER);
  return linear(s.gen.GTRATE, s.gen.GTTIME, ipos + it, tt);
}

double HINTER(State& s, std::int64_t ipos, std::int64_t it, double tt) {
  enter_unit(s.flow.icall_hinter, s.vers(), kHINTER);
  return linear(s.gen.GTENTH, s.gen.GTTIME, ipos + it, tt);
}

void TTAB(State& s, std::int64_t j, std::int64_t ntab, char itab, std::int64_t /*unused*/,
          double& gx, double& ex) {
  enter_unit(s.flow.icall_ttab, s.vers(), kTTAB);
  static const Format kExceed(
      "(' AT KCYC = ',I4,' EXCEED GENERATION TIME TABLE AT ELEMENT ',A5,' (SOURCE ',A5,') -- "
      "WILL REDUCE DELTE')");
  const Generation& g = s.gen;
  const double t0 = s.ts.SUMTIM, t1 = s.ts.SUMTIM + s.ts.DELTEX;
  const std::int64_t ipos = g.GTPOS(j), n = ntab;
  const bool enth = itab != ' ';
  const std::int64_t mop12 = s.rp.MOP[12];

  // The whole step must lie within the table.
  auto exceeded = [&] {
    s.fl.IFAIL = 3;
    write(s.out(), kExceed, s.ts.KCYC, g.GELEM(j), g.GSORC(j));
  };
  // Values at a time in interval it: linearly interpolated (MOP(12) = 0) or
  // those of the interval's starting point (MOP(12) = 1).
  auto rate = [&](std::int64_t it, double tt) {
    return mop12 == 0 ? QINTER(s, ipos, it, tt) : g.GTRATE(ipos + it);
  };
  auto enthalpy = [&](std::int64_t it, double tt) {
    return mop12 == 0 ? HINTER(s, ipos, it, tt) : g.GTENTH(ipos + it);
  };
  const bool means = mop12 == 0 || mop12 == 1;

  std::int64_t it0 = 0, it1 = 0;
  if (!FINDL(s, ipos, n, t0, it0)) return exceeded();
  double g0 = 0.0, e0 = 0.0;
  if (means) {
    g0 = rate(it0, t0);
    if (enth) e0 = enthalpy(it0, t0);
  }
  if (!FINDL(s, ipos, n, t1, it1)) return exceeded();

  if (means) {  // mean of the values at the start and at the end of the step
    const double g1 = rate(it1, t1);
    gx = 0.5 * (g0 + g1);
    if (enth) ex = 0.5 * (e0 + enthalpy(it1, t1));
  } else if (mop12 == 2) {
    if (it1 == it0) {  // the step lies within one table interval
      gx = g.GTRATE(ipos + it0);
      if (enth) ex = g.GTENTH(ipos + it0);
      return;
    }
    // Integral over the step of the rate held constant on each interval from
    // its starting point; sumh weights the enthalpies by the same amounts.
    double sum = 0.0, sumh = 0.0;
    auto piece = [&](std::int64_t k, double dt) {
      sum += dt * g.GTRATE(ipos + k);
      if (enth) sumh += dt * g.GTRATE(ipos + k) * g.GTENTH(ipos + k);
    };
    piece(it1, t1 - g.GTTIME(ipos + it1));
    piece(it0, g.GTTIME(ipos + it0 + 1) - t0);
    for (std::int64_t k = it0 + 1; k <= it1 - 1; ++k)
      piece(k, g.GTTIME(ipos + k + 1) - g.GTTIME(ipos + k));
    gx = sum / s.ts.DELTEX;
    ex = 0.0;
    if (enth && sum != 0.0) ex = sumh / sum;  // rate-weighted mean enthalpy
  }
  // Other values of MOP(12) define no rate; they are refused when the sources
  // are loaded, and leave gx and ex as they are.
}

}  // namespace vk
