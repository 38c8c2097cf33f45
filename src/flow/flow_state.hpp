// Values the flow units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

struct FlowState {
  // Assembly: call counter, and whether mobilities are averaged between the
  // two elements (MOP(11) odd), fixed at the first call.
  std::int64_t icall_multi = 0;
  bool mobility_average = false;
};

}  // namespace vk
