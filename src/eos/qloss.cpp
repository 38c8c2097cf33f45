// Heat exchange with impermeable confining beds of infinite extent, without
// gridding the beds: the bed temperature at distance z from the boundary is
// approximated by T0 + (theta + p*z + q*z^2)*exp(-z/d) with a penetration
// depth d growing with the square root of time; the coefficients follow
// from the heat balance of the bed over the step and its heat content AI at
// the end of the previous step.
#include "eos/qloss.hpp"

#include <cmath>
#include <cstdint>

#include "common/errors.hpp"
#include "common/registry.hpp"
#include "state/state.hpp"

namespace vk {

namespace {
const UnitInfo kQLOSS{"QLOSS",
                      "1.03",
                      " 8 November   1999",
                      "PERFORM SEMI-ANALYTICAL CALCULATION FOR HEAT EXCHANGE",
                      {" WITH CONFINING BEDS"}};
}  // namespace

double heat_exchange_coefficient(const State& s, std::int64_t n) {
  return n <= s.qx.AI.size() ? s.qx.AI(n) : 0.0;
}

void QLOSS(State& s) {
  static const Format kParams(
      "(//' ',131('=')/' PERFORM SEMI-ANALYTICAL HEAT EXCHANGE',' CALCULATION'/"
      "'      THERMAL PARAMETERS ARE:'/'      TEMPERATURE = ',E12.5,'   HEAT CONDUCTIVITY = ',"
      "E12.5,'   DENSITY = ',E12.5,'   SPECIFIC HEAT = ',E12.5/'      DIFFUSIVITY = ',E12.5/' ',"
      "131('=')//)");
  static const Format kCall("(' SUBROUTINE QLOSS   -----   (KCYC,ITER) = (',I4,',',I3,')')");
  static const Format kElem(
      "(' ELEMENT *',A5,'*   ---   FLOH= ',E12.5,'   QNK1= ',E12.6,'   AI(N)= ',E12.5,"
      "'   TCUR= ',E12.5,'   DQDT= ',E12.5)");
  static const Format kTable("(4E20.13)");

  HeatExchangeState& q = s.qx;
  const Sizes& z = s.sz;
  if (enter_unit(q.icall_qloss, s.vers(), kQLOSS)) {
    q.AI.assign(static_cast<std::size_t>(z.NELA), 0.0);
    // Coefficients of an earlier run; a short or unreadable TABLE leaves zeros.
    SeqFile& table = s.files.TABLE;
    if (table.is_open() && z.NELA > 0) {
      table.rewind();
      try {
        (void)read(table, kTable, q.AI.slice(1, static_cast<std::size_t>(z.NELA)));
      } catch (const InputError&) {
      }
    }
    q.MB = s.el.IMAT(z.NEL);
    q.T0 = s.el.TREF(z.NEL);
    const auto mb = static_cast<std::size_t>(q.MB);
    q.COND = s.dom.KWET[mb];
    q.KAPPA = q.COND / (s.dom.SPH[mb] * s.dom.DROK[mb]);
    write(s.out(), kParams, q.T0, q.COND, s.dom.DROK[mb], s.dom.SPH[mb], q.KAPPA);
  }
  const TimeState& t = s.ts;
  if (s.rp.MOP[15] >= 2) write(s.out(), kCall, t.KCYC, t.ITER);

  // Penetration depth at the end of the step, and kappa * dt.
  const double d = 0.5 * std::sqrt((t.SUMTIM + t.DELTEX) * q.KAPPA);
  const double dk = q.KAPPA * t.DELTEX;
  const bool converged = t.KON == 2;
  const std::int64_t neq = z.NEQ, nkp1 = z.NKP1;
  for (std::int64_t n = 1; n <= z.NELA; ++n) {
    const double aht = s.el.AHT(n);
    if (aht == 0.0) continue;
    const double tcur = s.PAR((n - 1) * z.NEQP1 * z.NSPS + z.NSPS - 1);
    const double th = tcur - q.T0;
    const double th0 = s.el.TREF(n) - q.T0;
    double sn = th * dk / d - (th - th0) * d * d * d / dk;
    if (t.KCYC >= 2) sn += q.AI(n);
    const double p = sn / (dk + 3.0 * d * d);
    // Heat lost to the bed per unit area during the step.
    const double h = t.DELTEX * (th / d - p) * q.COND;
    const double qq = (2.0 * p / d + (th - th0) / dk - th / (d * d)) * 0.5;
    if (converged) q.AI(n) = d * d * p + d * th + 2.0 * qq * d * d * d;
    const double f = -aht * h / t.DELTEX;  // heat flow from the bed into the element
    if (!converged) {
      s.R((n - 1) * neq + nkp1) += aht * h / s.el.VOL(n);
      const double dpdt = (dk / d - d * d * d / dk) / (dk + 3.0 * d * d);
      q.DQDT = (1.0 / d - dpdt) * t.DELTEX * q.COND;
      s.CO((n - 1) * neq * neq + z.NK * neq + nkp1) -= aht * q.DQDT / s.el.VOL(n);
    }
    if (s.rp.MOP[15] >= 2) write(s.out(), kElem, s.el.ELEM(n), f, h, q.AI(n), tcur, q.DQDT);
  }
}

}  // namespace vk
