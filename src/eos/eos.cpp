// Three-phase equation of state for water (1), air (2) and one volatile
// organic compound (3) in the gas (1), aqueous (2) and NAPL (3) phases.
//
// Local equilibrium: the gas is an ideal mixture of water vapour, air and VOC
// vapour; air dissolves in water and in the NAPL by Henry's law with a fixed
// constant, VOC in water with a temperature-dependent constant; the NAPL is
// VOC with dissolved air; water vapour and VOC vapour are at their (lowered)
// saturation pressures when a liquid of their kind is present.
//
// Primary variables by phase condition (X3 is left out when NK = 2):
//   single-phase aqueous      P, XAW+50, XMOLOW, T
//   aqueous + NAPL            P, SW,     XAW+50, T
//   aqueous + gas             P, SW,     XMOLOG, T
//   aqueous + gas + NAPL      P, SW,     SG+10,  T
// The offsets keep the encodings apart so that one comparison tells them
// apart. A normal call recognises an element's condition from its stored
// state-1 saturations; a re-evaluation call (IREDO = 1) from the values.
#include "eos/eos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "common/registry.hpp"
#include "common/threads.hpp"
#include "eos/relp_pcap.hpp"
#include "eos/voc.hpp"
#include "eos/water.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

constexpr double kEps = 1.0e-6;    // offset of switched variables (1-eps, 1+eps, 10+eps)
constexpr double kPmax = 1.0e8;    // largest pressure the module accepts (Pa)
constexpr double kSwMin = 1.0e-4;  // aqueous saturation a two-phase element is clipped to
constexpr int kMaxSwitches = 8;    // phase changes of one element in one call before giving up

enum class Cond { Aqueous, AqNapl, AqGas, Three };
enum class Step { Done, Switch, Fail };

// Constants of the call, read once from the state.
struct Ctx {
  i64 NK, NKP1, NEQ, NEQP1, NB, NBNK, NSPS, mop5;
  double R, AMW, AMA, CVAIR, HKA, AMO;  // HKA: inverse Henry's constant of air (1/Pa)
};

// The element being processed.
struct Elem {
  i64 n = 0, L = 0, B = 0, nmat = 0;
  std::array<double, 5>* xx = nullptr;  // working copy of its primary variables
  Cond next = Cond::Aqueous;            // condition after a switch
  bool napl_first = false;              // switch by NAPL appearance from the aqueous condition
};

// Gas-phase mixture properties.
struct Gas {
  double rho = 0, h = 0, mu = 0, fw = 0, fa = 0, fo = 0;
};

Ctx context(const State& s) {
  return Ctx{s.sz.NK,   s.sz.NKP1,   s.sz.NEQ,          s.sz.NEQP1, s.sz.NB,
             s.sz.NBNK, s.sz.NSPS,   s.rp.MOP[5],       s.eos.RGAS, s.eos.AMW,
             s.eos.AMA, s.eos.CVAIR, 1.0 / s.eos.HCAIR, s.chemp.AMO};
}

bool ok(const State& s) { return s.fl.IFAIL == 0; }

// Rewrites XX(K) and moves the Newton iterate with it.
void set_xx(State& s, const Elem& e, i64 k, double v) {
  (*e.xx)[static_cast<std::size_t>(k)] = v;
  s.DX(e.L + k) = v - s.X(e.L + k);
}

// The primary variables of state M: XX, with variable M-1 incremented by its
// DELX for M >= 2 (relative for pressure and temperature, absolute for the
// bounded variables).
std::array<double, 5> working(State& s, const Ctx& c, const Elem& e, i64 M) {
  std::array<double, 5> v = *e.xx;
  if (M >= 2) {
    const i64 k = M - 1;
    const auto kk = static_cast<std::size_t>(k);
    const double d = (k == 1 || k == c.NKP1) ? s.rp.DFAC * v[kk] + 1.0e-10 : s.rp.DFAC;
    s.DELX(e.L + k) = d;
    v[kk] += d;
  }
  return v;
}

// Aqueous mass fractions of air and VOC from their mole fractions.
void aqueous_fractions(const Ctx& c, double xa, double xo, double& XAW, double& XOW) {
  const double xw = 1.0 - xa - xo;
  const double d = c.AMW * xw + c.AMA * xa + c.AMO * xo;
  XAW = c.AMA * xa / d;
  XOW = c.AMO * xo / d;
}

// Mole fraction of dissolved air from its mass fraction, with VOC mole fraction xo.
double air_mole_fraction(const Ctx& c, double XAW, double xo) {
  return (c.AMW * (1.0 - xo) + c.AMO * xo) * XAW / (c.AMA + c.AMW * XAW - c.AMA * XAW);
}

// Mass fraction of air dissolved in the NAPL at air partial pressure PAIR.
double napl_air_fraction(const Ctx& c, double PAIR) {
  const double xan = PAIR * c.HKA;
  return c.AMA * xan / (c.AMO * (1.0 - xan) + c.AMA * xan);
}

// Density of the aqueous mixture; dissolved air adds no volume. Without VOC
// the NAPL density does not enter (it is undefined without compound data).
double aqueous_density(double rhow, double rhon, double XAW, double XOW) {
  double v = (1.0 - XOW - XAW) / rhow;
  if (XOW != 0.0) v += XOW / rhon;
  return 1.0 / v;
}

// Ideal mixture of air, water vapour at PSAT and VOC vapour at PVO.
bool gas_phase(State& s, const Ctx& c, double T, double P, double PSAT, double PVO, double PAIR,
               Gas& g) {
  const double rhoa = c.AMA * PAIR / (c.R * (T + 273.15));
  double rhov = 0, uv = 0;
  if (PSAT > 0) SUPST(s, T, PSAT, rhov, uv);
  double rhoo = 0, uo = 0;
  if (c.NK == 3) SUPSTO(s, T, P, PVO, rhoo, uo);
  g.rho = rhoo + rhov + rhoa;
  g.fw = rhov / g.rho;
  g.fa = rhoa / g.rho;
  g.fo = rhoo / g.rho;
  g.h = P / g.rho + uo * g.fo + uv * g.fw + c.CVAIR * T * g.fa;
  VISCO2(s, T, P, g.fa, g.fo, rhov, g.mu);
  return ok(s);
}

// One phase block of state block BM.
void put_phase(State& s, const Ctx& c, i64 BM, i64 np, double S, double kr, double mu, double rho,
               double h, double pc, double fw, double fa, double fo) {
  const i64 b = BM + (np - 1) * c.NBNK;
  s.PAR(b + 1) = S;
  s.PAR(b + 2) = kr;
  s.PAR(b + 3) = mu;
  s.PAR(b + 4) = rho;
  s.PAR(b + 5) = h;
  s.PAR(b + 6) = pc;
  s.PAR(b + c.NB + 1) = fw;
  s.PAR(b + c.NB + 2) = fa;
  if (c.NK == 3) s.PAR(b + c.NB + 3) = fo;
}

void put_absent(State& s, const Ctx& c, i64 BM, i64 np, double pc) {
  put_phase(s, c, BM, np, 0.0, 0.0, 1.0, 0.0, 0.0, pc, 0.0, 0.0, 0.0);
}

