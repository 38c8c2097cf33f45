// Values the lineq units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"
#include "common/text.hpp"
#include "lineq/kernel_plan.hpp"

namespace vk {

struct LineqState {
  // Step length α and direction weight β of the latest iteration performed by
  // the conjugate-gradient-squared (DCGS) and bi-conjugate-gradient (DBCG)
  // iterations; their traces print them at iteration 0 of the next call.
  double cgs_ak = 0.0, cgs_bk = 0.0;
  double bcg_ak = 0.0, bcg_bk = 0.0;
  // Row forms and level schedules of the threaded solver kernels, kept while
  // the pattern of the Jacobian stays the same.
  KernelPlan plan;
};

}  // namespace vk
