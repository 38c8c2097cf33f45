// Characteristic curves: relative permeability (RELP) and capillary pressure
// (PCAP) for each curve type of a material domain.
#include "eos/relp_pcap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "common/errors.hpp"
#include "common/registry.hpp"
#include "common/threads.hpp"
#include "eos/water.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

double clamp01(double x) { return std::min(std::max(x, 0.0), 1.0); }

// x^n for an integer exponent, by repeated squaring.
double ipow(double x, std::int64_t n) {
  if (n < 0) return 1.0 / ipow(x, -n);
  double r = 1.0;
  for (; n > 0; n >>= 1, x *= x)
    if (n & 1) r *= x;
  return r;
}

// The curve of domain NMAT; the index comes from the element records, which
// the mesh reader has checked, so a bad one is a fault of the program.
const Curve& domain_curve(const std::array<Curve, kMaxDomains + 1>& curves, std::int64_t nmat,
                          const char* unit) {
  if (nmat < 1 || nmat > kMaxDomains)
    throw Stop{kExitInternal, std::string(unit) + ": MATERIAL DOMAIN INDEX " +
                                  std::to_string(nmat) + " OUT OF RANGE"};
  return curves[static_cast<std::size_t>(nmat)];
}

// Parameter k (1-based) of a curve.
struct Par {
  const Curve& c;
  double operator()(int k) const { return c.p[static_cast<std::size_t>(k - 1)]; }
};

// Stone's first three-phase method, modified to force KRN -> 0 as SN -> Snr
// (types 6 and 10; type 10 takes the gas curve as the complement of the
// total-liquid curve).
void stone(const Par& RP, double SW, double SG, bool gas_complement, double& krw, double& krg,
           double& krn) {
  if (!(std::abs(RP(4)) <= 1.0e6)) {  // no usable exponent (NaN included): no value
    krw = krg = krn = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const auto n = static_cast<std::int64_t>(RP(4));  // truncated toward zero: 3.9 gives 3
  const double swr = RP(1), snr = RP(2), sgr = RP(3);
  const double sn = 1.0 - SW - SG;
  krw = SW > swr ? ipow((SW - swr) / (1.0 - swr), n) : 0.0;
  krg = 0.0;
  if (SG > sgr) {
    krg = gas_complement ? 1.0 - ipow((1.0 - SG - swr) / (1.0 - swr), n)
                         : ipow((SG - sgr) / (1.0 - swr), n);
    krg = std::min(krg, 1.0);
  }
  krn = 0.0;
  if (sn > snr) {
    const double a = 1.0 - swr - snr;
    const double sns = (sn - snr) / a;
    const double sws = SW > swr ? (SW - swr) / a : 0.0;
    const double sgs = SG / a;
    const double k0 = ipow(1.0 - swr, n);
    const double knw = ipow(1.0 - SW, n);
    const double kng = ipow(std::max(1.0 - SG - swr - snr, 0.0), n);
    // Each factor vanishes with its numerator; at the corner SG = 1 - Swr - Snr
    // both parts of the gas factor vanish together, and the limit is 0.
    const double fw = knw == 0.0 ? 0.0 : knw / (k0 * (1.0 - sws));
    const double fg = kng == 0.0 ? 0.0 : kng / (k0 * (1.0 - sgs));
    krn = k0 * sns * fw * fg;
    if (sn < snr + 0.005) krn *= (sn - snr) / 0.005;
  }
}

}  // namespace

