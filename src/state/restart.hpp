// The restart file and the time-series files.
#pragma once

namespace vk {
struct State;
// Rewrites SAVE with the primary variables of every element (KCYC is
// decremented by one: the executive calls it for the step not yet computed).
void WRIFI(State& s);
// Appends one line to each time-series file in use (FOFT, COFT, GOFT).
void FGTAB(State& s);
}  // namespace vk
