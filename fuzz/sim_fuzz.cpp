// The simulation: the fuzzed bytes are the input deck, read through the whole
// input phase and then marched in time for a few steps of a few Newton
// iterations each (decks with meshes beyond a few hundred elements stop after
// the input), in an empty working directory. Besides the checks of the input
// phase, no number in the report or in a file the run wrote may be NaN or
// infinite.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vkfuzz::simulation(vkfuzz::text_of(data, size), {}, vkfuzz::SimBounds{});
  return 0;
}
