// The deck reader.
#pragma once

namespace vk {
struct State;
// Reads the deck from the record after the title through ENDCY or ENDFI.
void INPUT(State& s);
}  // namespace vk
