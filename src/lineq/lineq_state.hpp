// Values the lineq units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

struct LineqState {
};

}  // namespace vk
