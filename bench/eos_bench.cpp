// One equation-of-state pass over 12,000 three-phase elements, all NEQP1
// states of each, as in one Newton iteration of a large problem. Prints the
// time per pass and per state (best and median of the repetitions).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "eos/eos.hpp"
#include "state/state.hpp"

namespace {

// The report is not wanted here.
class Discard : public vk::Report {
 public:
  // The base class gets no file, so put must stay overridden to drop what is written.
  Discard() : Report(nullptr) {}
  void put(std::string_view) override {}
};

// Trichloroethylene.
vk::Chemp compound() {
  vk::Chemp c;
  c.TCRIT = 572.0, c.PCRIT = 50.5, c.ZCRIT = 0.265, c.OMEGA = 0.213, c.DIPOLM = 0.9;
  c.TBOIL = 360.4, c.VPA = -7.38190, c.VPB = 1.94817, c.VPC = -3.03294, c.VPD = -5.34536;
  c.AMO = 131.389, c.CPA = 30.17, c.CPB = 0.2287, c.CPC = -2.229e-4, c.CPD = 8.244e-8;
  c.RHOREF = 1464.0, c.TDENRF = 293.15, c.DIFV0 = 7.9e-6, c.TDIFRF = 298.15, c.TEXPO = 1.8;
  c.VLOC = 0.545, c.VLOD = 298.15, c.VOLCRT = 256.0;
  c.SOLA = 1.5e-4, c.OCK = 0.126;
  c.given = true;
  return c;
}

}  // namespace

int main() {
  constexpr std::int64_t kElements = 12000;
  constexpr int kPasses = 30;
  Discard report;
  auto sp = std::make_unique<vk::State>();
  vk::State& s = *sp;
  // State holds a bare pointer, so report must outlive it; declared before sp, it is destroyed
  // after it.
  s.report = &report;
  s.sz.NEL = s.sz.NELA = kElements;
  s.sz.NM = 1;
  s.rp.DFAC = 1.0e-8;
  s.rp.IRP = vk::Curve{6, {0.1, 0.05, 0.01, 3.0}};
  s.rp.ICP = vk::Curve{8, {0.1, 2.0, 10.0, 5.0}};
  s.chemp = compound();
  for (std::int64_t n = 1; n <= kElements; ++n) {
    // f runs from 0.00 to 0.99 and repeats every 100 elements, so a pass covers a spread of
    // states.
    const double f = static_cast<double>(n % 100) / 100.0;
    // L is the zero-based start of element n's NKP1 values, while X counts from 1: element 2
    // begins at X(NKP1 + 1).
    const std::int64_t L = (n - 1) * s.sz.NKP1;
    s.el.ELEM(n) = vk::Name5("B" + std::to_string(10000 + n % 10000));
    s.el.IMAT(n) = 1;
    s.X(L + 1) = 1.0e5 + 2.0e5 * f;     // P
    s.X(L + 2) = 0.3 + 0.3 * f;         // SW
    // The NAPL takes what is left: 1 - 0.3 - 0.2 = 0.5 at f = 0 and 1 - 0.597 - 0.299 = 0.104 at f
    // = 0.99, so every element starts with three phases.
    s.X(L + 3) = 10.0 + 0.2 + 0.1 * f;  // SG + 10
    s.X(L + 4) = 20.0 + 60.0 * f;       // T
  }
  s.ts.KC = 0;
  vk::EOS(s);  // first call: description, initial conditions
  s.ts.KC = 1;
  s.ts.KCYC = 1;
  s.ts.ITER = 1;

  std::vector<double> t;
  for (int i = 0; i < kPasses; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    vk::EOS(s);
    const auto t1 = std::chrono::steady_clock::now();
    // Tested after t1 so that the check is not timed; one failed pass ends the run without
    // figures.
    if (s.fl.IFAIL != 0) {
      std::fprintf(stderr, "eos_bench: IFAIL = %lld\n", static_cast<long long>(s.fl.IFAIL));
      return 1;
    }
    t.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  // Ascending order puts the fastest pass in front; with 30 passes the median is t[15], the upper
  // of the two middle values.
  std::sort(t.begin(), t.end());
  const double states = static_cast<double>(kElements * s.sz.NEQP1);
  std::printf("EOS, %lld three-phase elements, %lld states each, %d passes\n",
              static_cast<long long>(kElements), static_cast<long long>(s.sz.NEQP1), kPasses);
  std::printf("  best   %8.3f ms per pass  %6.3f us per state\n", t.front() * 1e3,
              t.front() / states * 1e6);
  std::printf("  median %8.3f ms per pass  %6.3f us per state  (target 1.5 us)\n",
              t[t.size() / 2] * 1e3, t[t.size() / 2] / states * 1e6);
  return 0;
}
