// Water and steam after the 1967 IFC Formulation for Industrial Use: the
// saturation line (K-function), sub-region 1 (compressed liquid) and
// sub-region 2 (superheated vapour), each as the published dimensionless
// equations in the reduced temperature theta = T/647.3 K and the reduced
// pressure beta = p/22.12 MPa; the dimensionless specific volume chi and
// enthalpy eps are scaled by vc = 0.00317 m3/kg and pc*vc = 70120.4 J/kg.
#include "eos/water.hpp"

#include <cmath>

#include "common/registry.hpp"
#include "common/threads.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

// Reducing constants.
constexpr double kTc = 647.3;    // K
constexpr double kPc = 2.212e7;  // Pa
constexpr double kVc = 0.00317;  // m3/kg
constexpr double kHc = 70120.4;  // pc*vc, J/kg
constexpr double kT0 = 273.15;   // K at 0 deg C

// Saturation line: ln(ps/pc) = (1/theta) * sum k_v (1-theta)^v / (1 + k6 (1-theta)
// + k7 (1-theta)^2) - (1-theta)/(k8 (1-theta)^2 + k9).
constexpr double k1 = -7.691234564, k2 = -26.08023696, k3 = -168.1706546, k4 = 64.23285504,
                 k5 = -118.9646225, k6 = 4.167117320, k7 = 20.97506760, k8 = 1.0e9, k9 = 6.0;

// Sub-region 1. A2 enters only the entropy and is not needed here.
constexpr double A0 = 6.824687741e3, A1 = -5.422063673e2, A3 = 3.941286787e4, A4 = -6.733277739e4,
                 A5 = 9.902381028e4, A6 = -1.093911774e5, A7 = 8.590841667e4, A8 = -4.511168742e4,
                 A9 = 1.418138926e4, A10 = -2.017271113e3, A11 = 7.982692717e0,
                 A12 = -2.616571843e-2, A13 = 1.522411790e-3, A14 = 2.284279054e-2,
                 A15 = 2.421647003e2, A16 = 1.269716088e-10, A17 = 2.074838328e-7,
                 A18 = 2.174020350e-8, A19 = 1.105710498e-9, A20 = 1.293441934e1,
                 A21 = 1.308119072e-5, A22 = 6.047626338e-14;
constexpr double a1 = 8.438375405e-1, a2 = 5.362162162e-4, a3 = 1.720000000e0, a4 = 7.342278489e-2,
                 a5 = 4.975858870e-2, a6 = 6.537154300e-1, a7 = 1.150000000e-6, a8 = 1.510800000e-5,
                 a9 = 1.418800000e-1, a10 = 7.002753165e0, a11 = 2.995284926e-4,
                 a12 = 2.040000000e-1;

// Sub-region 2: ideal-gas part (B02 enters only the entropy), the residual
// series B(mu,lambda) X^z(mu,lambda) with X = exp(b (1 - theta)), the three
// terms with denominators beta^(2-mu) + sum b(mu,lambda) X^x(mu,lambda), and
// the B9 series scaled by the boundary (L-function) pressure beta_L(theta).
constexpr double I1 = 4.260321148;
constexpr double B0 = 1.683599274e1, B01 = 2.856067796e1, B03 = 4.330662834e-1,
                 B04 = -6.547711697e-1, B05 = 8.565182058e-2;
constexpr double kb = 7.633333333e-1;
constexpr double L0 = 1.574373327e1, L1 = -3.417061978e1, L2 = 1.931380707e1;

