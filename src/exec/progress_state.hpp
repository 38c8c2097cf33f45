// What the progress line on standard error remembers between time steps.
#pragma once
#include <cstdint>

namespace vk {

// Where the run stood when the line was last asked for: after the last
// converged step (a step that is being tried does not count).
struct ProgressMark {
  std::int64_t KCYC = 0, KC = 0, ITER = 0, ITERC = 0;
  double SUMTIM = 0, DELTEX = 0;
  double CPU = 0;  // CPU seconds since the run began (read only when MSEC is set)
};

struct ProgressState {
  bool begun = false;      // the first line has been written
  bool off = false;        // switched off by VESKAR_PROGRESS=0
  bool terminal = false;   // standard error is a terminal: one line refreshed in place
  bool ended = false;      // the closing line has been written
  double wall0 = 0;        // wall-clock seconds at the start of the time stepping
  double last = 0;         // wall-clock seconds of the last line written
  std::int64_t lines = 0;  // lines (or refreshes) written
  ProgressMark at;
};

}  // namespace vk
