// Assembly of the mass and energy balances of every active element for one
// Newton iteration: accumulation terms, sinks and sources, heat exchange with
// confining beds, advective flow of every phase with gravity and capillarity,
// heat conduction and radiation; the Jacobian by one-sided differences of the
// secondary parameters of the unperturbed and the incremented states.
#include "flow/multi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "common/registry.hpp"
#include "common/threads.hpp"
#include "eos/eos.hpp"
#include "eos/qloss.hpp"
#include "flow/qu.hpp"
#include "lineq/lineq.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

const UnitInfo kMULTI{
    "MULTI",
    "2.1",
    " 7 MARCH     2011",
    "ASSEMBLE ALL ACCUMULATION AND FLOW TERMS",
    {"INCLUDES CAPABILITIES FOR RADIATIVE HEAT TRANSFER AND DIFFUSION IN ALL PHASES",
     "WITH LOCAL EQUILIBRIUM PHASE PARTITIONING BETWEEN GAS AND LIQUID",
     "ALLOWS BLOCK-BY-BLOCK PERMEABILITY MODIFICATION",
     "PERMEABILITY CHANGES FROM PRECIP. (TORVE) THROUGH PAR(NLOC2S+3)",
     "LIMSA-COMPATIBLE VERSION; NO DYNAMIC D=0 SWITCHING",
     "NCGs CAN BIODEGRADE WITH A HALF-LIFE MODEL"},
    true};

constexpr double kStefanBoltzmann = 5.6687e-8;

// Weighted harmonic mean a*b/(b*w2 + a*w1); 0 when the denominator is 0.
double harmonic(double a, double b, double w1, double w2) {
  const double den = b * w2 + a * w1;
  return den != 0.0 ? a * b / den : 0.0;
}

// Stores Jacobian entry k; with the sparsity pattern kept by the linear equations only its
// value.
void put(State& s, std::int64_t k, std::int64_t row, std::int64_t col, double v) {
  if (!s.ls.values_only) {
    s.IRN(k) = static_cast<SparseIndex>(row);
    s.ICN(k) = static_cast<SparseIndex>(col);
  }
  s.CO(k) = v;
}

// One line of the accumulation terms or the residuals of element n: v(1) ... v(NEQ).
template <class Value>
void print_at_element(State& s, std::int64_t n, const Value& v) {
  static const Format kAtElement("('       AT ELEMENT *',A5,'*   ',8(1X,E12.6))");
  OutList l;
  l.add(s.el.ELEM(n));
  for (std::int64_t k = 1; k <= s.sz.NEQ; ++k) l.add(v(k));
  vwrite(s.out(), kAtElement, l.view());
}