bool RELP(State& s, double SW, double SG, double& KRW, double& KRG, double& KRN,
          std::int64_t NMAT) {
  enter_unit(s.eos.icall_relp, s.vers(),
             UnitInfo{"RELP",
                      "1.1  !",
                      "12 NOVEMBER  1993",
                      "RELATIVE PERMEABILITIES AS FUNCTIONS OF SATURATION (INCL 3-PHASE)",
                      {"IRP = 6 OPTION (\"STONE I\") MODIFIED TO FORCE KRN --> 0 AS SN --> SNR"}});
  const Curve& c = domain_curve(s.dom.RP, NMAT, "RELP");
  const Par RP{c};
  double krw = 0.0, krg = 0.0, krn = 0.0;
  const double sn = 1.0 - SW - SG;
  switch (c.type) {
    case 1: {  // linear between end points, liquid curve optionally for the NAPL
      const double sl = RP(5) > 0.0 ? sn : SW;
      krw = (sl - RP(1)) / (RP(3) - RP(1));
      if (sl >= RP(3)) krw = 1.0;
      if (sl <= RP(1)) krw = 0.0;
      krg = (SG - RP(2)) / (RP(4) - RP(2));
      if (SG >= RP(4)) krg = 1.0;
      if (SG <= RP(2)) krg = 0.0;
      if (RP(5) > 0.0) {
        krn = krw;
        krw = 0.0;
      }
      break;
    }
    case 2:
      krw = std::pow(1.0 - SG, RP(1));
      krg = 1.0;
      break;
    case 3:
    case 4: {  // Corey; type 4 with the gas curve as the complement
      const double sh = (SW - RP(1)) / (1.0 - RP(1) - RP(2));
      const double sh2 = sh * sh;
      krw = sh2 * sh2;
      krg = (1.0 - sh) * (1.0 - sh) * (1.0 - sh2);
      if (SG < RP(2)) {
        krw = 1.0;
        krg = 0.0;
      } else if (SG >= 1.0 - RP(1)) {
        krw = 0.0;
        krg = 1.0;
      }
      if (c.type == 4) krg = 1.0 - krw;
      break;
    }
    case 5:  // perfectly mobile phases
      krw = krg = krn = 1.0;
      break;
    case 6:
    case 10:
      stone(RP, SW, SG, c.type == 10, krw, krg, krn);
      break;
    case 7: {  // van Genuchten-Mualem
      if (SW >= RP(3)) {
        krw = 1.0;
        krg = 0.0;
        break;
      }
      const double ss = (SW - RP(2)) / (RP(3) - RP(2));
      krw = 0.0;
      if (ss > 0.0) {
        const double t = 1.0 - std::pow(1.0 - std::pow(ss, 1.0 / RP(1)), RP(1));
        krw = std::sqrt(ss) * t * t;
      }
      krg = 1.0 - krw;
      break;
    }
    case 8: {
      const double ss = clamp01((SW - RP(1)) / (RP(2) - RP(1)));
      krw = ss * ss * ss;
      krg = clamp01(RP(3) + RP(4) * ss + RP(5) * ss * ss);
      break;
    }
    case 9: {  // Parker's three-phase van Genuchten model
      const double m = 1.0 - 1.0 / RP(2);
      const double swr = RP(1);
      const double sg_ = clamp01((SG - 0.0001) / (1.0 - swr));
      const double sw_ = clamp01((SW + 0.0001 - swr) / (1.0 - swr));
      const double st_ = clamp01((SW + 0.0001 + sn - swr) / (1.0 - swr));
      const double a = std::pow(1.0 - std::pow(st_, 1.0 / m), m);
      const double b = std::pow(1.0 - std::pow(sw_, 1.0 / m), m);
      krg = clamp01(std::sqrt(sg_) * a * a);
      krw = clamp01(std::sqrt(sw_) * (1.0 - b) * (1.0 - b));
      krn = sn > 0.0 ? clamp01(std::sqrt(st_ - sw_) * (b - a) * (b - a)) : 0.0;
      break;
    }
    default:  // fixed curves
      krg = 0.0;
      krw = (SW - 0.16) * (SW - 0.16) / 0.64;
      krn = (0.8 - SW) * (0.8 - SW) / 0.64;
      break;
  }
  if (!std::isfinite(krw) || !std::isfinite(krg) || !std::isfinite(krn)) {
    static const Format kUndef(
        "(' SATURATIONS SW = ',E12.5,'  SG = ',E12.5,'  OUT OF RANGE IN RELP, IRP = ',I3)");
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kUndef, SW, SG, c.type);
    return false;
  }
  KRW = krw;
  KRG = krg;
  KRN = krn;
  return true;
}

namespace {

// Parker's scaled head curve h(S) = (S^(-1/m) - 1)^(1/n) as a capillary
// pressure for the scale alpha (1/m), extended below S = 0.1 by a straight
// line with the slope of the curve at 0.1.
double parker_pc(double sbar, double n, double m, double rho_g_over_alpha) {
  const auto curve = [&](double x) {
    return -rho_g_over_alpha * std::pow(std::pow(x, -1.0 / m) - 1.0, 1.0 / n);
  };
  if (sbar >= 1.0) return 0.0;
  if (sbar >= 0.1) return curve(sbar);
  return curve(0.1) - (0.1 - sbar) * (curve(0.101) - curve(0.099)) / 0.002;
}

}  // namespace

