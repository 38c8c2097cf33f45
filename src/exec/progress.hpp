// A progress line on standard error while the time steps run: step, simulated
// time and its share of TIMAX, the last time step and its Newton iterations,
// the wall time and an estimate of the time left. On a terminal the line is
// refreshed in place; otherwise a line is written at the start, at most once a
// minute, and at the end. The report never sees it. VESKAR_PROGRESS=0 in the
// environment switches it off.
#pragma once

namespace vk {

struct State;

// Once per pass of the time loop, before the next step starts.
void report_progress(State& s);
// At the end of the run, whatever ended it: the closing line.
void end_progress(State& s);

// The same with the wall-clock reading (seconds on any steady clock) and the
// CPU seconds used since the run began given, for tests.
void report_progress_at(State& s, double wall, double cpu = 0);
void end_progress_at(State& s, double wall);

}  // namespace vk