// Temperature, and for state 1 the air partial pressure.
void put_tail(State& s, const Ctx& c, i64 BM, i64 M, double T, double PAIR) {
  s.PAR(BM + c.NSPS - 1) = T;
  if (M == 1) s.PAR(BM + c.NSPS) = PAIR;
}

const Name5& name_of(const State& s, const Elem& e) { return s.el.ELEM(e.n); }

// ------------------------------------------------------------ single-phase aqueous

Step aqueous(State& s, const Ctx& c, Elem& e, i64 M) {
  static const Format kXaw(
      "(' XAW    @ #7 *** element *',A5,'* --- PX=',E13.7,' XAW=',E13.7,' XMOLOW=',E13.7,' TX=',"
      "E13.7,' PSAT=',E13.7)");
  static const Format kXmolow(
      "(' XMOLOW @ #7 *** element *',A5,'* --- PX=',E13.7,' XAW=',E13.7,' XMOLOW=',E13.7,' TX=',"
      "E13.7,' PSAT=',E13.7)");
  static const Format kNapl(
      "('$$$$$$$$ (7) NAPL EVOLVES AT ELEMENT ',A5,' ****** PVO = ',E12.6,'    PSATO = ',E12.6,"
      "'  XMOLOW = ',E12.6)");
  static const Format kGas(
      "('$$$$$$$$ (7) GAS  PHASE EVOLVES AT ELEMENT ',A5,' ****** PX  = ',E12.6,'    PBUB  = ',"
      "E12.6)");
  const auto v = working(s, c, e, M);
  const double P = v[1];
  double XAW = v[2] - 50.0;
  double XMOLOW = c.NK == 3 ? v[3] : 0.0;
  const double T = v[static_cast<std::size_t>(c.NKP1)];

  double PSAT = 0;
  if (!SATW(s, T, 1.0, PSAT)) return Step::Fail;
  if (M == 1) {
    if (XAW < 0) {
      if (c.mop5 >= 4) write(s.out(), kXaw, name_of(s, e), P, XAW, XMOLOW, T, PSAT);
      XAW = 0;
      set_xx(s, e, 2, 50.0);
    }
    if (XMOLOW < 0) {
      if (c.mop5 >= 4) write(s.out(), kXmolow, name_of(s, e), P, XAW, XMOLOW, T, PSAT);
      XMOLOW = 0;
      set_xx(s, e, 3, 0.0);
    }
    double PVO = 0;
    if (c.NK == 3) {
      double PSATO = 0, HC = 0;
      SATO(s, T, PSATO);
      if (!ok(s)) return Step::Fail;
      HCO(s, T, HC);
      if (!ok(s)) return Step::Fail;
      PVO = HC * XMOLOW;
      if (PVO >= PSATO * (1.0 + kEps)) {
        // VOC dissolved beyond its solubility: a NAPL forms; XAW+50 moves to X3.
        if (c.mop5 >= 3) write(s.out(), kNapl, name_of(s, e), PVO, PSATO, XMOLOW);
        set_xx(s, e, 3, (*e.xx)[2]);
        set_xx(s, e, 2, 1.0 - kEps);
        e.next = Cond::AqNapl;
        e.napl_first = true;
        return Step::Switch;
      }
    }
    const double xa = air_mole_fraction(c, XAW, XMOLOW);
    const double PAIR = xa / c.HKA;
    const double PBUB = PVO + PAIR + PSAT;
    if (P < PBUB) {
      // Dissolved gases exceed the gas pressure: a gas phase forms.
      if (c.mop5 >= 3) write(s.out(), kGas, name_of(s, e), P, PBUB);
      if (c.NK == 3) set_xx(s, e, 3, PVO / P);
      set_xx(s, e, 2, 1.0 - kEps);
      e.next = Cond::AqGas;
      return Step::Switch;
    }
  }

  const double xa = air_mole_fraction(c, XAW, XMOLOW);
  const double PAIR = xa / c.HKA;
  double rhow = 0, uw = 0, rhon = 0, un = 0, muw = 0, pcw = 0, pcn = 0;
  if (!COWAT(s, T, P, rhow, uw)) return Step::Fail;
  if (c.NK == 3) COWATO(s, T, P, rhon, un);
  VISW(s, T, P, PSAT, muw);
  PCAP(s, T, 1.0, 0.0, rhow, pcw, pcn, e.nmat);
  double xaw = 0, XOW = 0;
  aqueous_fractions(c, xa, XMOLOW, xaw, XOW);
  const double rhoaq = aqueous_density(rhow, rhon, XAW, XOW);
  if (!ok(s)) return Step::Fail;

  const i64 BM = e.B + (M - 1) * c.NSPS;
  put_absent(s, c, BM, 1, 0.0);
  put_phase(s, c, BM, 2, 1.0, 1.0, muw, rhoaq, uw + P / rhoaq, pcw, 1.0 - XOW - XAW, XAW, XOW);
  put_absent(s, c, BM, 3, pcn);
  put_tail(s, c, BM, M, T, PAIR);
  return Step::Done;
}

// ------------------------------------------------------------ aqueous + NAPL