// Accumulation terms D(K,M), K = 1..NKP1, M = 1..NEQP1, of active element n:
// its residuals, its start-of-step accumulations on the first iteration, and
// its diagonal block of the Jacobian at entries (n-1)*NEQ*NEQ+1 ...
void accumulation(State& s, std::int64_t n, bool print) {
  const Sizes& z = s.sz;
  const std::int64_t neq = z.NEQ, nkp1 = z.NKP1, neqp1 = z.NEQP1, nsps = z.NSPS, nbnk = z.NBNK;
  const std::int64_t nb = z.NB, nk = z.NK, nph = z.NPH;
  auto& PAR = s.PAR;
  auto& R = s.R;
  std::array<std::array<double, kMNEQ + 2>, kMNEQ + 2> D{};
  const std::int64_t nr = (n - 1) * neq, nx = (n - 1) * nkp1, np = (n - 1) * neqp1 * nsps;
  for (std::int64_t k = 1; k <= neq; ++k) R(nr + k) = 0.0;
  const auto ma = static_cast<std::size_t>(s.el.IMAT(n));
  const double phi0 = s.el.PHI(n);
  const double cr = (1.0 - s.dom.POR[ma]) * s.dom.DROK[ma] * s.dom.SPH[ma];
  double phi = phi0;
  for (std::int64_t m = 1; m <= neqp1; ++m) {
    const std::int64_t b = np + (m - 1) * nsps;
    auto& d = D[static_cast<std::size_t>(m)];
    d.fill(0.0);
    double p = s.X(nx + 1) + s.DX(nx + 1);
    if (m == 2) p += s.DELX(nx + 1);
    const double t = PAR(b + nsps - 1);
    phi =
        phi0 + ((t - s.el.TREF(n)) * s.dom.EXPAN[ma] + (p - s.el.PREF(n)) * s.dom.COMPR[ma]) * phi0;
    for (std::int64_t j = 1; j <= nph; ++j) {
      const std::int64_t q = b + (j - 1) * nbnk;
      const double sat = PAR(q + 1);
      if (sat == 0.0) continue;
      const double w = PAR(q + 4) * sat * phi;
      for (std::int64_t k = 1; k <= nk; ++k) d[static_cast<std::size_t>(k)] += w * PAR(q + nb + k);
      d[static_cast<std::size_t>(nkp1)] += PAR(q + 5) * w - p * sat * phi;
    }
    d[static_cast<std::size_t>(nkp1)] += t * cr;
    if (s.ts.ITER == 1 && m == 1)
      for (std::int64_t k = 1; k <= neq; ++k) s.DOLD(nr + k) = d[static_cast<std::size_t>(k)];
    if (print && m == 1) {
      print_at_element(s, n, [&](std::int64_t k) { return d[static_cast<std::size_t>(k)]; });
    }
  }
  for (std::int64_t k = 1; k <= neq; ++k)
    R(nr + k) = D[1][static_cast<std::size_t>(k)] - s.DOLD(nr + k);
  for (std::int64_t k = 1; k <= neq; ++k)
    for (std::int64_t l = 1; l <= neq; ++l) {
      double v = -(D[static_cast<std::size_t>(l + 1)][static_cast<std::size_t>(k)] -
                   D[1][static_cast<std::size_t>(k)]) /
                 s.DELX(nx + l);
      // An element without pore space keeps a regular matrix.
      if (phi == 0.0 && k == l && k != nkp1) v = 1.0;
      put(s, (n - 1) * neq * neq + (k - 1) * neq + l, nr + k, nr + l, v);
    }
}

// True when connection i stores its two off-diagonal blocks of the Jacobian:
// both its elements active and their centres apart.
bool couples(const State& s, std::int64_t i) {
  const std::int64_t n1 = s.cn.IEL1(i), n2 = s.cn.IEL2(i), nela = s.sz.NELA;
  return n1 != 0 && n2 != 0 && n1 <= nela && n2 <= nela && s.cn.DEL1(i) + s.cn.DEL2(i) > 0.0;
}

