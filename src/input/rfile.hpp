// The file reader: loads the mesh (MESH, or MINC after a multiple-continua
// mesh was generated in this run), the sinks and sources (GENER, with their
// time tables and flowing-wellbore-pressure tables) and the initial conditions
// (INCON, also a SAVE file of an earlier run), completes MESH and GENER with
// the resolved element numbers, and resolves the ELST, FOFT, COFT and GOFT
// names. A fatal condition prints its message, increments NOSIM and returns.
#pragma once
#include <cstdint>

namespace vk {
struct State;
void RFILE(State& s);

// Slot (1..NKP1) of the element's primary variables that takes initial value
// k (1..NKIC+1): the component values in order, the last one (temperature) in
// slot NKP1; 0 when the value has no slot (NKIC > NK). With NKIC = NK, the
// default, value k goes to slot k.
std::int64_t initial_slot(const State& s, std::int64_t k);
}  // namespace vk
