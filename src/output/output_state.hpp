// Values the output units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

struct OutputState {
  std::int64_t icall_out = 0, icall_balla = 0;
  bool boundary_warned = false;  // the balances said which domains they leave out
};

}  // namespace vk
