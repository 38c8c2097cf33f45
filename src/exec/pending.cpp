// Interim stand-ins for units not yet in this build. Weak, so that the real
// unit replaces its stand-in wherever both are linked.
#include "exec/pending.hpp"

#include "exec/state.hpp"

namespace vk {
[[gnu::weak]] void RFILE(State&) {}
[[gnu::weak]] void SINSUB(State&) {}
[[gnu::weak]] void INDATA(State&) {}
[[gnu::weak]] void EOS(State&) {}
[[gnu::weak]] void BALLA(State&) {}
[[gnu::weak]] void LINEQ(State&) {}
[[gnu::weak]] void SAVEHS(State&) {}
[[gnu::weak]] void QLOSS(State&) {}
[[gnu::weak]] void QU(State&) {}

[[gnu::weak]] void OUT(State&) {}

[[gnu::weak]] double heat_exchange_coefficient(const State&, std::int64_t) { return 0.0; }
}  // namespace vk
