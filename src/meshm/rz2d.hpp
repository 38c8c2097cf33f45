// Radially symmetric (R-Z) meshes: RZ2D reads radii and layers and computes
// the ring geometry, WRZ2D writes the elements and connections to MESH, and
// PRZ2D prints the element names as vertical slices.
#pragma once
#include <cstdint>

namespace vk {
struct State;
void RZ2D(State& s);
// iopt 1 writes the elements ring by ring ("RZ2D"), 2 layer by layer ("RZ2DL").
void WRZ2D(State& s, std::int64_t iopt);
// Prints the names of rings i1..nr of all nlay layers, taken from ELEM in the
// order written with switch iopt.
void PRZ2D(State& s, std::int64_t iopt, std::int64_t i1, std::int64_t nr, std::int64_t nlay);
}  // namespace vk
