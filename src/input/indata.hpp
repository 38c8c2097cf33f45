// Printout of the input data (deck parameters, domains, elements,
// connections, sinks and sources, initial conditions), called by the run
// sequence after the files are loaded when MOP(7) is not zero.
#pragma once

namespace vk {
struct State;
void INDATA(State& s);
}  // namespace vk