Step aqueous_napl(State& s, const Ctx& c, Elem& e, i64 M) {
  static const Format kInconsistent(
      "(' +++ 2-PHASE AQUEOUS/NAPL CONDITIONS ARE',' ENCOUNTERED; THIS IS INCONSISTENT WITH NK = 2,"
      " ONLY WATER AND',' AIR PRESENT')");
  static const Format kXaw(
      "(' XAW    @ #8 *** element *',A5,'* --- PX=',E13.7,' SW=',E13.7,' XAW=',E13.7,' TX=',E13.7,"
      "' PSAT=',E13.7)");
  static const Format kNaplGone(
      "('@@@@@@@ (8) NAPL DISAPPEARS AT ELEMENT ',A5,' *** SW = ',E14.8)");
  static const Format kGas(
      "('$$$$$$$$ (8) GAS  PHASE EVOLVES AT ELEMENT ',A5,' ****** PX = ',E12.6,'      PBUB = ',"
      "E12.6)");
  if (c.NK == 2) {
    serial_only();
    write(s.out(), kInconsistent);
    s.fl.IFAIL = 2;
    return Step::Fail;
  }
  const auto v = working(s, c, e, M);
  const double P = v[1];
  double SW = v[2];
  double XAW = v[3] - 50.0;
  const double T = v[4];

  if (M == 1) {
    double PSAT = 0, PSATO = 0, HC = 0;
    if (!SATW(s, T, SW, PSAT)) return Step::Fail;
    if (XAW < 0) {
      if (c.mop5 >= 4) write(s.out(), kXaw, name_of(s, e), P, SW, XAW, T, PSAT);
      XAW = 0;
      set_xx(s, e, 3, 50.0);
    }
    if (SW <= 0) {
      SW = kSwMin;
      set_xx(s, e, 2, kSwMin);
    }
    HCO(s, T, HC);
    if (!ok(s)) return Step::Fail;
    SATO(s, T, PSATO);
    if (!ok(s)) return Step::Fail;
    if (SW >= 1) {
      // The NAPL is gone: XAW+50 moves to X2, X3 becomes the dissolved VOC
      // just below its solubility.
      if (c.mop5 >= 3) write(s.out(), kNaplGone, name_of(s, e), SW);
      set_xx(s, e, 2, (*e.xx)[3]);
      set_xx(s, e, 3, PSATO * (1.0 - kEps) / HC);
      e.next = Cond::Aqueous;
      return Step::Switch;
    }
    const double xo = PSATO / HC;
    const double PAIR = air_mole_fraction(c, XAW, xo) / c.HKA;
    const double PBUB = PSATO + PAIR + PSAT;
    if (P < PBUB) {
      if (c.mop5 >= 3) write(s.out(), kGas, name_of(s, e), P, PBUB);
      set_xx(s, e, 3, 10.0 + kEps);
      e.next = Cond::Three;
      return Step::Switch;
    }
  }

  const double SO = 1.0 - SW;
  double PSATO = 0, PSAT = 0, HC = 0;
  SATO(s, T, PSATO);
  if (!ok(s)) return Step::Fail;
  if (!SATW(s, T, SW, PSAT)) return Step::Fail;
  double rhow = 0, uw = 0, rhon = 0, un = 0;
  if (!COWAT(s, T, P, rhow, uw)) return Step::Fail;
  COWATO(s, T, P, rhon, un);
  HCO(s, T, HC);
  if (!ok(s)) return Step::Fail;
  const double xo = PSATO / HC;
  const double xa = air_mole_fraction(c, XAW, xo);
  const double PAIR = xa / c.HKA;
  double xaw = 0, XOW = 0;
  aqueous_fractions(c, xa, xo, xaw, XOW);
  const double XAN = napl_air_fraction(c, PAIR);
  double muw = 0, mun = 0, krw = 0, krg = 0, krn = 0, pcw = 0, pcn = 0;
  VISW(s, T, P, PSAT, muw);
  VISO(s, T, mun);
  RELP(s, SW, 0.0, krw, krg, krn, e.nmat);
  PCAP(s, T, SW, 0.0, rhow, pcw, pcn, e.nmat);
  const double rhoaq = aqueous_density(rhow, rhon, XAW, XOW);
  if (!ok(s)) return Step::Fail;

  const i64 BM = e.B + (M - 1) * c.NSPS;
  put_absent(s, c, BM, 1, 0.0);
  put_phase(s, c, BM, 2, SW, krw, muw, rhoaq, uw + P / rhoaq, pcw, 1.0 - XOW - XAW, XAW, XOW);
  put_phase(s, c, BM, 3, SO, krn, mun, rhon, un + P / rhon, pcn, 0.0, XAN, 1.0 - XAN);
  put_tail(s, c, BM, M, T, PAIR);
  return Step::Done;
}

// ------------------------------------------------------------ aqueous + gas

Step aqueous_gas(State& s, const Ctx& c, Elem& e, i64 M) {
  static const Format kXmolog(
      "(' XMOLOG @ #9 *** element *',A5,'* --- PX=',E13.7,' SW=',E13.7,' XMOLOG=',E13.7,' TX=',"
      "E13.7,' PSAT=',E13.7)");
  static const Format kGasGone(
      "('@@@@@@@ (9) GAS  PHASE DISAPPEARS AT ELEMENT ',A5,' *** SW = ',E14.8)");
  static const Format kNapl(
      "('$$$$$$$$ (9) NAPL EVOLVES AT ELEMENT ',A5,' ****** PVO = ',E12.6,'     PSATO = ',E12.6,"
      "'  XMOLOG = ',E12.6)");
  static const Format kPair(
      "(' PAIR   @ #9 *** element *',A5,'* --- PX=',E13.7,' SW=',E13.7,' XMOLOG=',E13.7,' TX=',"
      "E13.7,' PSAT=',E13.7)");
  const auto v = working(s, c, e, M);
  double P = v[1];
  double SW = v[2];
  double XMOLOG = c.NK == 3 ? v[3] : 0.0;
  double T = v[static_cast<std::size_t>(c.NKP1)];

  if (M == 1) {
    double PSAT = 0;
    if (!SATW(s, T, SW, PSAT)) return Step::Fail;
    if (XMOLOG < 0) {
      if (c.mop5 >= 4) write(s.out(), kXmolog, name_of(s, e), P, SW, XMOLOG, T, PSAT);
      XMOLOG = 0;
      set_xx(s, e, 3, 0.0);
    }
    if (SW <= 0) {
      SW = kSwMin;
      set_xx(s, e, 2, kSwMin);
    }
    const double PVO = P * XMOLOG;
    if (SW >= 1) {
      // The gas is gone: the dissolved gases take partial pressures just
      // below the gas pressure, so that the gas does not reappear at once.
      if (!SATW(s, T, 1.0, PSAT)) return Step::Fail;
      if (c.mop5 >= 3) write(s.out(), kGasGone, name_of(s, e), SW);
      double XMOLOW = 0;
      if (c.NK == 3) {
        double HC = 0;
        HCO(s, T, HC);
        if (!ok(s)) return Step::Fail;
        XMOLOW = PVO * (1.0 - kEps) / HC;
        set_xx(s, e, 3, XMOLOW);
      }
      const double PAIR = P - PVO - PSAT;
      const double xa = PAIR * c.HKA * (1.0 - kEps);
      double XAW = 0, XOW = 0;
      aqueous_fractions(c, xa, XMOLOW, XAW, XOW);
      set_xx(s, e, 2, XAW + 50.0);
      e.next = Cond::Aqueous;
      return Step::Switch;
    }
    if (c.NK == 3) {
      double PSATO = 0;
      SATO(s, T, PSATO);
      if (!ok(s)) return Step::Fail;
      if (PVO >= PSATO * (1.0 + kEps)) {
        // VOC vapour above its saturation pressure: a NAPL condenses.
        if (c.mop5 >= 3) write(s.out(), kNapl, name_of(s, e), PVO, PSATO, XMOLOG);
        const double SG0 = s.PAR(e.B + 1);
        set_xx(s, e, 3, SG0 * (1.0 - kEps) + 10.0);
        e.next = Cond::Three;
        return Step::Switch;
      }
    }
  }

  double PSAT = 0;
  if (!SATW(s, T, SW, PSAT)) return Step::Fail;
  const double SG = 1.0 - SW;
  const double PVO = P * XMOLOG;
  double PAIR = P - PSAT - PVO;
  if (M == 1 && PAIR < 0) {
    // No room for air: the pressure is the sum of the vapour pressures; in
    // non-isothermal runs the temperature moves to the boiling point first.
    if (c.mop5 >= 4) write(s.out(), kPair, name_of(s, e), P, SW, XMOLOG, T, PSAT);
    PAIR = 0;
    if (c.NEQ != c.NK) {
      double TS = T;
      if (!TSAT(s, P - PVO, T, TS)) return Step::Fail;
      T = TS;
      set_xx(s, e, c.NKP1, T);
      if (!SATW(s, T, SW, PSAT)) return Step::Fail;
    }
    P = PVO + PSAT;
    set_xx(s, e, 1, P);
  }
  Gas g;
  if (!gas_phase(s, c, T, P, PSAT, PVO, PAIR, g)) return Step::Fail;
  double rhow = 0, uw = 0, muw = 0, krw = 0, krg = 0, krn = 0, pcw = 0, pcn = 0;
  if (!COWAT(s, T, P, rhow, uw)) return Step::Fail;
  VISW(s, T, P, PSAT, muw);
  PCAP(s, T, SW, SG, rhow, pcw, pcn, e.nmat);
  RELP(s, SW, SG, krw, krg, krn, e.nmat);
  double xo = 0;
  if (c.NK == 3) {
    double HC = 0;
    HCO(s, T, HC);
    if (!ok(s)) return Step::Fail;
    xo = PVO / HC;
  }
  const double xa = PAIR * c.HKA;
  double XAW = 0, XOW = 0;
  aqueous_fractions(c, xa, xo, XAW, XOW);
  if (!ok(s)) return Step::Fail;

  const i64 BM = e.B + (M - 1) * c.NSPS;
  put_phase(s, c, BM, 1, SG, krg, g.mu, g.rho, g.h, 0.0, g.fw, g.fa, g.fo);
  put_phase(s, c, BM, 2, SW, krw, muw, rhow, uw + P / rhow, pcw, 1.0 - XOW - XAW, XAW, XOW);
  put_absent(s, c, BM, 3, pcn);
  put_tail(s, c, BM, M, T, PAIR);
  return Step::Done;
}

