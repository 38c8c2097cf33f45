// Interim stand-ins for units not yet in this build: they do nothing, so a
// deck that reaches them runs through to the registry summary. Weak, so that
// the real unit replaces its stand-in as soon as it is linked in.
#include "exec/pending.hpp"

#include "exec/state.hpp"

namespace vk {
[[gnu::weak]] void RFILE(State&) {}
[[gnu::weak]] void SINSUB(State&) {}
[[gnu::weak]] void INDATA(State&) {}
[[gnu::weak]] void CYCIT(State&) {}
}  // namespace vk
