// Values the linear-equation interface, the preprocessing and the banded solver keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

struct LinsysState {
};

}  // namespace vk