struct Term {
  double B;
  int z;
};
// mu = 1..5: beta^mu * sum_lambda B X^z.
constexpr Term kB1[] = {{6.670375918e-2, 13}, {1.388983801e0, 3}};
constexpr Term kB2[] = {{8.390104328e-2, 18}, {2.614670893e-2, 2}, {-3.373439453e-2, 1}};
constexpr Term kB3[] = {{4.520918904e-1, 18}, {1.069036614e-1, 10}};
constexpr Term kB4[] = {{-5.975336707e-1, 25}, {-8.847535804e-2, 14}};
constexpr Term kB5[] = {{5.958051609e-1, 32}, {-5.159303373e-1, 28}, {2.075021122e-1, 24}};
// mu = 6..8: numerators B X^z and denominator terms b X^x.
constexpr Term kB6[] = {{1.190610271e-1, 12}, {-9.867174132e-2, 11}};
constexpr Term kB7[] = {{1.683998803e-1, 24}, {-5.809438001e-2, 18}};
constexpr Term kB8[] = {{6.552390126e-3, 24}, {5.710218649e-4, 14}};
constexpr Term kb6[] = {{4.006073948e-1, 14}};
constexpr Term kb7[] = {{8.636081627e-2, 19}};
constexpr Term kb8[] = {{-8.532322921e-1, 54}, {3.460208861e-1, 27}};
constexpr double kB9[] = {1.936587558e2, -1.388522425e3, 4.126607219e3, -6.508211677e3,
                          5.745984054e3, -2.693088365e3, 5.235718623e2};
constexpr int kMaxPowX = 54;  // highest power of X in the sub-region 2 equations

// ln(ps/pc) on the saturation line.
double ln_sat_ratio(double T) {
  const double th = (T + kT0) / kTc;
  const double x = 1.0 - th;
  const double num = x * (k1 + x * (k2 + x * (k3 + x * (k4 + x * k5))));
  return num / (th * (1.0 + x * (k6 + x * k7))) - x / (k8 * x * x + k9);
}

bool sat_in_range(double T) { return T >= 1.0 && T <= 500.0; }  // false for NaN

// Sums over one group of sub-region 2 terms given the powers of X.
struct Sums {
  double s = 0;   // sum B X^z
  double se = 0;  // sum B (1 + z b theta) X^z
  double sx = 0;  // sum z B X^z
};
template <std::size_t N>
Sums group(const Term (&t)[N], const double* xp, double bth) {
  Sums r;
  for (const Term& k : t) {
    const double v = k.B * xp[k.z];
    r.s += v;
    r.se += v * (1.0 + k.z * bth);
    r.sx += k.z * v;
  }
  return r;
}

}  // namespace

bool SAT(State& s, double T, double& PS) {
  enter_unit(s.eos.icall_sat, s.vers(),
             UnitInfo{"SAT", "1.0 S", "17 SEPTEMBER 1990",
                      "STEAM TABLE EQUATION: SATURATION PRESSURE AS FUNCTION OF TEMPERATURE"});
  if (!sat_in_range(T)) {
    static const Format kRange("(A1,'TEMPERATURE = ',E12.6,'  OUT OF RANGE IN SAT ')");
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kRange, " ", T);
    return false;
  }
  PS = kPc * std::exp(ln_sat_ratio(T));
  return true;
}

