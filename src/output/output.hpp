// Printed results and the mass and volume balances.
#pragma once

namespace vk {
struct State;
void OUT(State& s);    // element, connection, primary-variable and source tables
void BALLA(State& s);  // volume and mass inventory of the active elements
}  // namespace vk
