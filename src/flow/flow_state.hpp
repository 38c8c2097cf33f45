// Values the flow units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <array>
#include <cassert>
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

// Source terms Q(K,M) of one generation item: equation K = 1..NKP1 for
// state M = 1..NEQP1 of its element (state 1 unperturbed, state L+1 with
// primary variable L incremented); room for four equations and five states.
struct SourceTerms {
  static constexpr std::int64_t kMaxK = 4, kMaxM = 5;
  std::array<double, kMaxK * kMaxM> v{};
  double& operator()(std::int64_t k, std::int64_t m) {
    assert(k >= 1 && k <= kMaxK && m >= 1 && m <= kMaxM);
    return v[static_cast<std::size_t>((m - 1) * kMaxK + (k - 1))];
  }
  double operator()(std::int64_t k, std::int64_t m) const {
    assert(k >= 1 && k <= kMaxK && m >= 1 && m <= kMaxM);
    return v[static_cast<std::size_t>((m - 1) * kMaxK + (k - 1))];
  }
};

struct FlowState {
  // Assembly: call counter, and whether mobilities are averaged between the
  // two elements (MOP(11) odd), fixed at the first call.
  std::int64_t icall_multi = 0;
  bool mobility_average = false;

  // Sinks and sources: call counters of QU, PHAS, PHASD, GCOR and of the
  // table units TTAB, FINDL, QINTER, HINTER, PHASF, WF.
  std::int64_t icall_qu = 0, icall_phas = 0, icall_phasd = 0, icall_gcor = 0;
  std::int64_t icall_ttab = 0, icall_findl = 0, icall_qinter = 0, icall_hinter = 0;
  std::int64_t icall_phasf = 0, icall_wf = 0;
  // Source terms of one generation item for every state of its element.
  SourceTerms Q;
  // Multi-layer wells on deliverability, per generation item: cumulative
  // flow capacities of gas, aqueous and NAPL phases below and at the layer,
  // and the flowing density gradient of the wellbore (Pa/m).
  OneBased<double> CG, CL, CN, GAMMA;
};

}  // namespace vk
