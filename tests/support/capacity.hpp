// Tests whose expected messages and sizes are those of the default capacities (a build configured
// with other VESKAR_MNEL, VESKAR_MNCON, VESKAR_MNOGN or VESKAR_MGTAB skips them).
#pragma once
#include "state/capacity.hpp"

namespace vktest {

inline bool default_capacities() {
  return vk::kCapacity.MNEL == 12000 && vk::kCapacity.MNCON == 25000 &&
         vk::kCapacity.MNOGN == 300 && vk::kCapacity.MGTAB == 2000;
}

inline constexpr const char* kDefaultCapacitiesOnly =
    "written for the default capacities (12000 elements, 25000 connections, 300 sources, 2000 "
    "table data)";

}  // namespace vktest
