// Hysteresis bookkeeping after a converged step.
#pragma once

namespace vk {
struct State;
void SAVEHS(State& s);
}  // namespace vk
