// Values the three-phase equation of state keeps between its calls: the call
// counter, the marker of the first-call work and the working copy of the
// primary variables of the element last processed.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace vk {

struct EosModuleState {
  std::int64_t icall = 0;  // calls of EOS (registry)
  bool initialised =
      false;  // constants, domain defaults, description and initial phase conditions done
  // XX(1)..XX(NKP1): primary variables of the element being processed
  // (X + DX during the Newton iteration); index 0 unused.
  std::array<double, 5> XX{};
  // Elements evaluated side by side: each thread's working copy of XX, the
  // elements of the window abandoned to one thread, and the window's secondary
  // parameters, increments and derivative increments as they were before it.
  std::vector<std::array<double, 5>> lanes;
  std::vector<char> abandoned;
  std::vector<double> saved_par, saved_dx, saved_delx;
};

// Elements per thread in one window of the threaded equation of state.
inline constexpr std::int64_t kWindowPerThread = 256;

}  // namespace vk