// ------------------------------------------------------------ three-phase

Step three_phase(State& s, const Ctx& c, Elem& e, i64 M) {
  static const Format kInconsistent(
      "(' +++ 3-PHASE AQUEOUS/GAS/NAPL CONDITIONS ARE',' ENCOUNTERED; THIS IS INCONSISTENT WITH NK "
      "="
      " 2, ONLY WATER AND',' AIR PRESENT')");
  static const Format kGasGone(
      "('@@@@@@@ (10) GAS  PHASE DISAPPEARS AT ELEMENT ',A5,' *** SW = ',E14.8,'     SO = ',"
      "E14.8)");
  static const Format kNaplGone(
      "('@@@@@@@ (10) NAPL DISAPPEARS AT ELEMENT ',A5,' *** SW = ',E14.8,'         SG = ',"
      "E14.8)");
  if (c.NK == 2) {
    serial_only();
    write(s.out(), kInconsistent);
    s.fl.IFAIL = 2;
    return Step::Fail;
  }
  const auto v = working(s, c, e, M);
  double P = v[1];
  const double SW = v[2];
  const double SG = v[3] - 10.0;
  const double T = v[4];

  if (M == 1) {
    const double SO = 1.0 - SG - SW;
    if (SG <= 0) {
      // The gas is gone: dissolved air just below the gas pressure, XAW+50 in X3.
      double HC = 0, PSATO = 0, PSAT = 0;
      HCO(s, T, HC);
      if (!ok(s)) return Step::Fail;
      SATO(s, T, PSATO);
      if (!ok(s)) return Step::Fail;
      if (!SATW(s, T, SW, PSAT)) return Step::Fail;
      if (c.mop5 >= 3) write(s.out(), kGasGone, name_of(s, e), SW, SO);
      const double xo = PSATO / HC;
      const double PAIR = P - PSATO - PSAT;
      const double xa = PAIR * c.HKA * (1.0 - kEps);
      double XAW = 0, XOW = 0;
      aqueous_fractions(c, xa, xo, XAW, XOW);
      set_xx(s, e, 3, XAW + 50.0);
      if (SW >= 1) set_xx(s, e, 2, 1.0 - kEps);
      e.next = Cond::AqNapl;
      return Step::Switch;
    }
    if (SO <= 0) {
      // The NAPL is gone: VOC vapour just below its saturation pressure.
      double PSATO = 0, PSAT = 0;
      SATO(s, T, PSATO);
      if (!ok(s)) return Step::Fail;
      if (!SATW(s, T, SW, PSAT)) return Step::Fail;
      if (c.mop5 >= 3) write(s.out(), kNaplGone, name_of(s, e), SW, SG);
      set_xx(s, e, 3, std::min(PSATO / P * (1.0 - kEps), 1.0 - kEps));
      set_xx(s, e, 1, P * (1.0 - kEps));
      if (SW >= 1) set_xx(s, e, 2, 1.0 - kEps);
      e.next = Cond::AqGas;
      return Step::Switch;
    }
  }

  const double SO = 1.0 - SW - SG;
  double PSATO = 0, PSAT = 0;
  SATO(s, T, PSATO);
  if (!ok(s)) return Step::Fail;
  if (!SATW(s, T, SW, PSAT)) return Step::Fail;
  if (M == 1 && P < PSATO + PSAT) {
    P = PSATO + PSAT;
    set_xx(s, e, 1, P);
  }
  double PAIR = P - PSAT - PSATO;
  if (M == 1 && PAIR < 0) PAIR = 0;  // rounding of the sum just formed
  double rhow = 0, uw = 0, rhon = 0, un = 0;
  if (!COWAT(s, T, P, rhow, uw)) return Step::Fail;
  COWATO(s, T, P, rhon, un);
  Gas g;
  if (!gas_phase(s, c, T, P, PSAT, PSATO, PAIR, g)) return Step::Fail;
  const double xa = PAIR * c.HKA;
  double HC = 0;
  HCO(s, T, HC);
  if (!ok(s)) return Step::Fail;
  const double xo = PSATO / HC;
  double XAW = 0, XOW = 0;
  aqueous_fractions(c, xa, xo, XAW, XOW);
  const double XAN = napl_air_fraction(c, PAIR);
  double muw = 0, mun = 0, krw = 0, krg = 0, krn = 0, pcw = 0, pcn = 0;
  VISW(s, T, P, PSAT, muw);
  VISO(s, T, mun);
  RELP(s, SW, SG, krw, krg, krn, e.nmat);
  PCAP(s, T, SW, SG, rhow, pcw, pcn, e.nmat);
  const double rhoaq = aqueous_density(rhow, rhon, XAW, XOW);
  if (!ok(s)) return Step::Fail;

  const i64 BM = e.B + (M - 1) * c.NSPS;
  put_phase(s, c, BM, 1, SG, krg, g.mu, g.rho, g.h, 0.0, g.fw, g.fa, g.fo);
  put_phase(s, c, BM, 2, SW, krw, muw, rhoaq, uw + P / rhoaq, pcw, 1.0 - XOW - XAW, XAW, XOW);
  put_phase(s, c, BM, 3, SO, krn, mun, rhon, un + P / rhon, pcn, 0.0, XAN, 1.0 - XAN);
  put_tail(s, c, BM, M, T, PAIR);
  return Step::Done;
}

Step evaluate(State& s, const Ctx& c, Elem& e, Cond cond, i64 M) {
  switch (cond) {
    case Cond::Aqueous:
      return aqueous(s, c, e, M);
    case Cond::AqNapl:
      return aqueous_napl(s, c, e, M);
    case Cond::AqGas:
      return aqueous_gas(s, c, e, M);
    case Cond::Three:
      return three_phase(s, c, e, M);
  }
  return Step::Fail;
}

