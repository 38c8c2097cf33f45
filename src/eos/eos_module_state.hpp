// Values the three-phase equation of state keeps between its calls: the call
// counter, the marker of the first-call work and the working copy of the
// primary variables of the element last processed.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace vk {

// One thread's working copy of XX while elements go side by side, aligned so
// that no two threads write to one cache line.
struct alignas(64) EosLane {
  std::array<double, 5> XX{};
};

struct EosModuleState {
  std::int64_t icall = 0;  // calls of EOS (registry)
  bool initialised =
      false;  // constants, domain defaults, description and initial phase conditions done
  // XX(1)..XX(NKP1): primary variables of the element being processed
  // (X + DX during the Newton iteration); index 0 unused.
  std::array<double, 5> XX{};
  // Elements evaluated side by side: each thread's working copy, the elements
  // of the window abandoned to one thread, and per element of the window its
  // secondary parameters, increments and derivative increments as they were.
  std::vector<EosLane> lanes;
  std::vector<char> abandoned;
  std::vector<double> saved;
};

// Elements per thread in one window of the threaded equation of state. The
// threads meet once per window, and a meeting costs about as much as a few
// hundred elements; the window keeps about 1.3 KB per element.
inline constexpr std::int64_t kWindowPerThread = 1024;

}  // namespace vk