// Flow terms F(K,M), K = 1..NKP1, M = 1..NFLUX, into the first element of
// connection i: its flows, its two off-diagonal blocks of the Jacobian at
// entries t.zpos+1 ... (both elements active), and in t the terms it adds to
// the residuals and diagonal blocks of its elements, which the caller adds in
// connection order.
void connection(State& s, std::int64_t i, bool print, ConnectionTerms& t) {
  static const Format kConn(
      "(/' ***** CONNECTION #',I5,'   ELEMENTS (',A5,',',A5,')','  ***  (DELT/V1) = ',E12.6,"
      "'   (DELT/V2) = ',E12.6)");
  static const Format kFlux(
      "(/'   *** FLUX NO.',I3,'  SECONDARY INDICES (',I5,',',I5,')',15X,'      P1 = ',E12.6,"
      "'  P2 = ',E12.6,'    DPX = ',E12.6)");
  static const Format kHeat(
      "(21X,'CONI = ',E12.6,'    T1 = ',E12.6,'  T2 = ',E12.6,' DTX = ',E12.6,'   FNK1 = ',"
      "E12.6)");
  static const Format kPhase(
      "(9X,'NP =',I2,'     SECONDARY INDICES (',I5,',',I5,')',15X,'    PER1 = ',E12.6,"
      "' PER2= ',E12.6,'   PERI = ',E12.6)");
  static const Format kState1(
      "('       S1   = ',E12.6,'  REL1 = ',E12.6,'  VIS1 = ',E12.6,'  RHO1 = ',E12.6,'  H1 = ',"
      "E12.6,'  PCAP1 = ',E12.6)");
  static const Format kState2(
      "('       S2   = ',E12.6,'  REL2 = ',E12.6,'  VIS2 = ',E12.6,'  RHO2 = ',E12.6,'  H2 = ',"
      "E12.6,'  PCAP2 = ',E12.6)");
  static const Format kMob(
      "('       DMOBI= ',E12.6,'  RHOX = ',E12.6,'    DR = ',E12.6,'  FNPM = ',E12.6,' HNPM= ',"
      "E12.6)");
  static const Format kTerms("('     * FLOW TERMS',8(1X,E12.6))");
  const Sizes& z = s.sz;
  const RunParams& rp = s.rp;
  const std::int64_t neq = z.NEQ, nkp1 = z.NKP1, neqp1 = z.NEQP1, nsps = z.NSPS, nbnk = z.NBNK;
  const std::int64_t nb = z.NB, nk = z.NK, nph = z.NPH, nflux = z.NFLUX;
  const std::int64_t mop3 = rp.MOP[3];
  auto& PAR = s.PAR;
  // Components beyond water and the non-condensible gases are the VOC; air is
  // one of the non-condensible gases whether or not the deck declares them.
  const std::int64_t ncg = std::max<std::int64_t>(z.NCG, 1);
  std::array<std::array<double, kMNEQ + 2>, 2 * kMNEQ + 2> F{};
  t.act1 = t.act2 = false;
  const std::int64_t n1 = s.cn.IEL1(i), n2 = s.cn.IEL2(i);
  if (n1 == 0 || n2 == 0 || (n1 > z.NELA && n2 > z.NELA)) return;
  s.cn.FVOCG(i) = 0.0;
  s.cn.FVOCW(i) = 0.0;
  const double d1 = s.cn.DEL1(i), d2 = s.cn.DEL2(i), dd = d1 + d2;
  // Two element centres without distance between them admit no gradient.
  if (!(dd > 0.0)) return;
  const double w1 = d2 / dd, w2 = 1.0 - w1;
  const double area = s.cn.AREA(i);
  const double g = rp.GF * s.cn.BETA(i);
  const std::int64_t iso = s.cn.ISOT(i);
  const auto ma1 = static_cast<std::size_t>(s.el.IMAT(n1));
  const auto ma2 = static_cast<std::size_t>(s.el.IMAT(n2));
  const bool act1 = n1 <= z.NELA, act2 = n2 <= z.NELA;
  const double dv1 = act1 ? s.ts.DELTW / s.el.VOL(n1) : 0.0;
  const double dv2 = act2 ? s.ts.DELTW / s.el.VOL(n2) : 0.0;
  const std::int64_t nx1 = (n1 - 1) * nkp1, nx2 = (n2 - 1) * nkp1;
  const std::int64_t np1 = (n1 - 1) * neqp1 * nsps, np2 = (n2 - 1) * neqp1 * nsps;
  const std::int64_t nr1 = (n1 - 1) * neq, nr2 = (n2 - 1) * neq;
  const double p10 = s.X(nx1 + 1) + s.DX(nx1 + 1), p20 = s.X(nx2 + 1) + s.DX(nx2 + 1);
  const double dpx0 = (p20 - p10) / dd;
  const double emis = s.cn.EMIS(i);
  const double per1 =
      s.dom.PER[ma1][static_cast<std::size_t>(iso)] * (s.fl.IPMOD != 0 ? s.el.PMX(n1) : 1.0);
  const double per2 =
      s.dom.PER[ma2][static_cast<std::size_t>(iso)] * (s.fl.IPMOD != 0 ? s.el.PMX(n2) : 1.0);
  if (print) write(s.out(), kConn, i, s.el.ELEM(n1), s.el.ELEM(n2), dv1, dv2);

  for (std::int64_t m = 1; m <= nflux; ++m) {
    auto& f = F[static_cast<std::size_t>(m)];
    f.fill(0.0);
    const std::int64_t b1 = (m >= 2 && m <= neq + 1) ? np1 + (m - 1) * nsps : np1;
    const std::int64_t b2 = (m >= neq + 2) ? np2 + (m - neq - 1) * nsps : np2;
    const double p1 = p10 + (m == 2 ? s.DELX(nx1 + 1) : 0.0);
    const double p2 = p20 + (m == neq + 2 ? s.DELX(nx2 + 1) : 0.0);
    const double dpx = (p2 - p1) / dd;
    const double ta = PAR(b1 + nsps - 1), tb = PAR(b2 + nsps - 1);
    const bool show = print && ((mop3 >= 6 && m == 1) || mop3 >= 8);
    const bool show_phase = print && ((mop3 >= 7 && m == 1) || mop3 >= 9);

    // Heat conduction and radiation.
    double coni = 0.0;
    if (emis >= 0.0) {
      auto cond = [&](std::size_t ma, std::int64_t b) {
        const double sl = 1.0 - PAR(b + 1);
        const double kd = s.dom.KDRY[ma], kw = s.dom.KWET[ma];
        return rp.MOP[10] == 0 ? kd + std::sqrt(std::max(sl, 0.0)) * (kw - kd)
                               : kd + sl * (kw - kd);
      };
      const double k1 = cond(ma1, b1), k2 = cond(ma2, b2);
      coni = harmonic(k1, k2, w1, w2);
      if (d1 == 0.0) coni = k2;
      if (d2 == 0.0) coni = k1;
      f[static_cast<std::size_t>(nkp1)] = area * ((tb - ta) / dd) * coni;
    }
    if (emis != 0.0) {
      const double t4b = std::pow(tb + 273.15, 4), t4a = std::pow(ta + 273.15, 4);
      f[static_cast<std::size_t>(nkp1)] += (t4b - t4a) * area * std::fabs(emis) * kStefanBoltzmann;
    }
    if (show) {
      write(s.out(), kFlux, m, b1, b2, p1, p2, dpx);
      write(s.out(), kHeat, coni, ta, tb, (tb - ta) / dd, f[static_cast<std::size_t>(nkp1)]);
    }

    // Advective flow of each phase.
    for (std::int64_t j = 1; j <= nph; ++j) {
      const std::int64_t q1 = b1 + (j - 1) * nbnk, q2 = b2 + (j - 1) * nbnk;
      const std::int64_t q10 = np1 + (j - 1) * nbnk, q20 = np2 + (j - 1) * nbnk;
      const double s1 = PAR(q1 + 1), s2 = PAR(q2 + 1);
      const double kr1 = PAR(q1 + 2), kr2 = PAR(q2 + 2);
      const double mu1 = PAR(q1 + 3), mu2 = PAR(q2 + 3);
      const double rho1 = PAR(q1 + 4), rho2 = PAR(q2 + 4);
      const double h1 = PAR(q1 + 5), h2 = PAR(q2 + 5);
      const double pc1 = PAR(q1 + 6), pc2 = PAR(q2 + 6);
      const double rho10 = PAR(q10 + 4), rho20 = PAR(q20 + 4);
      const double pc10 = PAR(q10 + 6), pc20 = PAR(q20 + 6);

      double k1 = per1, k2 = per2;
      if (j == 1) {  // Klinkenberg effect on gas permeability
        k1 *= 1.0 + s.dom.BKLINK[ma1] / p1;
        k2 *= 1.0 + s.dom.BKLINK[ma2] / p2;
      }
      const double kh = harmonic(k1, k2, w1, w2);
      double fluxp = 0.0, tr = 0.0, rhox = 0.0, df = 0.0, hup = 0.0;
      bool flows = !((kr1 == 0.0 && kr2 == 0.0) || k1 == 0.0 || k2 == 0.0);
      double wm = 0.0;
      if (flows) {
        auto wrho = [](double r1, double r2) { return r2 == 0.0 ? 1.0 : (r1 == 0.0 ? 0.0 : 0.5); };
        const double wr = wrho(rho1, rho2), wr0 = wrho(rho10, rho20);
        const double rhom = rho2 * (1.0 - wr) + rho1 * wr;
        const double rhom0 = rho20 * (1.0 - wr0) + rho10 * wr0;
        df = dpx + (pc2 - pc1) / dd - g * rhom;
        const double df0 = dpx0 + (pc20 - pc10) / dd - g * rhom0;
        if ((df0 > 0.0 && s2 == 0.0) || (df0 < 0.0 && s1 == 0.0)) flows = false;
        if (flows) {
          if (s.flow.mobility_average)
            wm = wr;
          else
            wm = df0 > 0.0 ? 1.0 - rp.WUP : rp.WUP;
          if (rho1 == 0.0) wm = 0.0;
          if (rho2 == 0.0) wm = 1.0;
          double ki = kh;
          if (rp.MOP[11] <= 1) ki = df0 > 0.0 ? k2 : k1;
          if (d1 == 0.0) ki = k2;
          if (d2 == 0.0) ki = k1;
          // Mobility terms; a phase without relative permeability adds nothing.
          const double mob1 = kr1 != 0.0 ? kr1 / mu1 : 0.0;
          const double mob2 = kr2 != 0.0 ? kr2 / mu2 : 0.0;
          if (rp.MOP[11] == 4)
            tr = harmonic(mob1 * k1, mob2 * k2, w1, w2);
          else
            tr = ki * (mob2 * (1.0 - wm) + mob1 * wm);
          if (m == 1) {
            const double den = s2 * s.el.PHI(n2) * (1.0 - wm) + s1 * s.el.PHI(n1) * wm;
            s.cn.VEL((i - 1) * nph + j) = den != 0.0 ? df * tr / den : 0.0;
          }
          rhox = rhom;
          if (rp.MOP[18] == 0 || s1 == 0.0 || s2 == 0.0) rhox = rho2 * (1.0 - wm) + rho1 * wm;
          fluxp = area * df * rhox * tr;
          for (std::int64_t k = 1; k <= nk; ++k) {
            const double xk = PAR(q2 + nb + k) * (1.0 - wm) + PAR(q1 + nb + k) * wm;
            f[static_cast<std::size_t>(k)] += fluxp * xk;
            if (m == 1 && k > ncg + 1) {
              if (j == 1) s.cn.FVOCG(i) += fluxp * xk;
              if (j == 2) s.cn.FVOCW(i) += fluxp * xk;
            }
          }
          hup = h2 * (1.0 - wm) + h1 * wm;
          f[static_cast<std::size_t>(nkp1)] += fluxp * hup;
        }
      }
      if (m == 1) {
        s.cn.FLO((i - 1) * nph + j) = fluxp;
        if (!flows) s.cn.VEL((i - 1) * nph + j) = 0.0;
      }
      if (show_phase) {
        write(s.out(), kPhase, j, q1, q2, k1, k2, kh);
        write(s.out(), kState1, s1, kr1, mu1, rho1, h1, pc1);
        write(s.out(), kState2, s2, kr2, mu2, rho2, h2, pc2);
        write(s.out(), kMob, tr, rhox, df, fluxp, hup);
        OutList l;
        for (std::int64_t k = 1; k <= nkp1; ++k) l.add(f[static_cast<std::size_t>(k)]);
        vwrite(s.out(), kTerms, l.view());
      }
    }
  }
  s.cn.FLOH(i) = F[1][static_cast<std::size_t>(nkp1)];

  // Terms of the residuals and the Jacobian.
  t.act1 = act1;
  t.act2 = act2;
  const auto& F1 = F[1];
  for (std::int64_t k = 1; k <= neq; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    t.r1[kk] = F1[kk] * dv1;
    t.r2[kk] = F1[kk] * dv2;
  }
  std::int64_t z2 = t.zpos;
  for (std::int64_t k = 1; k <= neq; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    for (std::int64_t l = 1; l <= neq; ++l) {
      const auto kl = static_cast<std::size_t>((k - 1) * neq + l);
      const double d_of1 = F[static_cast<std::size_t>(l + 1)][kk] - F1[kk];  // element 1 perturbed
      const double d_of2 =
          F[static_cast<std::size_t>(neq + 1 + l)][kk] - F1[kk];  // element 2 perturbed
      if (act1 && act2) {
        put(s, ++z2, nr1 + k, nr2 + l, d_of2 * dv1 / s.DELX(nx2 + l));
        put(s, ++z2, nr2 + k, nr1 + l, -d_of1 * dv2 / s.DELX(nx1 + l));
      }
      if (act1) t.c1[kl] = d_of1 * dv1 / s.DELX(nx1 + l);
      if (act2) t.c2[kl] = d_of2 * dv2 / s.DELX(nx2 + l);
    }
  }
}