// A state block holds only finite values (PAIR is written for state 1 only).
bool finite_block(const State& s, const Ctx& c, const Elem& e, i64 M) {
  const i64 BM = e.B + (M - 1) * c.NSPS;
  const i64 last = M == 1 ? c.NSPS : c.NSPS - 1;
  for (i64 i = 1; i <= last; ++i) {
    if (!std::isfinite(s.PAR(BM + i))) return false;
  }
  return true;
}

// ------------------------------------------------------------ ways out

[[noreturn]] void stop_initialization(State& s) {
  static const Format kStop(
      "(' !!!!!!!!!!! ERRONEOUS DATA INITIALIZATION !!!!!!!!!!',11X,'STOP EXECUTION----------')");
  serial_only();
  explain_voc_limit(s);
  write(s.out(), kStop);
  throw Stop{kExitStop, ""};
}

void cannot_find(State& s, const Ctx& c, i64 n, const std::array<double, 5>& XX) {
  static const Format kLine(
      "(' +++++++++ CANNOT FIND PARAMETERS AT ELEMENT *',A5,'*          XX(M) =',4(1X,E12.6))");
  serial_only();
  write(s.out(), kLine, s.el.ELEM(n),
        std::span<const double>(XX.data() + 1, static_cast<std::size_t>(c.NKP1)));
}

// The element cannot be evaluated: on the first call of a run the run stops,
// later the caller returns with IFAIL set.
void failure_exit(State& s, const Ctx& c, i64 n, const std::array<double, 5>& XX) {
  serial_only();
  if (s.eos.sato_out) {  // the compound's vapour pressure failed here
    s.eos.voc_limit_element = n;
    s.eos.voc_limit_T = s.eos.sato_T;
    s.eos.voc_limit_iterc = s.ts.ITERC;
  }
  cannot_find(s, c, n, XX);
  if (s.ts.KC == 0) stop_initialization(s);
}

// ------------------------------------------------------------ first call

void print_description(State& s) {
  static const Format kHead(
      "(A1/' ',131('*')/' *',20X,'ORLA: EQUATION OF STATE FOR 3-PHASE MIXTURES OF WATER, AIR, AND "
      "A VOLATILE ORGANIC COMPOUND (VOC)',T132,'*'/' ',131('*'))");
  static const Format kCredits(
      "(/' ',131('*')/' *',T132,'*'/' *',10X,'MODULE FOR NON-ISOTHERMAL MULTIPHASE FLOW OF WATER, "
      "AIR AND ONE VOLATILE ORGANIC COMPOUND',T132,'*'/' *',10X,'IN THE GAS, AQUEOUS AND "
      "NON-AQUEOUS"
      " (NAPL) PHASES, UNDER LOCAL THERMODYNAMIC EQUILIBRIUM',T132,'*'/' *',10X,'PHASES APPEAR AND "
      "DISAPPEAR BY SWITCHING OF THE PRIMARY VARIABLES',T132,'*'/' *',T132,'*'/' ',131('*'))");
  static const Format kSelected(
      "(/'    OPTIONS SELECTED ARE: (NK,NEQ,NPH,NB) = (',3(I1,','),I2,')'/)");
  static const Format kExplain(
      "(27X,'NK  = ',I2,'   - NUMBER OF FLUID COMPONENTS'/27X,'NEQ = ',I2,'   - NUMBER OF "
      "EQUATIONS "
      "PER GRID BLOCK'/27X,'NPH = ',I2,'   - NUMBER OF PHASES THAT CAN BE PRESENT'/27X,'NB  = ',I2,"
      "'   - NUMBER OF SECONDARY PARAMETERS (OTHER THAN',' COMPONENT MASS FRACTIONS)')");
  static const Format kAvailable(
      "(/'   AVAILABLE OPTIONS ARE: (NK,NEQ,NPH,NB) = (3,4,3,6) - WATER, AIR, VOC, NON-ISOTHERMAL "
      "(DEFAULT)'/44X,'(3,3,3,6) - WATER, AIR, VOC, ISOTHERMAL'/44X,'(2,3,3,6) - WATER, AIR, "
      "NON-ISOTHERMAL'/44X,'(2,2,3,6) - WATER, AIR, ISOTHERMAL')");
  static const Format kVariables(
      "(/' PRIMARY VARIABLES:',T21,'  P - PRESSURE'/T23,'T - TEMPERATURE'/T18,'XMOLOG - MOLE "
      "FRACTION OF VOC IN GAS PHASE'/T18,'XMOLOW - MOLE FRACTION OF VOC IN AQUEOUS PHASE'/T19,'  "
      "XAW - MASS FRACTION OF AIR IN AQUEOUS PHASE'/T22,'SG - GAS PHASE SATURATION'/T22,'SW - "
      "AQUEOUS PHASE SATURATION')");
  static const Format kTable(
      "(/' ',131('*')/' *',3X,'COMPONENTS',T25,'*',3X,'PHASE CONDITIONS',11X,'PRIMARY VARIABLES',"
      "T132,'*'/' *',T25,'*',T132,'*'/' *',3X,'# 1  -  WATER',T25,'*',3X,'SINGLE-PHASE AQUEOUS    "
      "   P, XAW+50,   XMOLOW,  T',T132,'*'/' *',3X,'# 2  -  AIR',T25,'*',3X,'2-PHASE: AQ. + NAPL  "
      "      P,     SW,   XAW+50,  T',T132,'*'/' *',3X,'# 3  -  VOC',T25,'*',3X,'2-PHASE: AQ. + "
      "GAS         P,     SW,   XMOLOG,  T',T132,'*'/' *',3X,'# 4  -  HEAT',T25,'*',3X,'3-PHASE: "
      "AQ. + GAS +NAPL   P,     SW,    SG+10,  T',T132,'*'/' ',131('*'))");
  static const Format kNote(
      "(/' NOTE: WHEN NK=2 IS SPECIFIED, THE THIRD PRIMARY VARIABLE'/'       IS OMITTED; VARIABLES "
      "(X1, X2, X4) ARE USED.')");
  static const Format kMop(
      "(/' CHOICES BY WAY OF THE MOP-ARRAY ARE AS FOLLOWS.'//' MOP(19) =',I2,' *** ALLOWS "
      "CONVERSION OF PRIMARY VARIABLES DURING INITIALIZATION'/16X,'= 0 (DEFAULT): PRIMARY VARIABLES"
      " WILL BE USED EXACTLY AS INPUT BY THE USER.'/16X,'= 1: INPUT VARIABLES ARE (X1, X2, X4); "
      "THESE ARE CONVERTED TO (X1, X2, X3=0, X4) DURING INITIALIZATION.'/16X,'THE OPTION MOP(19) = "
      "1 IS USED TO INITIALIZE AN NK=3 RUN FROM NK=2 CONDITIONS (WATER AND GAS ONLY).')");
  static const Format kSeparator("(/' ',131('*'))");
  static const Format kReferences(
      "(A1/' ',131('*')/' *',T132,'*'/' *',10X,'PROPERTY CORRELATIONS USED',T132,'*'/' *',T132,"
      "'*'/' *',10X,'WATER AND STEAM: 1967 IFC FORMULATION FOR INDUSTRIAL USE (SATURATION LINE, "
      "SUB-REGIONS 1 AND 2)',T132,'*'/' *',10X,'VOC VAPOUR PRESSURE: FOUR-COEFFICIENT EQUATION IN "
      "REDUCED TEMPERATURE',T132,'*'/' *',10X,'NAPL DENSITY: MODIFIED RACKETT EQUATION; LIQUID "
      "HEAT "
      "CAPACITY: CORRESPONDING-STATES FORM',T132,'*'/' *',10X,'HEAT OF VAPORIZATION: NORMAL BOILING"
      " POINT VALUE WITH THE WATSON TEMPERATURE RELATION',T132,'*'/' *',10X,'GAS VISCOSITY: "
      "KINETIC THEORY FOR WATER VAPOUR AND AIR, WILKE MIXING RULE WITH THE VOC VAPOUR',T132,'*'/' "
      "*',10X,'SOLUBILITY OF AIR: HENRY CONSTANT 1.E10 PA; OF VOC: SOLUBILITY POLYNOMIAL AND VAPOUR"
      " PRESSURE',T132,'*'/' *',T132,'*'/' ',131('*'))");
  static const Format kVocHead("(/' PROPERTIES OF VOLATILE ORGANIC COMPOUND'/)");
  static const Format kRec1(
      "('        TCRIT       PCRIT       ZCRIT       OMEGA      DIPOLM'/1X,5E12.5)");
  static const Format kRec2(
      "('        TBOIL         VPA         VPB         VPC         VPD'/1X,5E12.5)");
  static const Format kRec3(
      "('          AMO         CPA         CPB         CPC         CPD'/1X,5E12.5)");
  static const Format kRec4(
      "('       RHOREF      TDENRF       DIFV0      TDIFRF       TEXPO'/1X,5E12.5)");
  static const Format kRec5(
      "('         VLOA        VLOB        VLOC        VLOD      VOLCRT'/1X,5E12.5)");
  static const Format kRec6("('         SOLA        SOLB        SOLC        SOLD'/1X,4E12.5)");
  static const Format kRec7("('          OCK         FOX        ALAM'/1X,3E12.5)");
  static const Format kEnd("(' ',131('*'))");

  LineSink& o = s.out();
  const Chemp& v = s.chemp;
  write(o, kHead, kFormFeed);
  write(o, kCredits);
  write(o, kSelected, s.sz.NK, s.sz.NEQ, s.sz.NPH, s.sz.NB);
  write(o, kExplain, s.sz.NK, s.sz.NEQ, s.sz.NPH, s.sz.NB);
  write(o, kAvailable);
  write(o, kVariables);
  write(o, kTable);
  write(o, kNote);
  write(o, kMop, s.rp.MOP[19]);
  write(o, kSeparator);
  write(o, kReferences, kFormFeed);
  write(o, kVocHead);
  write(o, kRec1, v.TCRIT, v.PCRIT, v.ZCRIT, v.OMEGA, v.DIPOLM);
  write(o, kRec2, v.TBOIL, v.VPA, v.VPB, v.VPC, v.VPD);
  write(o, kRec3, v.AMO, v.CPA, v.CPB, v.CPC, v.CPD);
  write(o, kRec4, v.RHOREF, v.TDENRF, v.DIFV0, v.TDIFRF, v.TEXPO);
  write(o, kRec5, v.VLOA, v.VLOB, v.VLOC, v.VLOD, v.VOLCRT);
  write(o, kRec6, v.SOLA, v.SOLB, v.SOLC, v.SOLD);
  write(o, kRec7, v.OCK, v.FOX, v.ALAM);
  write(o, kEnd);
}

