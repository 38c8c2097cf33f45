// Organic compound and gas mixture: corresponding-states and fitted
// correlations driven by the compound's CHEMP parameters (critical constants,
// vapour-pressure, heat-capacity, density, viscosity and solubility
// coefficients), and the kinetic-theory viscosity of the gas mixture.
#include "eos/voc.hpp"

#include <cmath>
#include <string>

#include "common/errors.hpp"
#include "common/registry.hpp"
#include "eos/water.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

constexpr double kT0 = 273.15;

// Molecular weights and Lennard-Jones parameters of the water-air viscosity rule.
constexpr double kMa = 28.96, kMw = 18.016;
constexpr double kEpsA = 97.0, kSigA = 3.617;   // air: eps/k (K), sigma (Angstrom)
constexpr double kEpsW = 363.0, kSigW = 2.655;  // water vapour

// Liquid heat capacity (J/(mol K)) by the Rowlinson-Bondi corresponding-states
// form: ideal-gas heat capacity plus the departure in the reduced temperature.
double cp_liquid(const Chemp& c, double tq) {
  const double r = 1.0 - tq / c.TCRIT;
  const double tr = tq / c.TCRIT;
  const double cp0 = c.CPA + tq * (c.CPB + tq * (c.CPC + tq * c.CPD));
  return cp0 + 8.314 * (1.45 + 0.45 / r + 4.2775 * c.OMEGA) +
         2.0785 * 25.2 * c.OMEGA * std::pow(r, 0.333333) / tr + 3.620747 * c.OMEGA / r;
}

}  // namespace

bool SATO(State& s, double T, double& PS) {
  enter_unit(s.eos.icall_sato, s.vers(),
             UnitInfo{"SATO", "0.5  V", "1 APRIL     1993", "HYDROCARBON VAPOR PRESSURE"});
  static const Format kRange("(' TEMPERATURE = ',E12.5,'  OUT OF RANGE IN SATO')");
  const Chemp& c = s.chemp;
  const double tk = T + kT0;
  double ps = 0.0;
  if (tk < c.TCRIT && T > 0.0) {  // false for NaN
    // Wagner's equation in x = 1 - T/Tc.
    const double tr = tk / c.TCRIT;
    const double x = 1.0 - tr;
    const double x3 = x * x * x;
    const double ln_ratio =
        (c.VPA * x + c.VPB * x * std::sqrt(x) + c.VPC * x3 + c.VPD * x3 * x3) / tr;
    ps = 1.0e5 * c.PCRIT * std::exp(ln_ratio);
  }
  if (!(tk < c.TCRIT && T > 0.0) || !std::isfinite(ps)) {
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    s.eos.sato_out = true;
    s.eos.sato_T = T;
    return false;
  }
  PS = ps;
  return true;
}

void explain_voc_limit(State& s) {
  static const Format kLine("(' +++++++++ ',A)");
  const EosState& e = s.eos;
  if (e.voc_limit_element < 1 || e.voc_limit_element > s.sz.NEL || e.voc_limit_iterc != s.ts.ITERC)
    return;
  const double tc = s.chemp.TCRIT;
  const std::string where = "AT ELEMENT *" + s.el.ELEM(e.voc_limit_element).str() +
                            "* THE TEMPERATURE" + edit_e(e.voc_limit_T, 12, 5) + " DEG C ";
  const std::string why =
      e.voc_limit_T > 0.0 && tc > kT0
          ? "IS NOT BELOW THE CRITICAL TEMPERATURE OF THE ORGANIC COMPOUND, TCRIT =" +
                edit_f(tc, 8, 2) + " K (" + edit_f(tc - kT0, 7, 2) +
                " DEG C), ABOVE WHICH ITS VAPOUR PRESSURE (SATO) IS NOT DEFINED"
          : "IS NOT ABOVE 0 DEG C, THE LOWER LIMIT OF THE VAPOUR PRESSURE OF THE ORGANIC "
            "COMPOUND (SATO)";
  write(s.out(), kLine, where + why);
}

