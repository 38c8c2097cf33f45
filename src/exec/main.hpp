// The run sequence and its service units.
#pragma once
#include <cstdint>

#include "common/format.hpp"

namespace vk {

struct State;

// Runs the program on standard input/output in the current directory;
// returns the exit status.
int MAIN();
// The same with the deck and report given (tests).
int MAIN(LineSource& deck, class Report& report);
// The run sequence on a state whose deck and report are set: banner, files,
// input, simulation, registry summary. Returns the exit status; errors
// propagate as exceptions (MAIN catches them). Tests inspect the state after.
int run_sequence(State& s);

void IO(State& s);
void FLOP(State& s);
// CPU time in seconds since the first call of the run.
void SEC(State& s, double& t);
// Stopwatch: icase 0 starts it; otherwise telap = now - start, tnow = now.
void THYME(State& s, std::int64_t icase, double& telap, double& tnow);
// Prints the registry of the units called in this run from VERS, truncating
// VERS after the last entry written.
void registry_summary(State& s);

}  // namespace vk
