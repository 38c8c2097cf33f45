// The mesh maker: entered at the deck keyword MESHM, reads its sub-blocks
// from the deck until a blank record and writes MESH (and MINC).
#pragma once

namespace vk {
struct State;
void MESHM(State& s);
}  // namespace vk