// Refuses option sets and data this module cannot evaluate.
void check_options(State& s) {
  static const Format kOptions(
      "(/' +++ OPTIONS (NK,NEQ,NPH,NB) = (',I2,',',I2,',',I2,',',I2,') ARE NOT AVAILABLE IN THIS "
      "EQUATION-OF-STATE MODULE; CHOOSE (3,4,3,6), (3,3,3,6), (2,3,3,6) OR (2,2,3,6) IN BLOCK "
      "*MULTI*'/' !!!!!!!!!! STOP EXECUTION !!!!!!!!!!')");
  static const Format kNoChemp(
      "(/' +++ NK = 3: THE VOLATILE ORGANIC COMPOUND NEEDS ITS PROPERTIES, BUT THE INPUT DECK HAS "
      "NO "
      "BLOCK *CHEMP*'/' !!!!!!!!!! STOP EXECUTION !!!!!!!!!!')");
  const Sizes& z = s.sz;
  const bool valid =
      z.NPH == 3 && z.NB == 6 &&
      ((z.NK == 3 && (z.NEQ == 4 || z.NEQ == 3)) || (z.NK == 2 && (z.NEQ == 3 || z.NEQ == 2)));
  if (!valid) {
    write(s.out(), kOptions, z.NK, z.NEQ, z.NPH, z.NB);
    throw Stop{kExitInput, ""};
  }
  if (z.NK == 3 && !s.chemp.given) {
    write(s.out(), kNoChemp);
    throw Stop{kExitInput, ""};
  }
}

// Sizes PAR for the elements loaded; the new values are zero, set by all the
// threads of the run, so that no one thread touches all the new pages first.
void ensure_par(State& s) {
  const i64 have = s.PAR.size(), per = s.sz.NEQP1 * s.sz.NSPS, need = s.sz.NEL * per;
  if (have >= need) return;
  s.PAR.resize_unset(static_cast<std::size_t>(need));
  double* par = s.PAR.data();
  const int nt = team_size(s.ex.nthreads, s.sz.NEL);
#pragma omp parallel for num_threads(nt) schedule(static) if (nt > 1)
  for (i64 n = 0; n < s.sz.NEL; ++n) {
    const i64 a = std::max(have, n * per), b = (n + 1) * per;
    if (a < b) std::fill(par + a, par + b, 0.0);
  }
}

