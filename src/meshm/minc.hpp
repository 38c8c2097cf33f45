// Multiple interacting continua: an existing primary mesh (file MESH) is
// refined into a fracture continuum and nested matrix shells per element and
// written to MINC.
#pragma once
#include <cstdint>

namespace vk {
struct State;
// Executive: PART, GEOM, MINCME in this order.
void MINC(State& s);
// Reads the partitioning specifications from the deck.
void PART(State& s);
// Volume fractions, interface distances and areas and nodal distances.
void GEOM(State& s);
// Fraction of the matrix volume within distance x of the fractures.
double PROX(State& s, double x);
// Distance x with PROX(x) = t, by bisection between xl and xr (both updated).
double INVER(State& s, double t, double& xl, double& xr);
// Reads the primary mesh from MESH and writes the secondary mesh to MINC.
void MINCME(State& s);
}  // namespace vk