// Derives the plan of the connection loop from the connections of the mesh.
void plan_assembly(State& s, AssemblyPlan& p, std::int64_t chunk) {
  const std::int64_t ncon = s.sz.NCON, nela = s.sz.NELA;
  p.ncon = ncon;
  p.nela = nela;
  p.chunk = chunk;
  p.coupled_before.assign(static_cast<std::size_t>(ncon + 1), 0);
  for (std::int64_t i = 1; i <= ncon; ++i)
    p.coupled_before[static_cast<std::size_t>(i)] =
        p.coupled_before[static_cast<std::size_t>(i - 1)] + (couples(s, i) ? 1 : 0);
  const std::int64_t nchunks = chunk > 0 ? (ncon + chunk - 1) / chunk : 0;
  p.chunks.assign(static_cast<std::size_t>(nchunks), ChunkGather{});
  const int nt = team_size(s.ex.nthreads, ncon);
#pragma omp parallel for num_threads(nt) schedule(dynamic, 1) if (nt > 1)
  for (std::int64_t c = 0; c < nchunks; ++c) {
    const std::int64_t i0 = c * chunk + 1, i1 = std::min(ncon, i0 + chunk - 1);
    // Keys element * 2^32 + entry: sorted, each element's entries in connection order.
    std::vector<std::uint64_t> keys;
    keys.reserve(static_cast<std::size_t>(2 * (i1 - i0 + 1)));
    for (std::int64_t i = i0; i <= i1; ++i) {
      const std::int64_t n[2] = {s.cn.IEL1(i), s.cn.IEL2(i)};
      for (std::uint64_t side = 0; side < 2; ++side)
        if (n[side] >= 1 && n[side] <= nela)
          keys.push_back((static_cast<std::uint64_t>(n[side]) << 32) |
                         (static_cast<std::uint64_t>(i - i0) << 1) | side);
    }
    std::sort(keys.begin(), keys.end());
    ChunkGather& g = p.chunks[static_cast<std::size_t>(c)];
    g.entries.resize(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto n = static_cast<std::int32_t>(keys[k] >> 32);
      if (g.elems.empty() || g.elems.back() != n) {
        g.elems.push_back(n);
        g.first.push_back(static_cast<std::int32_t>(k));
      }
      g.entries[k] = static_cast<std::int32_t>(keys[k] & 0xffffffffu);
    }
    g.first.push_back(static_cast<std::int32_t>(keys.size()));
  }
}

