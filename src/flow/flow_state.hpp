// Values the flow units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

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

// What one connection adds to the residuals and the diagonal blocks of its two
// elements (equation K, variable L at (K-1)*NEQ+L), computed side by side for
// a chunk of connections and then added in connection order; zpos is the
// position after which its off-diagonal entries are stored.
struct ConnectionTerms {
  std::int64_t zpos = 0;
  bool act1 = false, act2 = false;
  std::array<double, 5> r1{}, r2{};   // F1(K)*DELT/V1 subtracted from, F1(K)*DELT/V2 added to R
  std::array<double, 17> c1{}, c2{};  // added to the block of element 1, subtracted from element 2
};

// Connections whose terms are held at one time.
inline constexpr std::int64_t kConnectionChunk = 16384;

// The gather of one chunk of connections: the active elements its connections
// touch, each with its entries in connection order (offset of the connection
// in the chunk times 2, plus 1 where the element is the second one).
struct ChunkGather {
  std::vector<std::int32_t> elems;
  std::vector<std::int32_t> first;  // entries of elems[j]: first[j] .. first[j+1]-1
  std::vector<std::int32_t> entries;
};

// What the assembly derives once from the connections of the mesh: for every
// connection the number of connections before it that store off-diagonal
// blocks (index i-1 for connection i, the total at NCON), and the gather of
// every chunk.
struct AssemblyPlan {
  std::int64_t ncon = -1, nela = -1, chunk = 0;
  std::vector<std::int32_t> coupled_before;
  std::vector<ChunkGather> chunks;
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
  // Assembly: terms of one chunk of connections, and the plan of the gather.
  std::vector<ConnectionTerms> terms;
  AssemblyPlan plan;
};

}  // namespace vk
