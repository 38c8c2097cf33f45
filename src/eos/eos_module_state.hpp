// Values the three-phase equation of state keeps between its calls: the call
// counter, the marker of the first-call work and the working copy of the
// primary variables of the element last processed.
#pragma once
#include <array>
#include <cstdint>

namespace vk {

struct EosModuleState {
  std::int64_t icall = 0;  // calls of EOS (registry)
  bool initialised =
      false;  // constants, domain defaults, description and initial phase conditions done
  // XX(1)..XX(NKP1): primary variables of the element being processed
  // (X + DX during the Newton iteration); index 0 unused.
  std::array<double, 5> XX{};
};

}  // namespace vk