// Adds to the residuals and the diagonal block of active element n the terms
// of its connections in one chunk, in connection order: the sums of the
// one-thread loop that adds connection after connection.
void gather(State& s, std::int64_t n, const std::int32_t* entry, const std::int32_t* end,
            const ConnectionTerms* terms) {
  const std::int64_t neq = s.sz.NEQ, neq2 = neq * neq;
  const std::int64_t nr = (n - 1) * neq, nc = (n - 1) * neq2;
  for (; entry != end; ++entry) {
    const ConnectionTerms& t = terms[*entry >> 1];
    if ((*entry & 1) == 0) {
      if (!t.act1) continue;
      for (std::int64_t k = 1; k <= neq; ++k) s.R(nr + k) -= t.r1[static_cast<std::size_t>(k)];
      for (std::int64_t kl = 1; kl <= neq2; ++kl)
        s.CO(nc + kl) += t.c1[static_cast<std::size_t>(kl)];
    } else {
      if (!t.act2) continue;
      for (std::int64_t k = 1; k <= neq; ++k) s.R(nr + k) += t.r2[static_cast<std::size_t>(k)];
      for (std::int64_t kl = 1; kl <= neq2; ++kl)
        s.CO(nc + kl) -= t.c2[static_cast<std::size_t>(kl)];
    }
  }
}

