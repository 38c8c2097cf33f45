// Cost of one full three-phase property evaluation: the property calls the
// equation of state makes for one state of one element in the aqueous + gas +
// NAPL condition (vapour pressures, liquid and vapour densities and energies
// of water and VOC, Henry's constant, viscosities, relative permeabilities,
// capillary pressures). Prints ns per evaluation (best and median of the
// repetitions). Build with -DVESKAR_BENCH=ON in a Release build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "eos/relp_pcap.hpp"
#include "eos/voc.hpp"
#include "eos/water.hpp"
#include "state/state.hpp"

namespace {

// The report is not wanted here.
class Discard : public vk::Report {
 public:
  Discard() : Report(nullptr) {}
  void put(std::string_view) override {}
};

// Benzene (examples/chemp_benzene.dat).
vk::Chemp benzene() {
  vk::Chemp c;
  c.TCRIT = 562.2, c.PCRIT = 48.9, c.ZCRIT = 0.271, c.OMEGA = 0.212, c.DIPOLM = 0.0;
  c.TBOIL = 353.2, c.VPA = -6.98273, c.VPB = 1.33213, c.VPC = -2.62863, c.VPD = -3.33399;
  c.AMO = 78.114, c.CPA = -33.92, c.CPB = 0.4739, c.CPC = -3.017e-4, c.CPD = 7.130e-8;
  c.RHOREF = 885.0, c.TDENRF = 289.0, c.DIFV0 = 9.48e-6, c.TDIFRF = 298.2, c.TEXPO = 1.75;
  c.VLOA = -4.7350, c.VLOB = 1256.4, c.VOLCRT = 259.0;
  c.SOLA = 4.11e-4, c.OCK = 0.083;
  c.given = true;
  return c;
}

struct Phase3 {
  double p, sw, sg, t;
};

// One state: the calls of the three-phase branch, in its order.
double evaluate(vk::State& s, const Phase3& x) {
  double psato = 0, psat = 0, dw = 0, uw = 0, dn = 0, un = 0, dv = 0, uv = 0, dvo = 0, uvo = 0;
  double hc = 0, vw = 0, vn = 0, vg = 0, krw = 0, krg = 0, krn = 0, pcw = 0, pcn = 0;
  vk::SATO(s, x.t, psato);
  vk::SATW(s, x.t, x.sw, psat);
  vk::COWAT(s, x.t, x.p, dw, uw);
  vk::COWATO(s, x.t, x.p, dn, un);
  vk::SUPST(s, x.t, psat, dv, uv);
  vk::SUPSTO(s, x.t, x.p, psato, dvo, uvo);
  vk::HCO(s, x.t, hc);
  const double pair = x.p - psat - psato;
  const double da = 28.96 * pair / (8314.56 * (x.t + 273.15));
  const double dg = da + dv + dvo;
  vk::VISW(s, x.t, x.p, psat, vw);
  vk::VISO(s, x.t, vn);
  vk::VISCO2(s, x.t, x.p, da / dg, dvo / dg, dv, vg);
  vk::RELP(s, x.sw, x.sg, krw, krg, krn, 1);
  vk::PCAP(s, x.t, x.sw, x.sg, dw, pcw, pcn, 1);
  return psato + psat + dw + uw + dn + un + dv + uv + dvo + uvo + hc + vw + vn + vg + krw + krg +
         krn + pcw + pcn;
}

}  // namespace

int main() {
  constexpr int kStates = 1000;
  constexpr int kRounds = 200;
  constexpr int kRepeats = 15;
  Discard report;
  auto sp = std::make_unique<vk::State>();
  vk::State& s = *sp;
  s.report = &report;
  s.chemp = benzene();
  s.dom.RP[1] = vk::Curve{6, {0.1, 0.05, 0.01, 3.0}};
  s.dom.CP[1] = vk::Curve{8, {0.1, 2.0, 10.0, 5.0}};

  std::vector<Phase3> states(kStates);
  for (int i = 0; i < kStates; ++i) {
    const double f = static_cast<double>(i) / kStates;
    states[static_cast<std::size_t>(i)] = {1.0e5 + 2.0e5 * f, 0.3 + 0.3 * f, 0.2 + 0.1 * f,
                                           20.0 + 60.0 * f};
  }
  double check = 0;
  std::vector<double> ns;
  for (int r = 0; r < kRepeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kRounds; ++k)
      for (const Phase3& x : states) check += evaluate(s, x);
    const auto t1 = std::chrono::steady_clock::now();
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / (kRounds * kStates));
  }
  if (s.fl.IFAIL != 0) {
    std::fprintf(stderr, "props_bench: IFAIL = %lld\n", static_cast<long long>(s.fl.IFAIL));
    return 1;
  }
  std::sort(ns.begin(), ns.end());
  std::printf("three-phase property evaluation (one state of one element), %d states x %d\n",
              kStates, kRounds);
  std::printf("  best   %8.1f ns per evaluation\n", ns.front());
  std::printf("  median %8.1f ns per evaluation   (checksum %.6e)\n", ns[ns.size() / 2], check);
  return 0;
}