bool COWATO(State& s, double T, double P, double& D, double& U) {
  enter_unit(s.eos.icall_cowato, s.vers(),
             UnitInfo{"COWATO", "0.5  V", "1 APRIL     1993",
                      "DENSITY AND INTERNAL ENERGY OF LIQUID HYDROCARBON"});
  const Chemp& c = s.chemp;
  const double tk = T + kT0;
  // Modified Rackett equation from the reference density.
  const double zra = 0.29056 - 0.08775 * c.OMEGA;
  const double phi =
      std::pow(1.0 - c.TDENRF / c.TCRIT, 0.2857) - std::pow(1.0 - tk / c.TCRIT, 0.2857);
  const double d = c.RHOREF * std::pow(zra, phi);
  // Enthalpy relative to 273.15 K: two-point Gauss-Legendre quadrature of the
  // liquid heat capacity.
  const double half = 0.5 * (tk - kT0);
  const double mid = 0.5 * (tk + kT0);
  const double h = (1000.0 / c.AMO) * (cp_liquid(c, mid - 0.5773502692 * half) * half +
                                       cp_liquid(c, mid + 0.5773502692 * half) * half);
  const double u = h - P / d;
  // Above the critical temperature or with parameters that give no liquid
  // (negative bases of the fractional powers) there is no result.
  if (!(d > 0.0) || !std::isfinite(d) || !std::isfinite(u)) {
    static const Format kRange("(' TEMPERATURE = ',E12.5,'  OUT OF RANGE IN COWATO')");
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  D = d;
  U = u;
  return true;
}

bool SUPSTO(State& s, double T, double P, double PVO, double& D, double& U) {
  enter_unit(s.eos.icall_supsto, s.vers(),
             UnitInfo{"SUPSTO", "0.5  V", "1 APRIL     1993",
                      "DENSITY AND INTERNAL ENERGY OF HYDROCARBON VAPOR"});
  static const Format kRange("(' TEMPERATURE = ',E12.5,'  OUT OF RANGE IN SUPSTO')");
  const Chemp& c = s.chemp;
  const double tk = T + kT0;
  // Ideal-gas density at the partial pressure.
  const double d = PVO * c.AMO / (s.eos.RGAS * tk);
  if (std::isnan(d)) {
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  if (!(d > 0.0)) {
    // No VOC vapour: the energy is not needed and not defined.
    D = d;
    U = 0.0;
    return true;
  }
  // Liquid enthalpy at (T, P), plus the heat of vaporization: Chen's method
  // at the normal boiling point, carried to T by Watson's relation.
  double dl = 0.0, ul = 0.0;
  if (!COWATO(s, T, P, dl, ul)) return false;
  const double hl = ul + P / dl;
  const double tbr = c.TBOIL / c.TCRIT;
  const double tr = tk / c.TCRIT;
  const double dhb =
      8.314 * c.TCRIT * tbr * (3.978 * tbr - 3.958 + 1.555 * std::log(c.PCRIT)) / (1.07 - tbr);
  const double dh = dhb * std::pow((1.0 - tr) / (1.0 - tbr), 0.375);
  const double u = hl + dh * 1000.0 / c.AMO - PVO / d;
  if (!std::isfinite(u)) {
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  D = d;
  U = u;
  return true;
}

bool VISO(State& s, double T, double& VO) {
  enter_unit(
      s.eos.icall_viso, s.vers(),
      UnitInfo{"VISO", "0.5  V", "1 APRIL     1993", "CALCULATES LIQUID HYDROCARBON VISCOSITY"});
  const Chemp& c = s.chemp;
  const double tk = T + kT0;
  double mu = 0.0;  // cP
  if (c.VLOA == 0.0 && c.VLOB == 0.0) {
    // One reference point VLOC (cP) at VLOD (K).
    const double base = std::pow(c.VLOC, -0.2661) + (tk - c.VLOD) / 233.0;
    mu = std::pow(base, -3.758);
  } else {
    mu = std::exp(c.VLOA + c.VLOB / tk + c.VLOC * tk + c.VLOD * tk * tk);
  }
  if (!(mu > 0.0) || !std::isfinite(mu)) {
    static const Format kRange("(' TEMPERATURE = ',E12.5,'  OUT OF RANGE IN VISO')");
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  VO = 0.001 * mu;
  return true;
}

bool HCO(State& s, double T, double& HC) {
  enter_unit(s.eos.icall_hco, s.vers(),
             UnitInfo{"HCO", "0.5  V", "1 APRIL     1993", "HENRY'S CONSTANT FOR HYDROCARBON"});
  const Chemp& c = s.chemp;
  double ps = 0.0;
  if (!SATO(s, T, ps)) return false;
  // Mole-fraction solubility, T in deg C.
  const double sol = c.SOLA + T * (c.SOLB + T * (c.SOLC + T * c.SOLD));
  const double hc = ps / sol;
  if (!(sol > 0.0) || !std::isfinite(hc)) {
    static const Format kRange("(' TEMPERATURE = ',E12.5,'  OUT OF RANGE IN HCO')");
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  HC = hc;
  return true;
}

bool VISCO2(State& s, double T, double P, double XA, double XO, double DV, double& VG) {
  enter_unit(s.eos.icall_visco2, s.vers(),
             UnitInfo{"VISCO2", "0.5  V", "1 SEPTEMBER 1994", "MULTICOMPONENT GAS VISCOSITY"});
  static const Format kFail("(' FAILURE IN VISCO2 ')");
  const Chemp& c = s.chemp;
  const double xw = 1.0 - XA - XO;
  const bool has_wa = !(XA + xw <= 0.0);  // any water vapour or air at all (NaN: yes)
  double muwa = 0.0;
  if (has_wa && !VISCO(s, T, P, XA / (XA + xw), DV, muwa)) return false;
  if (XO == 0.0) {
    VG = muwa;
    return true;
  }

  // VOC vapour: corresponding states with a polarity factor.
  const double tk = T + kT0;
  const double tr = tk / c.TCRIT;
  const double mur = 52.46 * c.DIPOLM * c.DIPOLM * c.PCRIT / (c.TCRIT * c.TCRIT);
  double fp = 1.0;
  if (mur >= 0.075)
    fp = 1.0 + 30.55 * std::pow(0.292 - c.ZCRIT, 1.72) * std::abs(0.96 + 0.1 * (tr - 0.7));
  else if (mur >= 0.022)
    fp = 1.0 + 30.55 * std::pow(0.292 - c.ZCRIT, 1.72);
  const double p2 = c.PCRIT * c.PCRIT;
  const double xi = 0.176 * std::pow(c.TCRIT / (c.AMO * c.AMO * c.AMO * p2 * p2), 0.16667);
  const double muo = 6.06e-8 * tr * fp / xi;

  double vg = muo;  // a gas of VOC vapour alone
  if (has_wa) {
    // Mole fractions; water and air together form one pseudo-component.
    const double na = XA / s.eos.AMA, no = XO / c.AMO, nw = xw / s.eos.AMW;
    const double sum = na + no + nw;
    const double ya = na / sum, yo = no / sum, yw = 1.0 - ya - yo;
    const double yar = ya / (ya + yw);
    const double mwa = yar * s.eos.AMA + (1.0 - yar) * s.eos.AMW;
    if (1.0 + c.AMO / mwa < 0.0 || 1.0 + mwa / c.AMO < 0.0 || muwa < 0.0) {
      s.fl.IFAIL = 2;
      write(s.out(), kFail);
      return false;
    }
    // Wilke's mixing rule for the binary of VOC and the pseudo-component.
    const double rmu = std::sqrt(muo / muwa);             // (mu_o/mu_wa)^0.5
    const double rm = std::sqrt(std::sqrt(mwa / c.AMO));  // (M_wa/M_o)^0.25
    const double a = 1.0 + rmu * rm;
    const double b = 1.0 + 1.0 / (rmu * rm);
    const double phiow = a * a / std::sqrt(8.0 * (1.0 + c.AMO / mwa));
    const double phiwo = b * b / std::sqrt(8.0 * (1.0 + mwa / c.AMO));
    vg = muo / (1.0 + phiow * (1.0 - yo) / yo) + muwa / (1.0 + phiwo * yo / (1.0 - yo));
  }
  if (!(vg > 0.0) || !std::isfinite(vg)) {
    s.fl.IFAIL = 2;
    write(s.out(), kFail);
    return false;
  }
  VG = vg;
  return true;
}

bool VISCO(State& s, double T, double P, double XAR, double DV, double& VGM) {
  enter_unit(
      s.eos.icall_visco, s.vers(),
      UnitInfo{"VISCO", "1.0", "1 FEBRUARY  1990", "CALCULATE VISCOSITY OF VAPOR-AIR MIXTURES"});
  if (T == 0.0) {
    static const Format kStop(
        "(' TEMPERATURE = ',E12.6,'  NOT ACCEPTED IN VISCO: STOP EXECUTION')");
    write(s.out(), kStop, T);
    throw Stop{kExitStop, ""};
  }
  const double tk = T + kT0;
  // Mole fractions of air and water vapour.
  const double xa = (XAR / kMa) / (XAR / kMa + (1.0 - XAR) / kMw);
  const double xw = 1.0 - xa;
  // Pair parameters, reduced temperatures and reduced mass.
  const double e12 = std::sqrt(kEpsA * kEpsW);
  const double s12 = 0.5 * (kSigA + kSigW);
  const double ta = tk / kEpsA;
  const double t12 = tk / e12;
  const double m12 = 2.0 * kMa * kMw / (kMa + kMw);
  // Pure-air, cross and pure-vapour viscosities in poise.
  const double mua = COVIS(s, ta, kSigA, (1.188 - 0.051 * ta) / ta, kMa, kEpsA);
  const double mu12 = COVIS(s, t12, s12, (1.48 - 0.412 * std::log(t12)) / t12, m12, e12);
  double vs = 0.0;
  if (!VISS(s, T, P, DV, vs)) return false;
  const double muw = 10.0 * vs;
  const double astar = 1.095 / t12;
  // Chapman-Enskog binary mixture rule: 1/mu = (X + Y)/(1 + Z).
  const double x = xa * xa / mua + 2.0 * xa * xw / mu12 + xw * xw / muw;
  const double q = 2.0 * xa * xw * kMa * kMw * mu12 / (m12 * m12 * mua * muw);
  const double y = 0.6 * astar * (xa * xa * (kMa / kMw) / mua + q + xw * xw * (kMw / kMa) / muw);
  const double z =
      0.6 * astar * (q * (mua + muw) + xa * xa * kMa / kMw - 2.0 * xa * xw + xw * xw * kMw / kMa);
  const double vgm = (1.0 + z) / (x + y) / 10.0;
  if (!(vgm > 0.0) || !std::isfinite(vgm)) {
    static const Format kFail("(' FAILURE IN VISCO ')");
    s.fl.IFAIL = 2;
    write(s.out(), kFail);
    return false;
  }
  VGM = vgm;
  return true;
}

double COVIS(State& s, double TSTAR, double SIG, double OMT, double AM, double EK) {
  enter_unit(s.eos.icall_covis, s.vers(),
             UnitInfo{"COVIS", "1.0", "1 FEBRUARY  1990",
                      "COEFFICIENT FOR GAS PHASE VISCOSITY CALCULATION"});
  // 2.6693e-5 sqrt(M T)/(sigma^2 Omega) with T = T* eps/k and Omega = OMT T*.
  return 2.6693e-5 * std::sqrt(AM * TSTAR * EK) / (SIG * SIG * OMT * TSTAR);
}

}  // namespace vk
