// Units of the run sequence that are still interim in this build.
#pragma once

namespace vk {
struct State;
void RFILE(State& s);   // file reader
void SINSUB(State& s);  // linear-solver set-up
void INDATA(State& s);  // input printout
void CYCIT(State& s);   // time-stepping executive
}  // namespace vk
