// Block-by-block permeability modification: the modifiers PMX of the elements
// are taken as read, or drawn at random ("linear" or "logarithmic"), and
// optionally shifted, as the domain "SEED " of block ROCKS selects.
#pragma once

namespace vk {
struct State;
void PMIN(State& s);
// One step of the multiplicative-congruential generator on the real state S
// (the last number drawn, initially the seed); returns the new number in S.
void RANDVK(State& s, double& S);
}  // namespace vk
