// Values the heat exchange with confining beds keeps for the whole run.
#pragma once
#include <cstdint>

#include "common/one_based.hpp"

namespace vk {

struct HeatExchangeState {
  std::int64_t icall_qloss = 0, icall_diffu = 0;
  // Heat-content coefficient of the bed beside each active element at the
  // end of the last converged step (deg C * m).
  OneBased<double> AI;
  // Bed properties fixed at the first call: initial temperature, domain,
  // conductivity and thermal diffusivity.
  double T0 = 0, COND = 0, KAPPA = 0;
  std::int64_t MB = 0;
  double DQDT = 0;  // temperature derivative of the last iteration call
};

}  // namespace vk