bool PCAP(State& s, double T, double SW, double SG, double DW, double& PCW, double& PCN,
          std::int64_t NMAT) {
  enter_unit(s.eos.icall_pcap, s.vers(),
             UnitInfo{"PCAP", "1.1  !", "1 APRIL     1993",
                      "CAPILLARY PRESSURE AS FUNCTION OF SATURATION (INCL 3-PHASE)"});
  const Curve& c = domain_curve(s.dom.CP, NMAT, "PCAP");
  const Par CP{c};
  double pcw = 0.0, pcn = 0.0;
  const double sn = 1.0 - SW - SG;
  switch (c.type) {
    case 1: {  // linear, optionally for the NAPL
      const double sl = CP(4) != 0.0 ? sn : SW;
      pcw = -CP(1) * (CP(3) - sl) / (CP(3) - CP(2));
      if (sl >= CP(3)) pcw = 0.0;
      if (sl <= CP(2)) pcw = -CP(1);
      if (CP(4) != 0.0) {
        pcn = pcw;
        pcw = 0.0;
      }
      break;
    }
    case 2: {  // Pickens et al.
      double sl = std::max(SW, 1.001 * CP(2));
      sl = std::min(sl, 0.999 * CP(3));
      const double a = (CP(3) - CP(2)) * (1.0 + sl / CP(3)) / (CP(3) + CP(2));
      const double b = 1.0 - sl / CP(3);
      pcw = -CP(1) *
            std::pow(std::log((a / b) * (1.0 + std::sqrt(1.0 - b * b / (a * a)))), 1.0 / CP(4));
      if (SW > 0.999 * CP(3)) pcw *= (1.0 - SW) / 0.001;
      break;
    }
    case 3: {  // TRUST
      if (SW == 1.0) break;
      double sl = SW;
      if (CP(5) == 0.0) sl = std::max(sl, 1.001 * CP(2));
      pcw = -std::abs(CP(5));
      if (sl > CP(2)) {
        // Above full saturation (an incremented state) the curve is continued
        // through 0 by the scaling below instead of a power of a negative base.
        const double wet = std::max(1.0 - sl, 0.0);
        pcw = -CP(4) - CP(1) * std::pow(wet / (sl - CP(2)), 1.0 / CP(3));
      }
      if (CP(5) != 0.0) pcw = std::max(pcw, -std::abs(CP(5)));
      if (SW > 0.999) pcw *= (1.0 - SW) / 0.001;
      break;
    }
    case 4:  // Milly
      if (SW - CP(1) < 0.371) {
        const double sl = std::max(SW, 1.001 * CP(1));
        pcw = -9778.3 * std::pow(10.0, 2.26 * std::pow(0.371 / (sl - CP(1)) - 1.0, 0.25) - 2.0);
      } else {
        pcw = -97.783;
      }
      break;
    case 5:
    case 6: {  // Leverett function, optionally for the NAPL
      const double sl = CP(3) != 0.0 ? sn : SW;
      const double sh = sl > CP(2) ? (sl - CP(2)) / (1.0 - CP(2)) : 0.0;
      const double w = 1.0 - sh;
      const double f = w * (1.417 + w * (-2.12 + w * 1.263));
      double st = 0.0;
      if (!SIGMA(s, T, st)) return false;
      pcw = -f * st * CP(1);
      if (CP(3) != 0.0) {
        pcn = pcw;
        pcw = 0.0;
      }
      break;
    }
    case 7: {  // van Genuchten
      if (SW == 1.0 || SW >= CP(5)) break;
      double sl = SW;
      if (CP(4) == 0.0) sl = std::max(sl, 1.001 * CP(2));
      pcw = -std::abs(CP(4));
      if (sl > CP(2)) {
        const double se = (sl - CP(2)) / (CP(5) - CP(2));
        pcw = -(1.0 / std::abs(CP(3))) * std::pow(std::pow(se, -1.0 / CP(1)) - 1.0, 1.0 - CP(1));
      }
      if (CP(4) != 0.0) pcw = std::max(pcw, -std::abs(CP(4)));
      if (SW > 0.999) pcw *= (1.0 - SW) / 0.001;
      break;
    }
    case 8: {  // Parker's three-phase curves, heads scaled by the water density
      const double swr = CP(1), n = CP(2), m = 1.0 - 1.0 / n;
      const double sw_ = clamp01((SW + 0.0001 - swr) / (1.0 - swr));
      const double st_ = clamp01((sn + SW + 0.0001 - swr) / (1.0 - swr));
      const double pnw = parker_pc(sw_, n, m, DW * 9.806 / CP(4));
      pcn = parker_pc(st_, n, m, DW * 9.806 / CP(3));
      pcw = pnw + pcn;
      break;
    }
    case 9:
    case 10:
    case 11:
      break;
    default: {
      static const Format kNone(
          "(//' ERROR: HYSTERETIC CAPILLARY PRESSURE CURVES',' NOT AVAILABLE FOR THREE-PHASE "
          "MODULES.')");
      serial_only();
      write(s.out(), kNone);
      throw Stop{kExitStop, ""};
    }
  }
  if (!std::isfinite(pcw) || !std::isfinite(pcn)) {
    static const Format kUndef(
        "(' SATURATIONS SW = ',E12.5,'  SG = ',E12.5,'  OUT OF RANGE IN PCAP, ICP = ',I3)");
    serial_only();
    s.fl.IFAIL = 2;
    write(s.out(), kUndef, SW, SG, c.type);
    return false;
  }
  PCW = pcw;
  PCN = pcn;
  return true;
}

}  // namespace vk