// Initial phase condition of element n from its primary variables, recorded
// as its state-1 saturations.
void initial_condition(State& s, const Ctx& c, i64 n) {
  static const Format kLowPressure(
      "(' THREE-PHASE CONDITIONS SPECIFIED AT ELEMENT *',A5,'* ARE ERRONEOUS'/' AT T = ',E12.6,' "
      "DEG.C,   SATURATION',' PRESSURE PSATT = ',E20.13,' PA EXCEEDS TOTAL PRESSURE P = ',E20.13,"
      "' PA'/' ACTION TAKEN: SET P = PSAT   ---   EXECUTION CONTINUES'/)");
  const i64 L = (n - 1) * c.NKP1;
  const i64 B = (n - 1) * c.NEQP1 * c.NSPS;
  if (s.rp.MOP[19] == 1 && c.NK == 3) {
    // Conditions given as (P, X2, T) of a water-air run: X3 = 0.
    s.X(L + c.NKP1) = s.X(L + c.NK);
    s.X(L + c.NK) = 0.0;
  }
  s.el.PREF(n) = s.X(L + 1);
  s.el.TREF(n) = s.X(L + c.NKP1);
  for (i64 k = 1; k <= c.NKP1; ++k) s.em.XX[static_cast<std::size_t>(k)] = s.X(L + k);
  for (i64 k = 1; k <= c.NKP1; ++k) {
    if (!std::isfinite(s.X(L + k))) {
      s.fl.IFAIL = 5;
      failure_exit(s, c, n, s.em.XX);
    }
  }

  const double X2 = s.X(L + 2);
  const double X3 = s.X(L + 3);  // the temperature when NK = 2
  double sg = 0, sw = 0, so = 0;
  if (X2 > 10) {
    sw = 1;
  } else if (X2 < 1.5 && (c.NK == 2 || X3 < 1.5)) {
    sg = 1 - X2;
    sw = X2;
  } else if (c.NK == 3 && X3 > 20) {
    sw = X2;
    so = 1 - X2;
  } else if (c.NK == 2) {
    failure_exit(s, c, n, s.em.XX);
  } else {
    sg = X3 - 10;
    sw = X2;
    so = 1 - (X3 - 10) - X2;
    const double T = s.X(L + c.NKP1);
    double PSATO = 0, PSAT = 0;
    SATO(s, T, PSATO);
    if (!ok(s)) failure_exit(s, c, n, s.em.XX);
    if (!SATW(s, T, X2, PSAT)) failure_exit(s, c, n, s.em.XX);
    const double psum = PSATO + PSAT;
    if (s.X(L + 1) < psum * 0.999999999999) {
      write(s.out(), kLowPressure, s.el.ELEM(n), T, psum, s.X(L + 1));
      s.X(L + 1) = psum;
      s.el.PREF(n) = psum;
    }
  }
  s.PAR(B + 1) = sg;
  s.PAR(B + c.NBNK + 1) = sw;
  s.PAR(B + 2 * c.NBNK + 1) = so;
}

void first_call(State& s) {
  check_options(s);
  // Constants of the module, read also by the property units.
  s.eos.RGAS = 8314.56;
  s.eos.AMW = 18.016;
  s.eos.AMA = 28.96;
  s.eos.CVAIR = 733.0;
  s.eos.HCAIR = 1.0e10;
  // Domain defaults: organic-carbon fraction from CHEMP, curves from RPCAP.
  for (i64 m = 1; m <= std::min<i64>(s.sz.NM, kMaxDomains); ++m) {
    const auto d = static_cast<std::size_t>(m);
    if (s.dom.XKD6[d] == 0) s.dom.XKD6[d] = s.chemp.FOX;
    if (s.dom.RP[d].type == 0) {
      s.dom.RP[d].type = s.rp.IRP.type;
      s.dom.CP[d].type = s.rp.ICP.type;
      for (std::size_t i = 0; i < 7; ++i) {
        s.dom.RP[d].p[i] = s.rp.IRP.p[i];
        s.dom.CP[d].p[i] = s.rp.ICP.p[i];
      }
    }
  }
  print_description(s);
  ensure_par(s);
  const Ctx c = context(s);
  for (i64 n = 1; n <= s.sz.NEL; ++n) initial_condition(s, c, n);
  s.em.initialised = true;
}

// Diagnostic dump of the secondary parameters of all elements.
void dump(State& s, const Ctx& c) {
  static const Format kHead("(/' SECONDARY PARAMETERS')");
  static const Format kElem("(/' ELEMENT ',A5/1(10(1X,E12.6)))");
  static const Format kState("(/1(10(1X,E12.6)))");
  const auto ns = static_cast<std::size_t>(c.NSPS);
  write(s.out(), kHead);
  for (i64 n = 1; n <= s.sz.NEL; ++n) {
    const i64 L = (n - 1) * c.NKP1;
    const i64 B = (n - 1) * c.NEQP1 * c.NSPS;
    write(s.out(), kElem, s.el.ELEM(n), std::span<const double>(&s.PAR(B + 1), ns));
    for (i64 M = 2; M <= c.NEQP1; ++M) {
      const i64 BM = B + (M - 1) * c.NSPS;
      if (c.mop5 == 9) {
        std::array<double, 64> q{};
        const double d = s.DELX(L + M - 1);
        for (i64 i = 1; i <= c.NSPS; ++i) {
          q[static_cast<std::size_t>(i - 1)] = (s.PAR(BM + i) - s.PAR(B + i)) / d;
        }
        write(s.out(), kState, std::span<const double>(q.data(), ns));
      } else {
        write(s.out(), kState, std::span<const double>(&s.PAR(BM + 1), ns));
      }
    }
  }
}

