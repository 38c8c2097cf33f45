// The time-stepping executive and its helpers.
#pragma once

namespace vk {
struct State;
void CYCIT(State& s);   // march in time
void CONVER(State& s);  // update after a converged step, choose the next step
void TSTEP(State& s);   // shorten the step to end on the next print time
// Writes the heat-exchange coefficients of the active elements to TABLE.
void write_heat_exchange_table(State& s);
}  // namespace vk
