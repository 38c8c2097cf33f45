// Values the file reader, the deck blocks and the permeability modification keep between calls
// (call counters, first-call data, work arrays) and records that only these units use.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

struct RfileState {
  std::int64_t icall_rfile = 0;   // calls of RFILE
  std::int64_t icall_pmin = 0;    // calls of PMIN
  std::int64_t icall_randvk = 0;  // calls of RANDVK
  std::int64_t icall_indata = 0;  // calls of INDATA
};

}  // namespace vk
