// Wells producing against a specified wellhead pressure. A table of flowing
// bottom-hole pressures against mass rate and flowing enthalpy describes the
// wellbore; the well rate is the one at which the inflow from the element,
// productivity index x mobility x drawdown to the bottom-hole pressure,
// equals the rate the wellbore delivers at that pressure.
#include "flow/wells.hpp"

#include <cmath>

#include "common/registry.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

const UnitInfo kPHASF{"PHASF",
                      "1.0",
                      "25 MAY       2011",
                      "CALCULATE BOTTOMHOLE PRESSURE, FLUID COMPOSITION, RATE AND ENTHALPY",
                      {"FOR PRODUCTION WITH SPECIFIED WELLHEAD PRESSURE"}};
const UnitInfo kWF{"WF", "1.1", "13 FEBRUARY  1998",
                   "PERFORM BIVARIATE INTERPOLATION FROM FLOWING WELLBORE PRESSURE TABLE"};

constexpr double kWellTolerance = 1e-10;  // relative residual of the well rate
constexpr std::int64_t kMaxWellEvaluations = 21;

// Interval lo, lo+1 of the increasing values v(p+1..p+n) holding x, with a
// value equal to an interior point in the interval that ends there.
std::int64_t interval(const OneBased<double>& v, std::int64_t p, std::int64_t n, double x) {
  std::int64_t lo = 1, hi = n;
  while (hi - lo != 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (v(p + mid) < x)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

bool WF(State& s, std::int64_t j, double g, double h, double& pwb, double& dpdg) {
  enter_unit(s.flow.icall_wf, s.vers(), kWF);
  static const Format kRateOutside(
      "(' &&& WF &&&   G = ',E12.6,' IS OUTSIDE THE RANGE (',E12.6,',',E12.6,')   &&&&&&&&&&')");
  static const Format kEnthOutside(
      "(' &&& WF &&&   H = ',E12.6,' IS OUTSIDE THE RANGE (',E12.6,',',E12.6,')   &&&&&&&&&&')");
  const Generation& gen = s.gen;
  const std::int64_t t = gen.WTAB(j);
  if (t < 1 || t > gen.NWTAB) {  // an item without a table (refused when loaded)
    s.fl.IFAIL = 3;
    return false;
  }
  const std::int64_t p0 = gen.WPOS(t), ng = gen.WNG(t), nh = gen.WNH(t);
  const auto& w = gen.WFLO;
  const std::int64_t ph = p0 + ng;       // enthalpies after ph
  const std::int64_t pp = p0 + ng + nh;  // pressures after pp
  // Written so that a rate or enthalpy that is not a number counts as outside.
  if (!(g >= w(p0 + 1) && g <= w(p0 + ng))) {
    write(s.out(), kRateOutside, g, w(p0 + 1), w(p0 + ng));
    s.fl.IFAIL = 3;
    return false;
  }
  if (!(h >= w(ph + 1) && h <= w(ph + nh))) {
    write(s.out(), kEnthOutside, h, w(ph + 1), w(ph + nh));
    s.fl.IFAIL = 3;
    return false;
  }
  const std::int64_t lo = interval(w, p0, ng, g), hi = lo + 1;
  const std::int64_t klo = interval(w, ph, nh, h), khi = klo + 1;
  const double glo = w(p0 + lo), ghi = w(p0 + hi);
  const double u = (g - glo) / (ghi - glo);
  const double v = (h - w(ph + klo)) / (w(ph + khi) - w(ph + klo));
  auto pt = [&](std::int64_t i, std::int64_t k) { return w(pp + (i - 1) * nh + k); };
  pwb = (1 - u) * (1 - v) * pt(lo, klo) + u * (1 - v) * pt(hi, klo) + (1 - u) * v * pt(lo, khi) +
        u * v * pt(hi, khi);
  dpdg = ((1 - v) * (pt(hi, klo) - pt(lo, klo)) + v * (pt(hi, khi) - pt(lo, khi))) / (ghi - glo);
  return true;
}

double wellbore_start_rate(const State& s, std::int64_t j) {
  constexpr double kUsual = 10.0;
  const Generation& gen = s.gen;
  const std::int64_t t = gen.WTAB(j);
  if (t < 1 || t > gen.NWTAB) return kUsual;
  const double lo = gen.WFLO(gen.WPOS(t) + 1), hi = gen.WFLO(gen.WPOS(t) + gen.WNG(t));
  return kUsual >= lo && kUsual <= hi ? kUsual : 0.5 * (lo + hi);
}

void PHASF(State& s, std::int64_t j, std::int64_t nloc, std::int64_t nloc2, double fac) {
  enter_unit(s.flow.icall_phasf, s.vers(), kPHASF);
  static const Format kPhase(
      "(' M=',I2,' NP=',I1,' KR=',E12.6,' VIS=',E12.6,' D=',E12.6,' FF=',E12.6,' FFS=',E12.6,"
      "' EGFFS=',E12.6)");
  static const Format kIter(
      "(' IG=',I2,'   PWB=',E12.6,'   GWELL=',E12.6,'   GRES=',E12.6,'   DPWB/DG =',E12.6,"
      "'   RG =',E12.6)");
  static const Format kExceed(
      "(' AT KCYC = ',I4,' EXCEED *WFLO* TABLE DATA AT ELEMENT ',A5,' (SOURCE ',A5,') -- WILL "
      "REDUCE DELTEX')");
  static const Format kNoConvergence(
      "(' AT KCYC = ',I4,', ELEMENT ',A5,' (SOURCE ',A5,') NO',' CONVERGENCE FOR PWB = ',E12.6,"
      "'   GRES = ',E12.6,'   GWEL = ',E12.6)");

  const Sizes& z = s.sz;
  Generation& g = s.gen;
  auto& Q = s.flow.Q;
  const auto& PAR = s.PAR;
  const std::int64_t mop4 = s.rp.MOP[4], mop9 = s.rp.MOP[9];
  auto ff = [&](std::int64_t np) -> double& { return g.FF((j - 1) * z.NPH + np); };

  for (std::int64_t m = 1; m <= z.NEQP1; ++m) {
    const std::int64_t b = nloc2 + (m - 1) * z.NSPS;
    for (std::int64_t k = 1; k <= z.NKP1; ++k) Q(k, m) = 0.0;
    double sum = 0.0;
    g.GENTH(j) = 0.0;
    for (std::int64_t np = 1; np <= z.NPH; ++np) {
      const std::int64_t q = b + (np - 1) * z.NBNK;
      const double sat = PAR(q + 1), kr = PAR(q + 2), mu = PAR(q + 3), rho = PAR(q + 4);
      const double h = PAR(q + 5);
      double f = 0.0;
      if (mop9 == 0 && mu != 0.0)
        f = kr * rho / mu;  // by relative mobility
      else if (mop9 == 1)
        f = rho * sat;  // by mass in place
      ff(np) = f;
      sum += f;
      g.GENTH(j) += h * f;
      if (mop4 >= 5) write(s.out(), kPhase, m, np, kr, mu, rho, f, sum, g.GENTH(j));
    }
    if (sum != 0.0) g.GENTH(j) /= sum;  // flowing enthalpy of the mixture drawn

    double p = s.X(nloc + 1) + s.DX(nloc + 1);
    if (m == 2) p += s.DELX(nloc + 1);

    // Newton iteration for the well rate, from the last converged rate.
    const double pi = g.PI(j);
    double gwell = g.GWELL0(j), pwb = 0.0, dpdg = 0.0, gres = 0.0;
    for (std::int64_t ig = 1;; ++ig) {
      if (!WF(s, j, gwell, g.GENTH(j), pwb, dpdg)) {
        write(s.out(), kExceed, s.ts.KCYC, g.GELEM(j), g.GSORC(j));
        return;
      }
      gres = -(p - pwb) * sum * pi;  // inflow at this bottom-hole pressure (< 0: production)
      const double rg = gwell + gres;
      if (mop4 >= 5) write(s.out(), kIter, ig, pwb, gwell, gres, dpdg, rg);
      // A rate of zero that solves the equation exactly also counts as converged.
      if (std::fabs(rg) <= kWellTolerance * std::fabs(gwell)) break;
      if (ig >= kMaxWellEvaluations) {
        s.fl.IFAIL = 3;
        write(s.out(), kNoConvergence, s.ts.KCYC, g.GELEM(j), g.GSORC(j), pwb, gres, gwell);
        return;
      }
      gwell -= rg / (1.0 + dpdg * sum * pi);
    }
    if (m == 1) {
      g.PWB(j) = pwb;
      g.GRATE(j) = gres;
      g.GWELL0(j) = -gres;
    }

    for (std::int64_t np = 1; np <= z.NPH; ++np) {
      if (sum != 0.0) ff(np) /= sum;
      const std::int64_t q = b + (np - 1) * z.NBNK;
      for (std::int64_t k = 1; k <= z.NK; ++k) Q(k, m) -= PAR(q + z.NB + k) * gres * fac * ff(np);
    }
    Q(z.NKP1, m) -= g.GENTH(j) * gres * fac;
  }
}

}  // namespace vk
