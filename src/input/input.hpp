// The deck reader.
#pragma once

namespace vk {
struct State;
// Reads the deck from the record after the title through ENDCY or ENDFI.
void INPUT(State& s);
// Refuses decks the simulation cannot run (NK = 3 without the compound's
// properties; heat exchange with confining beds in an isothermal run): each
// prints its reason and increments the skip counter.
void check_deck(State& s);
}  // namespace vk
