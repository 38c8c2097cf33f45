// Deck blocks ELEME, CONNE, GENER and INCON: transcribed record by record to
// the files MESH, GENER and INCON. Each is entered from the keyword loop after
// its keyword record and returns with the deck positioned after the block.
#pragma once

namespace vk {
struct State;
void deck_eleme(State& s);
void deck_conne(State& s);
void deck_gener(State& s);
void deck_incon(State& s);
}  // namespace vk
