// Sinks and sources. Each generation item adds its rate, times DELTW/VOL, to
// the balances of its element: injection of a component or of heat at a
// constant or tabulated rate, production with the composition and enthalpy of
// the fluid drawn from the element, wells on deliverability against a
// bottom-hole pressure (with a gravity correction over several layers), and
// wells against a wellhead pressure through a wellbore table. Items whose
// terms depend on the element's state also add to the diagonal Jacobian block,
// by differences over the incremented states.
#include "flow/qu.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/registry.hpp"
#include "flow/tables.hpp"
#include "flow/wells.hpp"
#include "state/state.hpp"

namespace vk {

namespace {

static_assert(SourceTerms::kMaxK >= kMNK + 1 && SourceTerms::kMaxM >= kMNEQ + 1,
              "the source-term work array must hold every equation and state");

const UnitInfo kQU{"QU",
                   "2.0",
                   " 2 APRIL     2002",
                   "ASSEMBLE ALL SOURCE AND SINK TERMS",
                   {"\"RIGOROUS\" STEP RATE CAPABILITY FOR MOP(12) = 2,",
                    "AND CAPABILITY FOR FLOWING WELLBORE PRESSURE CORRECTIONS"},
                   true};
const UnitInfo kPHAS{"PHAS", "1.0", "25 OCTOBER   2002",
                     "CALCULATE COMPOSITION AND ENTHALPY OF SOURCE FLUID"};
const UnitInfo kPHASD{"PHASD", "1.0", "14 NOVEMBER  2001",
                      "CALCULATE COMPOSITION, RATE AND ENTHALPY FOR WELLS ON DELIVERABILITY"};
const UnitInfo kGCOR{"GCOR", "1.0", "14 NOVEMBER  2001",
                     "PERFORM SIMPLE GRAVITY CORRECTION FOR FLOWING BOTTOMHOLE PRESSURE"};

constexpr double kGravity = 9.80665;  // standard gravity of the wellbore correction

// Phase factor of a produced fluid: mobility kr*rho/mu (MOP(9) = 0) or mass
// in place rho*S (MOP(9) = 1).
double phase_factor(std::int64_t mop9, double sat, double kr, double mu, double rho) {
  if (mop9 == 0) return mu != 0.0 ? kr * rho / mu : 0.0;
  if (mop9 == 1) return rho * sat;
  return 0.0;
}

// Phase block NP of state block B: saturation, relative permeability,
// viscosity, density, enthalpy, capillary pressure, then mass fractions.
struct Phase {
  const decltype(State::PAR)& par;
  std::int64_t q;  // offset of the phase block
  double sat() const { return par(q + 1); }
  double kr() const { return par(q + 2); }
  double mu() const { return par(q + 3); }
  double rho() const { return par(q + 4); }
  double h() const { return par(q + 5); }
  double pc() const { return par(q + 6); }
};

Phase phase(const State& s, std::int64_t b, std::int64_t np) {
  return Phase{s.PAR, b + (np - 1) * s.sz.NBNK};
}

// Adds the work array of an item to the residuals and the diagonal block of
// element n: R += Q(.,1), CO -= dQ/dx.
void add_terms(State& s, std::int64_t n) {
  const Sizes& z = s.sz;
  const SourceTerms& Q = s.flow.Q;
  const std::int64_t nr = (n - 1) * z.NEQ, nloc = (n - 1) * z.NKP1;
  const std::int64_t diag = (n - 1) * z.NEQ * z.NEQ;
  for (std::int64_t k = 1; k <= z.NEQ; ++k) {
    s.R(nr + k) += Q(k, 1);
    for (std::int64_t l = 1; l <= z.NEQ; ++l)
      s.CO(diag + (k - 1) * z.NEQ + l) -= (Q(k, l + 1) - Q(k, 1)) / s.DELX(nloc + l);
  }
}

// Number of layers over which the gravity correction of the well whose bottom
// item is j runs: at most nlay, and only over consecutive deliverability items.
std::int64_t well_layers(const State& s, std::int64_t j, std::int64_t nlay) {
  const std::int64_t delv = s.sz.NKP1 + 1;
  std::int64_t n = 0;
  while (n < nlay && j + n <= s.sz.NOGN && s.gen.GKTYP(j + n) == delv) ++n;
  return n;
}

// Name of the wellbore-table file of an F-type item: its type field up to the
// first blank.
std::string table_file(const Name5& type) {
  const std::string t = type.str();
  return t.substr(0, t.find(' '));
}

}  // namespace

void PHAS(State& s, std::int64_t j, std::int64_t nloc2, double gx, double fac) {
  enter_unit(s.flow.icall_phas, s.vers(), kPHAS);
  static const Format kPhase(
      "(' M=',I2,' NP=',I1,' K=',E12.6,' VIS=',E12.6,' D=',E12.6,' FF=',E12.6,' FFS=',E12.6)");
  const Sizes& z = s.sz;
  Generation& g = s.gen;
  SourceTerms& Q = s.flow.Q;
  auto ff = [&](std::int64_t np) -> double& { return g.FF((j - 1) * z.NPH + np); };
  for (std::int64_t m = 1; m <= z.NEQP1; ++m) {
    const std::int64_t b = nloc2 + (m - 1) * z.NSPS;
    for (std::int64_t k = 1; k <= z.NKP1; ++k) Q(k, m) = 0.0;
    double sum = 0.0;
    for (std::int64_t np = 1; np <= z.NPH; ++np) {
      const Phase ph = phase(s, b, np);
      ff(np) = phase_factor(s.rp.MOP[9], ph.sat(), ph.kr(), ph.mu(), ph.rho());
      sum += ff(np);
      if (s.rp.MOP[4] >= 5) write(s.out(), kPhase, m, np, ph.kr(), ph.mu(), ph.rho(), ff(np), sum);
    }
    g.GENTH(j) = 0.0;
    for (std::int64_t np = 1; np <= z.NPH; ++np) {
      const Phase ph = phase(s, b, np);
      if (sum != 0.0) ff(np) /= sum;
      g.GENTH(j) += ph.h() * ff(np);
      for (std::int64_t k = 1; k <= z.NK; ++k)
        Q(k, m) -= s.PAR(ph.q + z.NB + k) * gx * fac * ff(np);
    }
    Q(z.NKP1, m) -= g.GENTH(j) * gx * fac;
  }
}

void PHASD(State& s, std::int64_t j, std::int64_t nloc, std::int64_t nloc2, double fac) {
  enter_unit(s.flow.icall_phasd, s.vers(), kPHASD);
  static const Format kPhase(
      "(' M=',I2,' NP=',I1,' K=',E12.6,' VIS=',E12.6,' D=',E12.6,' DELP=',E12.6,' FF=',E12.6,"
      "' GN=',E12.6)");
  const Sizes& z = s.sz;
  Generation& g = s.gen;
  SourceTerms& Q = s.flow.Q;
  auto ff = [&](std::int64_t np) -> double& { return g.FF((j - 1) * z.NPH + np); };
  for (std::int64_t m = 1; m <= z.NEQP1; ++m) {
    const std::int64_t b = nloc2 + (m - 1) * z.NSPS;
    double p = s.X(nloc + 1) + s.DX(nloc + 1);
    if (m == 2) p += s.DELX(nloc + 1);
    for (std::int64_t k = 1; k <= z.NKP1; ++k) Q(k, m) = 0.0;
    double sum = 0.0;
    g.GRATE(j) = 0.0;
    for (std::int64_t np = 1; np <= z.NPH; ++np) {
      const Phase ph = phase(s, b, np);
      const double f = phase_factor(s.rp.MOP[9], ph.sat(), ph.kr(), ph.mu(), ph.rho());
      // Drawdown of the phase pressure to the bottom-hole pressure; a phase
      // below it does not flow back into the element.
      const double dp = std::max(p + ph.pc() - g.PWB(j), 0.0);
      ff(np) = dp * g.PI(j) * f;  // phase mass rate
      g.GRATE(j) -= ff(np);
      sum += ff(np);
      if (s.rp.MOP[4] >= 5)
        write(s.out(), kPhase, m, np, ph.kr(), ph.mu(), ph.rho(), dp, ff(np), g.GRATE(j));
    }
    const double rate = g.GRATE(j);
    g.GENTH(j) = 0.0;
    for (std::int64_t np = 1; np <= z.NPH; ++np) {
      const Phase ph = phase(s, b, np);
      if (sum != 0.0) ff(np) /= sum;
      g.GENTH(j) += ph.h() * ff(np);
      for (std::int64_t k = 1; k <= z.NK; ++k)
        Q(k, m) -= s.PAR(ph.q + z.NB + k) * rate * fac * ff(np);
    }
    Q(z.NKP1, m) -= g.GENTH(j) * rate * fac;
  }
}

void GCOR(State& s, std::int64_t j, std::int64_t nlay) {
  enter_unit(s.flow.icall_gcor, s.vers(), kGCOR);
  const Sizes& z = s.sz;
  Generation& g = s.gen;
  FlowState& f = s.flow;
  if (f.GAMMA.size() < z.NOGN) {  // once: one value per generation item
    const auto len = static_cast<std::size_t>(z.NOGN);
    for (auto* a : {&f.CG, &f.CL, &f.CN, &f.GAMMA}) a->assign(len, 0.0);
  }

  // Cumulative flow capacities from the bottom layer up, and the density of
  // the mixture flowing in the wellbore at each layer.
  for (std::int64_t i = j; i < j + nlay; ++i) {
    const std::int64_t n = g.GNEL(i);
    double qg = 0.0, ql = 0.0, qn = 0.0, rhog = 0.0, rhol = 0.0, rhon = 0.0;
    if (n >= 1 && n <= z.NEL) {  // a layer in an unknown element takes in nothing
      const double p = s.X((n - 1) * z.NKP1 + 1);
      const std::int64_t b = (n - 1) * z.NEQP1 * z.NSPS;
      auto mobility = [&](std::int64_t np) {
        const Phase ph = phase(s, b, np);
        return ph.mu() != 0.0 ? ph.kr() / ph.mu() : 0.0;
      };
      qg = p * mobility(1) * g.PI(i);
      rhog = phase(s, b, 1).rho();
      if (z.NPH >= 2) {
        ql = p * mobility(2) * g.PI(i);
        rhol = phase(s, b, 2).rho();
      }
      if (z.NPH >= 3) {
        qn = p * mobility(3) * g.PI(i);
        rhon = phase(s, b, 3).rho();
      }
    }
    const bool bottom = i == j;
    f.CG(i) = qg + (bottom ? 0.0 : f.CG(i - 1));
    f.CL(i) = ql + (bottom ? 0.0 : f.CL(i - 1));
    f.CN(i) = qn + (bottom ? 0.0 : f.CN(i - 1));
    const double c = f.CN(i) + f.CL(i) + f.CG(i);
    // Without any flow capacity below and at the layer the wellbore carries no
    // fluid column to correct for.
    f.GAMMA(i) = c != 0.0 ? kGravity * (rhol * f.CL(i) + rhog * f.CG(i) + rhon * f.CN(i)) / c : 0.0;
  }
  // Bottom-hole pressures downward from the reference of the top layer.
  for (std::int64_t l = j + nlay - 2; l >= j; --l)
    g.PWB(l) = g.PWB(l + 1) + 0.5 * (f.GAMMA(l) * g.DELZ(l) + f.GAMMA(l + 1) * g.DELZ(l + 1));
}

void QU(State& s) {
  const bool first = enter_unit(s.flow.icall_qu, s.vers(), kQU);
  static const Format kHead(
      "(/' QQQQQQQQQQ SUBROUTINE QU QQQQQQQQQQQQQQQQQQQQ',' --- [KCYC,ITER] = [',I4,',',I3,']')");
  static const Format kItem(
      "(' ELEMENT ',A5,'   SOURCE ',A5,'   ---   FLOW RATE = ',E12.6,'   SPECIFIC ENTHALPY = ',"
      "E12.6/' FNP1 = ',E12.6,'   FNP2 = ',E12.6,'   FNP3 = ',E12.6,'   FNP4 = ',E12.6)");
  const Sizes& z = s.sz;
  Generation& g = s.gen;
  const std::int64_t nkp1 = z.NKP1;
  const std::int64_t delv = nkp1 + 1, wellhead = nkp1 + 2;
  const bool thermal = z.NEQ == nkp1;

  // Wells on a wellbore table start their first rate iteration from 10, or
  // inside the table's rates when they do not reach 10.
  if (first)
    for (std::int64_t j = 1; j <= z.NOGN; ++j)
      if (g.GKTYP(j) == wellhead) g.GWELL0(j) = wellbore_start_rate(s, j);

  if (s.rp.MOP[4] >= 1) write(s.out(), kHead, s.ts.KCYC, s.ts.ITER);

  // Items up to this one belong to a multi-layer well already corrected.
  std::int64_t corrected = 0;
  for (std::int64_t j = 1; j <= z.NOGN; ++j) {
    const std::int64_t n = g.GNEL(j);
    if (n <= 0 || n > z.NELA) continue;  // unknown or inactive element
    const double fac = s.ts.DELTW / s.el.VOL(n);
    const std::int64_t nr = (n - 1) * z.NEQ;
    const std::int64_t nloc = (n - 1) * nkp1, nloc2 = (n - 1) * z.NEQP1 * z.NSPS;
    const std::int64_t ktyp = g.GKTYP(j);
    const std::int64_t ntab = std::abs(g.GLTAB(j));
    const char itab = g.GTYPE(j)[4];

    if (ktyp == delv) {
      if (s.ts.ITER == 1 && ntab > 1 && j > corrected) {
        const std::int64_t nlay = well_layers(s, j, ntab);
        if (nlay > 1) GCOR(s, j, nlay);
        corrected = j + nlay - 1;
      }
      PHASD(s, j, nloc, nloc2, fac);
      g.GRATEA(j) = g.GRATE(j);
      add_terms(s, n);
    } else if (ktyp == wellhead) {
      PHASF(s, j, nloc, nloc2, fac);
      g.GRATEA(j) = g.GRATE(j);
      add_terms(s, n);
    } else if (ktyp == nkp1 + 3 || ktyp == nkp1 + 4) {
      // Volumetric items have no formulation in this build and add nothing
      // (a warning was printed when the sources were loaded).
    } else if (ktyp == nkp1) {  // heat
      if (thermal) {
        if (ntab > 1) {
          double gx = g.GRATE(j), ex = g.GENTH(j);
          TTAB(s, j, ntab, itab, 1, gx, ex);
          if (s.fl.IFAIL != 0) return;
          g.GRATE(j) = gx;
        }
        g.GRATEA(j) = g.GRATE(j);
        s.R(nr + nkp1) -= g.GRATE(j) * fac;
      }
    } else {  // a component
      // A component this module does not carry has no balance to feed; only
      // production by the element's own fluid (PHAS) applies to it.
      const bool balance = ktyp >= 1 && ktyp <= z.NK;
      double gx = g.GRATE(j), ex = g.GENTH(j);
      bool by_element = false;
      if (ntab <= 1) {
        g.GRATEA(j) = gx;
        by_element = gx < 0.0 && itab == ' ';
      } else {
        TTAB(s, j, ntab, itab, 1, gx, ex);
        if (s.fl.IFAIL != 0) return;
        g.GRATE(j) = gx;
        g.GRATEA(j) = gx;
        by_element = itab == ' ';
        if (!by_element) g.GENTH(j) = ex;
      }
      if (by_element) {
        PHAS(s, j, nloc2, gx, fac);
        add_terms(s, n);
      } else if (balance) {
        s.R(nr + ktyp) -= gx * fac;
        if (thermal) s.R(nr + nkp1) -= ex * gx * fac;
      }
    }

    if (s.rp.MOP[4] >= 2) {
      OutList l;
      l.add(g.GELEM(j));
      l.add(g.GSORC(j));
      l.add(g.GRATE(j));
      l.add(g.GENTH(j));
      for (std::int64_t np = 1; np <= z.NPH; ++np) l.add(g.FF((j - 1) * z.NPH + np));
      vwrite(s.out(), kItem, l.view());
    }
  }
}

bool validate_generation(State& s) {
  static const Format kTimes(
      "(' TIME TABLE OF SOURCE *',A5,'* AT ELEMENT *',A5,'*: TIME',I5,' (',1PE12.5,') DOES NOT',"
      "' EXCEED THE TIME BEFORE IT (',1PE12.5,'); THE TIMES MUST INCREASE STRICTLY')");
  static const Format kWellSizes(
      "(' WELLBORE PRESSURE TABLE *',A5,'* OF SOURCE *',A5,'* AT ELEMENT *',A5,'* HAS',I5,"
      "' RATES AND',I5,' ENTHALPIES; AT LEAST 2 OF EACH ARE NEEDED')");
  static const Format kWellOrder(
      "(' WELLBORE PRESSURE TABLE *',A5,'* OF SOURCE *',A5,'* AT ELEMENT *',A5,'*: ',A,I5,' (',"
      "1PE12.5,') DOES NOT EXCEED THE ONE BEFORE IT; THEY MUST INCREASE STRICTLY')");
  static const Format kNoWellTable(
      "(' SOURCE *',A5,'* AT ELEMENT *',A5,'* OF TYPE *',A5,'* HAS NO WELLBORE PRESSURE TABLE')");
  static const Format kMop12(
      "(' MOP(12) =',I3,' CHOOSES NO INTERPOLATION OF GENERATION RATES (0, 1 OR 2 ARE',"
      "' AVAILABLE), BUT SOURCE *',A5,'* AT ELEMENT *',A5,'* HAS A TIME TABLE')");
  static const Format kSkip("(/' ----------------- SKIP FLOW SIMULATION -----------------')");
  static const Format kVolume(
      "(/' WWWWW WARNING WWWWW:',I4,' GENERATION ITEM(S) OF TYPE \"VOL.\", THE FIRST SOURCE *',A5,"
      "'* AT ELEMENT *',A5,'*, HAVE NO EFFECT IN THIS BUILD'/)");
  static const Format kNoComponent(
      "(/' WWWWW WARNING WWWWW: SOURCE *',A5,'* AT ELEMENT *',A5,'* OF TYPE *',A5,'* FEEDS',"
      "' EQUATION',I3,', BUT THIS MODULE HAS',I2,' COMPONENTS; ONLY PRODUCTION BY MOBILITY OR',"
      "' MASS IN PLACE APPLIES TO IT'/)");

  const Sizes& z = s.sz;
  const Generation& g = s.gen;
  const std::int64_t nkp1 = z.NKP1;
  const std::int64_t mop12 = s.rp.MOP[12];
  bool ok = true;
  bool mop12_reported = false;
  std::int64_t volume_items = 0, first_volume = 0;
  std::vector<bool> table_checked(static_cast<std::size_t>(g.NWTAB + 1), false);

  for (std::int64_t j = 1; j <= z.NOGN; ++j) {
    const std::int64_t ktyp = g.GKTYP(j);
    const std::int64_t ntab = std::abs(g.GLTAB(j));
    if (ktyp == nkp1 + 3 || ktyp == nkp1 + 4) {
      if (volume_items++ == 0) first_volume = j;
      continue;
    }
    if (ktyp == nkp1 + 1) continue;  // deliverability: the table count is the number of layers

    if (ktyp == nkp1 + 2) {  // wellhead-pressure well
      const std::int64_t t = g.WTAB(j);
      if (t < 1 || t > g.NWTAB) {
        write(s.out(), kNoWellTable, g.GSORC(j), g.GELEM(j), g.GTYPE(j));
        ok = false;
        continue;
      }
      if (table_checked[static_cast<std::size_t>(t)]) continue;
      table_checked[static_cast<std::size_t>(t)] = true;
      const Name5 file(table_file(g.GTYPE(j)));
      const std::int64_t p0 = g.WPOS(t), ng = g.WNG(t), nh = g.WNH(t);
      if (ng < 2 || nh < 2 || p0 < 0 || p0 + ng + nh + ng * nh > g.WFLO.size()) {
        write(s.out(), kWellSizes, file, g.GSORC(j), g.GELEM(j), ng, nh);
        ok = false;
        continue;
      }
      auto increasing = [&](std::int64_t p, std::int64_t n, const char* what) {
        for (std::int64_t k = 2; k <= n; ++k)
          if (!(g.WFLO(p + k) > g.WFLO(p + k - 1))) {
            write(s.out(), kWellOrder, file, g.GSORC(j), g.GELEM(j), what, k, g.WFLO(p + k));
            return false;
          }
        return true;
      };
      if (!increasing(p0, ng, "RATE")) ok = false;
      if (!increasing(p0 + ng, nh, "ENTHALPY")) ok = false;
      continue;
    }

    if (ktyp > z.NK && ktyp != nkp1)
      write(s.out(), kNoComponent, g.GSORC(j), g.GELEM(j), g.GTYPE(j), ktyp, z.NK);
    if (ntab <= 1) continue;  // a constant rate
    if (mop12 < 0 || mop12 > 2) {
      if (!mop12_reported) write(s.out(), kMop12, mop12, g.GSORC(j), g.GELEM(j));
      mop12_reported = true;
      ok = false;
    }
    const std::int64_t ipos = g.GTPOS(j);
    for (std::int64_t k = 2; k <= ntab; ++k) {
      const double t0 = g.GTTIME(ipos + k - 1), t1 = g.GTTIME(ipos + k);
      if (!(t1 > t0)) {
        write(s.out(), kTimes, g.GSORC(j), g.GELEM(j), k, t1, t0);
        ok = false;
        break;
      }
    }
  }

  if (volume_items > 0)
    write(s.out(), kVolume, volume_items, g.GSORC(first_volume), g.GELEM(first_volume));
  if (!ok) {
    write(s.out(), kSkip);
    ++s.fl.NOSIM;
  }
  return ok;
}

}  // namespace vk