// The residual of equation k of element n scaled by its accumulation term; a
// residual that is not a number can never pass for convergence.
double scaled_residual(const State& s, std::int64_t n, std::int64_t k) {
  const std::int64_t nr = (n - 1) * s.sz.NEQ;
  const double dold = s.DOLD(nr + k);
  const double e = std::fabs(dold) >= s.rp.RE2 ? s.R(nr + k) / dold : s.R(nr + k) / s.rp.RE2;
  return std::isfinite(e) ? e : HUGE_VAL;
}

}  // namespace

void MULTI(State& s) {
  const bool first = enter_unit(s.flow.icall_multi, s.vers(), kMULTI);
  if (first) s.flow.mobility_average = s.rp.MOP[11] % 2 == 1;

  static const Format kHead(
      "(/' $$$$$$$$$$ SUBROUTINE MULTI $$$$$$$$$$','   ---   [KCYC,ITER] = [',I4,',',I3,']'/)");
  static const Format kAccHead(
      "(' ===== ACCUMULATION TERMS =====   MASS BALANCES FIRST, ENERGY BALANCE LAST')");
  static const Format kResHead(
      "(' ===== RESIDUALS =====   MASS BALANCES FIRST, ENERGY BALANCE LAST')");

  const Sizes& z = s.sz;
  const RunParams& rp = s.rp;
  const std::int64_t neq = z.NEQ, neqp1 = z.NEQP1, nsps = z.NSPS, nbnk = z.NBNK;
  const std::int64_t nph = z.NPH;
  const std::int64_t mop3 = rp.MOP[3];
  auto& PAR = s.PAR;
  auto& R = s.R;

  allocate_linear_system(s);
  s.NZ = 0;
  s.ls.values_only = s.ls.pattern_kept;
  if (mop3 >= 2) write(s.out(), kHead, s.ts.KCYC, s.ts.ITER);
  if (mop3 >= 3) write(s.out(), kAccHead);

  // Accumulation terms of every active element; each element appends its
  // diagonal block of NEQ*NEQ entries in element order. With printing the
  // elements go one after the other, else they are shared out among threads.
  const bool print_acc = mop3 >= 3;
  const int nt_acc = print_acc ? 1 : team_size(s.ex.nthreads, z.NELA);
#pragma omp parallel for num_threads(nt_acc) schedule(static) if (nt_acc > 1)
  for (std::int64_t n = 1; n <= z.NELA; ++n) accumulation(s, n, print_acc);
  s.NZ = z.NELA * neq * neq;

  // Sinks and sources; a generation table exceeded ends the assembly.
  if (z.NOGN != 0) {
    QU(s);
    if (s.fl.IFAIL == 3) return;
  }
  if (rp.MOP[15] >= 1) QLOSS(s);

  // Capillary pressures scaled with the permeability modifiers.
  if (s.fl.IPMOD != 0) {
    if (s.ts.ITER == 1) EOS(s);  // unscaled capillary pressures again
    const std::int64_t last = first ? z.NEL : z.NELA;
    const int nt_pc = team_size(s.ex.nthreads, last);
#pragma omp parallel for num_threads(nt_pc) schedule(static) if (nt_pc > 1)
    for (std::int64_t n = 1; n <= last; ++n) {
      const double pmx = s.el.PMX(n);
      if (pmx == 0.0) continue;
      const double f = 1.0 / std::sqrt(pmx);
      for (std::int64_t m = 1; m <= neqp1; ++m)
        for (std::int64_t j = 1; j <= nph; ++j)
          PAR((n - 1) * neqp1 * nsps + (m - 1) * nsps + (j - 1) * nbnk + 6) *= f;
    }
  }

  // Flow terms of every connection. The connections go in chunks: the terms
  // of a chunk are computed side by side (one after the other when they are
  // printed), each connection storing its off-diagonal blocks at positions
  // counted in connection order; then every element touched by the chunk adds
  // the terms of its connections in connection order, so every sum is the
  // one-thread sum.
  const bool print_con = mop3 >= 4;
  auto& terms = s.flow.terms;
  const std::int64_t chunk = std::min<std::int64_t>(z.NCON, kConnectionChunk);
  if (static_cast<std::int64_t>(terms.size()) < chunk)
    terms.resize(static_cast<std::size_t>(chunk));
  AssemblyPlan& plan = s.flow.plan;
  if (first || plan.ncon != z.NCON || plan.nela != z.NELA || plan.chunk != chunk)
    plan_assembly(s, plan, chunk);
  const std::int64_t neq2 = neq * neq, nz0 = s.NZ;
  const int nt = print_con ? 1 : team_size(s.ex.nthreads, z.NCON);
#pragma omp parallel num_threads(nt) if (nt > 1)
  for (std::size_t c = 0; c < plan.chunks.size(); ++c) {
    const std::int64_t i0 = static_cast<std::int64_t>(c) * chunk + 1;
    const std::int64_t i1 = std::min(z.NCON, i0 + chunk - 1);
#pragma omp for schedule(dynamic, 64)
    for (std::int64_t i = i0; i <= i1; ++i) {
      ConnectionTerms& t = terms[static_cast<std::size_t>(i - i0)];
      t.zpos = nz0 + 2 * neq2 * std::int64_t{plan.coupled_before[static_cast<std::size_t>(i - 1)]};
      connection(s, i, print_con, t);
    }
    const ChunkGather& g = plan.chunks[c];
    const auto ne = static_cast<std::int64_t>(g.elems.size());
#pragma omp for schedule(dynamic, 256)
    for (std::int64_t j = 0; j < ne; ++j) {
      const auto jj = static_cast<std::size_t>(j);
      gather(s, g.elems[jj], g.entries.data() + g.first[jj], g.entries.data() + g.first[jj + 1],
             terms.data());
    }
  }
  s.NZ = nz0 + 2 * neq2 * std::int64_t{plan.coupled_before[static_cast<std::size_t>(z.NCON)]};

  // Convergence measure: the largest residual scaled by the accumulation.
  s.ts.RMAX = 0.0;
  s.ts.NER = 1;
  s.ts.KER = 1;
  if (mop3 >= 2) write(s.out(), kResHead);
  const int nt_res = mop3 >= 2 ? 1 : team_size(s.ex.nthreads, z.NELA);
  if (nt_res > 1) {
    // Each thread the first largest of a block of elements, the blocks in
    // element order; the first block's largest that no later block exceeds
    // is the first largest of all.
    struct alignas(64) Largest {
      double e = 0.0;
      std::int64_t n = 0, k = 0;
    };
    std::vector<Largest> largest(static_cast<std::size_t>(nt_res));
#pragma omp parallel num_threads(nt_res)
    {
      Largest l;
#pragma omp for schedule(static)
      for (std::int64_t n = 1; n <= z.NELA; ++n)
        for (std::int64_t k = 1; k <= neq; ++k) {
          const double e = std::fabs(scaled_residual(s, n, k));
          if (e > l.e) l = Largest{e, n, k};
        }
      largest[static_cast<std::size_t>(thread_index())] = l;
    }
    for (const Largest& l : largest)
      if (l.n != 0 && l.e > s.ts.RMAX) {
        s.ts.RMAX = l.e;
        s.ts.NER = l.n;
        s.ts.KER = l.k;
      }
  } else {
    for (std::int64_t n = 1; n <= z.NELA; ++n) {
      const std::int64_t nr = (n - 1) * neq;
      if (mop3 >= 2) {
        print_at_element(s, n, [&](std::int64_t k) { return R(nr + k); });
      }
      for (std::int64_t k = 1; k <= neq; ++k) {
        const double e = std::fabs(scaled_residual(s, n, k));
        if (e > s.ts.RMAX) {
          s.ts.RMAX = e;
          s.ts.NER = n;
          s.ts.KER = k;
        }
      }
    }
  }
}

}  // namespace vk
