// Interim stand-ins for units not yet in this build. Weak, so that the real
// unit replaces its stand-in wherever both are linked.
#include "exec/pending.hpp"

#include "exec/state.hpp"

namespace vk {
[[gnu::weak]] void RFILE(State&) {}
[[gnu::weak]] void SINSUB(State&) {}
[[gnu::weak]] void INDATA(State&) {}
[[gnu::weak]] void EOS(State&) {}

[[gnu::weak]] void LINEQ(State&) {}


[[gnu::weak]] void QU(State&) {}




}  // namespace vk
