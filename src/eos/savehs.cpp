// Hysteresis bookkeeping after a converged step. The three-phase capillary
// pressure of this system has no hysteretic curve (a domain asking for one is
// refused at the first equation-of-state evaluation), so no element carries a
// hysteretic state to update: the committed histories pass through unchanged.
#include "eos/savehs.hpp"

#include "common/registry.hpp"
#include "state/state.hpp"

namespace vk {

namespace {
const UnitInfo kSAVEHS{"SAVEHS", "2.0", "18 DECEMBER  2007", "SAVES HYSTERSTIC MODEL"};
}  // namespace

void SAVEHS(State& s) { enter_unit(s.hys.icall_savehs, s.vers(), kSAVEHS); }

}  // namespace vk
