// The three-phase equation of state for water, air and one volatile organic
// compound: recognises each element's phase condition, switches primary
// variables where phases appear or disappear, and fills the secondary-
// parameter array PAR for the current state and for each incremented primary
// variable.
#pragma once

namespace vk {

struct State;

// Evaluates the secondary parameters of all elements (first call of a run,
// KC = 0) or of the active elements (later calls). Sets IFAIL and returns at
// the first element that cannot be evaluated; on the first call any failure
// or phase change stops the run.
void EOS(State& s);

}  // namespace vk
