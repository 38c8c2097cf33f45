// Binary diffusivities of water vapour-air and VOC-air from their reference
// values, of VOC-water vapour by the Wilke-Lee form of the Chapman-Enskog
// relation, combined for the mixture by Wilke's rule.
#include "eos/diffu.hpp"

#include <cmath>

#include "common/registry.hpp"
#include "state/state.hpp"

namespace vk {

namespace {
const UnitInfo kDIFFU{"DIFFU", "0.5  V", " 9 January   2002",
                      "CALCULATE MULTICOMPONENT DIFFUSIVITY"};
}  // namespace

void DIFFU(State& s, double xwg, double xog, double t, double p, double& dw, double& dout) {
  enter_unit(s.qx.icall_diffu, s.vers(), kDIFFU);
  const Chemp& c = s.chemp;
  const double amw = s.eos.AMW, ama = s.eos.AMA;
  const double tk = t + 273.15;
  // Binary diffusivities scaled from their reference conditions.
  const double dwa = s.rp.DIFF0 * (101300.0 / p) * std::pow(tk / 273.15, s.rp.TEXP);
  const double doa = c.DIFV0 * (101300.0 / p) * std::pow(tk / c.TDIFRF, c.TEXPO);
  // VOC-water vapour: molar volume at the normal boiling point (Tyn-Calus),
  // collision diameters and energies, Neufeld's collision integral.
  const double vb = 0.285 * std::pow(c.VOLCRT, 1.048);
  const double sig_o = 1.18 * std::pow(vb, 0.33333);
  const double sig_ow = 0.5 * (3.132 + sig_o);
  const double eps_o = 1.15 * c.TBOIL;
  const double eps_ow = std::sqrt(eps_o * 429.12);
  const double ts = tk / eps_ow;
  const double omega = 1.06036 / std::pow(ts, 0.1561) + 0.193 / std::exp(0.47635 * ts) +
                       1.03587 / std::exp(1.52996 * ts) + 1.76474 / std::exp(3.89411 * ts);
  const double mow = 2.0 / (1.0 / c.AMO + 1.0 / amw);
  const double dow = (3.03 - 0.98 / std::sqrt(mow)) * 0.01 * std::pow(tk, 1.5) /
                     (p * std::sqrt(mow) * sig_ow * sig_ow * omega);
  // Mole fractions in the gas.
  const double xag = 1.0 - xwg - xog;
  const double mo = xog != 0.0 ? xog / c.AMO : 0.0;  // moles of VOC (none without VOC)
  const double sum = mo + xag / ama + xwg / amw;
  const double yo = mo / sum, yw = (xwg / amw) / sum;
  const double ya = 1.0 - yo - yw;
  // Wilke's rule; a component that is the whole gas has no diffusivity.
  auto term = [](double y, double d) { return y != 0.0 ? y / d : 0.0; };
  double nw = term(ya, dwa) + term(yo, dow);
  if (nw == 0.0) nw = 1.0;
  dw = (1.0 - yw) / nw;
  double no = term(ya, doa) + term(yw, dow);
  if (no == 0.0) no = 1.0;
  dout = (1.0 - yo) / no;
}

}  // namespace vk
