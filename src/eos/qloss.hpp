// Heat exchange with confining beds.
#pragma once
#include <cstdint>

namespace vk {
struct State;
// Iteration call (KON = 1): adds the heat lost to the beds to the energy
// residuals and the Jacobian; converged call (KON = 2): advances the beds'
// heat-content coefficients.
void QLOSS(State& s);
// Heat-content coefficient of the bed beside active element n (0 before the
// first call).
double heat_exchange_coefficient(const State& s, std::int64_t n);
}  // namespace vk