// Evaluates element n for all its states with XX as the working copy of its
// primary variables. Returns false after a failure exit.
bool element(State& s, const Ctx& c, i64 n, std::array<double, 5>& XX) {
  static const Format kVars("(' AT ELEMENT *',A5,'* --- ',1(4(2X,E20.14)))");
  static const Format kExcess(
      "(' >>>>EXCESSIVE VOC MOLAR FRACTION INCREASE :','  XX(3)=',E12.6,' ===(9)= NAPL APPEARS AT "
      "ELEMENT *',A5,'*')");
  static const Format kExcessAq(
      "(' >>>>EXCESSIVE VOC MOLAR FRACTION INCREASE :','  XX(3)=',E12.6,' ===(7)= NAPL APPEARS AT "
      "ELEMENT *',A5,'*')");
  Elem e;
  e.n = n;
  if (!in_parallel()) s.eos.sato_out = false;  // elements side by side cannot have set it
  e.L = (n - 1) * c.NKP1;
  e.B = (n - 1) * c.NEQP1 * c.NSPS;
  e.nmat = s.el.IMAT(n);
  e.xx = &XX;

  bool finite = true;
  for (i64 k = 1; k <= c.NKP1; ++k) {
    const double x = s.X(e.L + k) + (s.ts.ITER != 0 ? s.DX(e.L + k) : 0.0);
    XX[static_cast<std::size_t>(k)] = x;
    finite = finite && std::isfinite(x);
  }
  if (!finite || std::abs(XX[1]) > kPmax) {
    serial_only();
    s.fl.IFAIL = 5;
  }
  if (c.mop5 >= 7)
    write(s.out(), kVars, s.el.ELEM(n),
          std::span<const double>(XX.data() + 1, static_cast<std::size_t>(c.NKP1)));
  if (s.fl.IFAIL == 0 && (e.nmat < 1 || e.nmat > kMaxDomains)) {
    serial_only();
    s.fl.IFAIL = 2;
  }
  if (s.fl.IFAIL != 0) {
    failure_exit(s, c, n, XX);
    return false;
  }

  const i64 ig = e.B + 1;               // state-1 gas saturation
  const i64 iw = e.B + c.NBNK + 1;      // state-1 aqueous saturation
  const i64 io = e.B + 2 * c.NBNK + 1;  // state-1 NAPL saturation
  if (s.ts.IREDO == 0 && s.ts.KC > 0 && c.NK == 3) {
    const double SG0 = s.PAR(ig), SO0 = s.PAR(io);
    if (SO0 <= 0 && SG0 > 0 && XX[3] > 1) {
      // Gas-phase VOC mole fraction beyond 1: the NAPL appears at once.
      if (c.mop5 >= 3) write(s.out(), kExcess, XX[3], s.el.ELEM(n));
      set_xx(s, e, 3, SG0 + 10.0 - kEps);
      s.PAR(io) = kEps;
      s.PAR(ig) = XX[3] - 10.0;
    } else if (SO0 <= 0 && SG0 <= 0 && XX[3] >= 1) {
      // Aqueous VOC mole fraction reaching 1: the NAPL appears at once.
      if (c.mop5 >= 3) write(s.out(), kExcessAq, XX[3], s.el.ELEM(n));
      set_xx(s, e, 2, 1.0 - kEps);
      s.PAR(io) = kEps;
      s.PAR(iw) = 1.0 - kEps;
    }
  }

  Cond cond;
  if (s.ts.IREDO == 0) {
    if (s.PAR(iw) >= 1) {
      cond = Cond::Aqueous;
    } else if (s.PAR(ig) <= 0) {
      cond = Cond::AqNapl;
    } else if (s.PAR(io) <= 0) {
      cond = Cond::AqGas;
    } else {
      cond = Cond::Three;
    }
  } else if (c.NK == 2) {
    cond = XX[2] <= 10 ? Cond::AqGas : Cond::Aqueous;
  } else if (XX[2] < 1.5 && XX[3] < 1.5) {
    cond = Cond::AqGas;
  } else if (XX[2] > 5) {
    cond = Cond::Aqueous;
  } else if (XX[3] >= 15) {
    cond = Cond::AqNapl;
  } else {
    cond = Cond::Three;
  }

  for (int switches = 0;;) {
    Step st = Step::Done;
    for (i64 M = 1; M <= c.NEQP1; ++M) {
      st = evaluate(s, c, e, cond, M);
      if (st == Step::Done && !finite_block(s, c, e, M)) {
        serial_only();
        s.fl.IFAIL = 2;
        st = Step::Fail;
      }
      if (st != Step::Done) break;
    }
    if (st == Step::Done) return true;
    if (st == Step::Fail) {
      failure_exit(s, c, n, XX);
      return false;
    }
    // A phase change at state 1: on the first call of a run the initial
    // conditions contradict themselves; later the element restarts in its
    // new condition.
    if (s.ts.KC == 0) {
      if (e.napl_first) cannot_find(s, c, n, XX);
      stop_initialization(s);
    }
    if (++switches > kMaxSwitches) {
      serial_only();
      s.fl.IFAIL = 2;
      failure_exit(s, c, n, XX);
      return false;
    }
    cond = e.next;
    e.napl_first = false;
  }
}

// Elements 1..nlast on nt threads, with the outcome of one thread. Elements
// go in windows; each is evaluated side by side with the others of its window
// (an element reads and writes only its own primary variables, increments and
// secondary parameters). The thread that takes an element first copies what
// the element may change to the element's slot of the window, so that the
// copying is shared out and the element's data stay in that thread's cache.
// An element that has to print, fail, stop or call a unit for the first time
// is abandoned; from the first such element on, the window is put back as it
// was, that element is evaluated on one thread as the one-thread loop would,
// and the next window starts after it. False after a failure exit.
bool elements_side_by_side(State& s, const Ctx& c, i64 nlast, int nt) {
  EosModuleState& em = s.em;
  const i64 npar = c.NEQP1 * c.NSPS, nx = c.NKP1, rec = npar + 2 * nx;
  const i64 width = std::min(nlast, kWindowPerThread * nt);
  em.lanes.resize(static_cast<std::size_t>(nt));
  em.abandoned.resize(static_cast<std::size_t>(width));
  em.saved.resize(static_cast<std::size_t>(width * rec));
  for (i64 w = 1; w <= nlast;) {
    const i64 we = std::min(nlast, w + width - 1);
#pragma omp parallel for num_threads(nt) schedule(dynamic, 16)
    for (i64 n = w; n <= we; ++n) {
      double* keep = em.saved.data() + (n - w) * rec;
      keep = std::copy_n(&s.PAR((n - 1) * npar + 1), npar, keep);
      keep = std::copy_n(&s.DX((n - 1) * nx + 1), nx, keep);
      std::copy_n(&s.DELX((n - 1) * nx + 1), nx, keep);
      auto& XX = em.lanes[static_cast<std::size_t>(thread_index())].XX;
      char out = 1;
      try {
        out = element(s, c, n, XX) ? 0 : 1;
        if (n == nlast && out == 0) em.XX = XX;
      } catch (...) {
        out = 1;
      }
      em.abandoned[static_cast<std::size_t>(n - w)] = out;
    }
    i64 nf = we + 1;
    for (i64 n = w; n <= we; ++n)
      if (em.abandoned[static_cast<std::size_t>(n - w)] != 0) {
        nf = n;
        break;
      }
    if (nf > we) {
      w = we + 1;
      continue;
    }
    for (i64 n = nf; n <= we; ++n) {
      const double* keep = em.saved.data() + (n - w) * rec;
      std::copy_n(keep, npar, &s.PAR((n - 1) * npar + 1));
      std::copy_n(keep + npar, nx, &s.DX((n - 1) * nx + 1));
      std::copy_n(keep + npar + nx, nx, &s.DELX((n - 1) * nx + 1));
    }
    if (!element(s, c, nf, em.XX)) return false;
    w = nf + 1;
  }
  return true;
}

}  // namespace

void EOS(State& s) {
  static const Format kEntry(
      "(/' %%%%%%%%%% E O S %%%%%%%%%% E O S %%%%%%%%%%','  [KCYC,ITER] = [',I4,',',I3,']'/)");
  static const Format kPrimary("(/' PRIMARY VARIABLES'/)");
  enter_unit(s.em.icall, s.vers(),
             UnitInfo{"EOS", "1.22 !", "6 October   1994",
                      "*ORLA* THERMOPHYSICAL PROPERTIES MODULE FOR WATER/AIR/VOC"});
  if (s.rp.MOP[5] >= 7) write(s.out(), kEntry, s.ts.KCYC, s.ts.ITER);
  if (s.ts.KC == 0 && !s.em.initialised) first_call(s);
  ensure_par(s);
  const Ctx c = context(s);
  if (c.mop5 >= 7) write(s.out(), kPrimary);

  const i64 nlast = s.ts.KC == 0 ? s.sz.NEL : s.sz.NELA;
  const int nt = team_size(s.ex.nthreads, nlast);
  if (nt > 1 && c.mop5 < 3) {
    if (!elements_side_by_side(s, c, nlast, nt)) return;
  } else {
    for (i64 n = 1; n <= nlast; ++n) {
      if (!element(s, c, n, s.em.XX)) return;
    }
  }
  if (c.mop5 >= 8) dump(s, c);
}

}  // namespace vk
