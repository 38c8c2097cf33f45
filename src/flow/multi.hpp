// Assembly of residuals and Jacobian.
#pragma once

namespace vk {
struct State;
// Residuals R, Jacobian (NZ, IRN, ICN, CO) and the convergence measure RMAX
// for the state X+DX of the current iteration.
void MULTI(State& s);
}  // namespace vk
