// One-, two- or three-dimensional Cartesian meshes: GXYZ reads the grid
// increments and writes MESH, PCAR prints the element names as slices.
#pragma once
#include <cstdint>

namespace vk {
struct State;
void GXYZ(State& s);
// Prints the nx*ny*nz names in ELEM (in the order GXYZ writes them).
void PCAR(State& s, std::int64_t nx, std::int64_t ny, std::int64_t nz);
}  // namespace vk