bool SATW(State& s, double T, double SW, double& PS) {
  enter_unit(s.eos.icall_satw, s.vers(),
             UnitInfo{"SATW", "1.1  V", "1 APRIL     1993",
                      "SATURATION PRESSURE AS FUNCTION OF TEMPERATURE; PREVENT LIQUID PHASE "
                      "DISSAPPEARANCE"});
  if (!sat_in_range(T)) {
    static const Format kRange("(' TEMPERATURE = ',E12.5,'  OUT OF RANGE IN SATW')");
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  double ps = kPc * std::exp(ln_sat_ratio(T));
  if (SW < 0.02) {
    // Vapour-pressure lowering: F(0.02) = 1, F(0.01) = 0.1, bounded to [1e-7, 1].
    double f = -6.6004e-5 + SW * (1.6636 + SW * (-748.4 + SW * 158270.0));
    if (f > 1.0) f = 1.0;
    if (f < 1.0e-7) f = 1.0e-7;
    ps *= f;
  }
  PS = ps;
  return true;
}

bool TSAT(State& s, double P, double TX, double& TS) {
  enter_unit(s.eos.icall_tsat, s.vers(),
             UnitInfo{"TSAT", "1.0", "14 MARCH     1991",
                      "SATURATION TEMPERATURE AS FUNCTION OF PRESSURE"});
  double ts = TX;
  if (TX == 0.0) {
    // Clausius-Clapeyron-type estimate, not below 5 deg C; none exists for P <= 0.
    ts = 5.0;
    if (P > 0.0) {
      const double est = 4606.0 / (24.02 - std::log(P)) - 273.15;
      if (est > 5.0) ts = est;
    }
  }
  const double dt = 1.0e-8 * ts;
  // Newton iteration with a fixed difference increment; it converges in a few
  // steps wherever a solution exists and leaves the range of SAT otherwise.
  // The cap guards against an iteration that would do neither.
  constexpr int kMaxIter = 100;
  for (int it = 0; it < kMaxIter; ++it) {
    TS = ts;
    double ps = 0.0;
    if (!SAT(s, ts, ps)) return false;
    if (std::abs((P - ps) / P) <= 1.0e-10) return true;
    double ps1 = 0.0;
    if (!SAT(s, ts + dt, ps1)) return false;
    ts += (P - ps) * dt / (ps1 - ps);
  }
  TS = ts;
  static const Format kNoConv("(' PRESSURE = ',E12.6,'  NO CONVERGENCE IN TSAT')");
  serial_only();
  s.fl.IFAIL = 2;
  write(s.out(), kNoConv, P);
  return false;
}

bool COWAT(State& s, double T, double P, double& D, double& U) {
  enter_unit(s.eos.icall_cowat, s.vers(),
             UnitInfo{"COWAT", "1.0 S", "17 SEPTEMBER 1990",
                      "LIQUID WATER DENSITY AND INT. ENERGY VERSUS TEMPERATURE AND PRESSURE"});
  static const Format kRange("(' TEMPERATURE = ',E12.6,'  OUT OF RANGE IN COWAT')");
  const double th = (T + kT0) / kTc;
  const double be = P / kPc;
  const double th2 = th * th;
  const double th6 = th2 * th2 * th2;
  const double Y = 1.0 - a1 * th2 - a2 / th6;
  const double Yp = -2.0 * a1 * th + 6.0 * a2 / (th6 * th);  // dY/dtheta
  const double rad = a3 * Y * Y - 2.0 * a4 * th + 2.0 * a5 * be;
  const double Z = Y + std::sqrt(rad > 0.0 ? rad : 0.0);
  // Outside the formulation: negative radicand, or a state where Z^(-5/17)
  // has no real value.
  if (!(rad >= 0.0) || !(Z > 0.0)) {
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  const double zf = std::pow(Z, -5.0 / 17.0);
  const double th10 = th6 * th2 * th2, th11 = th10 * th, th18 = th11 * th6 * th;
  const double th19 = th18 * th, th20 = th19 * th;
  const double d6 = a6 - th;
  const double d6_3 = d6 * d6 * d6, d6_9 = d6_3 * d6_3 * d6_3, d6_10 = d6_9 * d6;
  const double q7 = 1.0 / (a7 + th19);
  const double q8 = 1.0 / (a8 + th11);
  const double r10 = 1.0 / (a10 + be);
  const double r10_3 = r10 * r10 * r10, r10_4 = r10_3 * r10;
  const double be2 = be * be, be3 = be2 * be, be4 = be3 * be;

  // Dimensionless specific volume.
  const double chi = A11 * a5 * zf + A12 + A13 * th + A14 * th2 + A15 * d6_10 + A16 * q7 -
                     (A17 + 2.0 * A18 * be + 3.0 * A19 * be2) * q8 -
                     A20 * th18 * (a9 + th2) * (-3.0 * r10_4 + a11) + 3.0 * A21 * (a12 - th) * be2 +
                     4.0 * A22 * be3 / th20;
  // Dimensionless enthalpy: A0 theta - sum_{v=1..10} (v-2) A_v theta^(v-1) + ...
  const double poly =
      A1 + A0 * th -
      th2 * (A3 + th * (2.0 * A4 +
                        th * (3.0 * A5 +
                              th * (4.0 * A6 +
                                    th * (5.0 * A7 +
                                          th * (6.0 * A8 + th * (7.0 * A9 + th * 8.0 * A10)))))));
  const double eps = poly +
                     A11 *
                         (Z * (17.0 * (Z / 29.0 - Y / 12.0) + 5.0 * th * Yp / 12.0) + a4 * th -
                          (a3 - 1.0) * th * Y * Yp) *
                         zf +
                     (A12 - A14 * th2) * be + A15 * (9.0 * th + a6) * d6_9 * be +
                     A16 * (20.0 * th19 + a7) * q7 * q7 * be -
                     (12.0 * th11 + a8) * q8 * q8 * (A17 * be + A18 * be2 + A19 * be3) +
                     A20 * th18 * (17.0 * a9 + 19.0 * th2) * (r10_3 + a11 * be) + A21 * a12 * be3 +
                     21.0 * A22 * be4 / th20;

  const double v = kVc * chi;
  const double h = kHc * eps;
  const double u = h - P * v;
  if (!(v > 0.0) || !std::isfinite(v) || !std::isfinite(u)) {
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  D = 1.0 / v;
  U = u;
  return true;
}

bool SUPST(State& s, double T, double P, double& D, double& U) {
  enter_unit(s.eos.icall_supst, s.vers(),
             UnitInfo{"SUPST", "1.0 S", "1 FEBRUARY  1991",
                      "VAPOR DENSITY AND INTERNAL ENERGY AS FUNCTION OF TEMPERATURE AND PRESSURE"});
  const double th = (T + kT0) / kTc;
  const double be = P / kPc;
  const double bth = kb * th;
  double xp[kMaxPowX + 1];  // powers of X = exp(b (1 - theta))
  xp[0] = 1.0;
  xp[1] = std::exp(kb * (1.0 - th));
  for (int k = 2; k <= kMaxPowX; ++k) xp[k] = xp[k - 1] * xp[1];

  // Ideal gas: chi = I1 theta/beta; eps = B0 theta - sum_{v=1..5} (v-2) B0v theta^(v-1).
  const double th2 = th * th;
  double chi = I1 * th / be;
  double eps = B0 * th + B01 - th2 * (B03 + th * (2.0 * B04 + th * 3.0 * B05));

  // Residual series mu = 1..5.
  const Sums g1 = group(kB1, xp, bth), g2 = group(kB2, xp, bth), g3 = group(kB3, xp, bth),
             g4 = group(kB4, xp, bth), g5 = group(kB5, xp, bth);
  chi -= g1.s + be * (2.0 * g2.s + be * (3.0 * g3.s + be * (4.0 * g4.s + be * 5.0 * g5.s)));
  eps -= be * (g1.se + be * (g2.se + be * (g3.se + be * (g4.se + be * g5.se))));

  // Terms mu = 6..8 with denominators beta^(2-mu) + S, written with
  // q = beta^(mu-2) so that they stay finite at low pressure:
  // 1/(beta^(2-mu) + S) = q/(1 + S q), and the volume term
  // (mu-2) beta^(1-mu) N/(beta^(2-mu) + S)^2 = (mu-2) N beta^(mu-3)/(1 + S q)^2.
  const auto denominator_term = [&](const Sums& n, const Sums& d, int mu) {
    double qm = 1.0;  // beta^(mu-3)
    for (int k = 0; k < mu - 3; ++k) qm *= be;
    const double q = qm * be;
    const double den = 1.0 + d.s * q;
    const double w = q / den;
    chi -= (mu - 2) * n.s * qm / (den * den);
    eps -= w * (n.se - n.s * bth * d.sx * w);
  };
  denominator_term(group(kB6, xp, bth), group(kb6, xp, bth), 6);
  denominator_term(group(kB7, xp, bth), group(kb7, xp, bth), 7);
  denominator_term(group(kB8, xp, bth), group(kb8, xp, bth), 8);

  // B9 series with the boundary pressure beta_L = L0 + L1 theta + L2 theta^2.
  const double bl = L0 + th * (L1 + th * L2);
  const double blp = L1 + 2.0 * th * L2;
  const double r = be / bl;
  const double r2 = r * r, r4 = r2 * r2, r10 = r4 * r4 * r2;
  double s9 = 0.0, s9e = 0.0;
  for (int v = 0; v <= 6; ++v) {
    const double t = kB9[v] * xp[v];
    s9 += t;
    s9e += t * (1.0 + th * (10.0 * blp / bl + v * kb));
  }
  chi += 11.0 * r10 * s9;
  eps += be * r10 * s9e;

  const double v = kVc * chi;
  const double h = kHc * eps;
  const double u = h - P * v;
  if (!(v > 0.0) || !std::isfinite(v) || !std::isfinite(u)) {
    // No vapour state exists here (P <= 0, or a temperature far outside the formulation).
    static const Format kRange(
        "(' TEMPERATURE = ',E12.6,'  PRESSURE = ',E12.6,'  OUT OF RANGE IN SUPST')");
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T, P);
    return false;
  }
  D = 1.0 / v;
  U = u;
  return true;
}

bool VISW(State& s, double T, double P, double PS, double& VW) {
  enter_unit(s.eos.icall_visw, s.vers(),
             UnitInfo{"VISW", "1.0", "22 JANUARY   1990",
                      "VISCOSITY OF LIQUID WATER AS FUNCTION OF TEMPERATURE AND PRESSURE"});
  const double vw = 1.0e-7 * 241.4 * std::pow(10.0, 247.8 / (T + 133.15)) *
                    (1.0 + 1.0467e-11 * (T - 31.85) * (P - PS));
  if (!(vw > 0.0) || !std::isfinite(vw)) {
    static const Format kRange("(' TEMPERATURE = ',E12.6,'  OUT OF RANGE IN VISW')");
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  VW = vw;
  return true;
}

bool VISS(State& s, double T, double /*P*/, double D, double& V) {
  enter_unit(s.eos.icall_viss, s.vers(),
             UnitInfo{"VISS", "1.0", "22 JANUARY   1990",
                      "VISCOSITY OF VAPOR AS FUNCTION OF TEMPERATURE AND PRESSURE"});
  const double v1 = 0.407 * T + 80.4;
  double v = 0.0;
  if (T <= 350.0)
    v = 1.0e-7 * (v1 - D * (1858.0 - 5.9 * T) * 1.0e-3);
  else
    v = 1.0e-7 * (v1 + D * (0.353 + D * (676.5e-6 + D * 102.1e-9)));
  if (!std::isfinite(v)) {
    static const Format kRange("(' TEMPERATURE = ',E12.6,'  OUT OF RANGE IN VISS')");
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  V = v;
  return true;
}

bool SIGMA(State& s, double T, double& ST) {
  enter_unit(s.eos.icall_sigma, s.vers(),
             UnitInfo{"SIGMA", "1.0", "19 OCTOBER   1990",
                      "SURFACE TENSION OF WATER AS FUNCTION OF TEMPERATURE"});
  if (std::isnan(T)) {
    static const Format kRange("(' TEMPERATURE = ',E12.6,'  OUT OF RANGE IN SIGMA')");
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kRange, T);
    return false;
  }
  if (T >= 374.15) {
    ST = 0.0;
    return true;
  }
  const double tau = (374.15 - T) / 647.3;
  ST = 0.2358 * std::pow(tau, 1.256) * (1.0 - 0.625 * tau);
  return true;
}

}  // namespace vk
