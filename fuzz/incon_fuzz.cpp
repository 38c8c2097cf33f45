// The initial conditions: the fuzzed bytes are the file INCON (or a SAVE file
// of an earlier run), read for the quick-start column with one entry for every
// element, by element name after START, with phase-state indexes, and with
// hysteresis histories.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"

namespace {

// A sand whose relative permeability is the hysteretic curve (type 12).
const char* kHystereticRocks =
    "ROCKS\n"
    "SAND     2 2.650E+03 3.500E-01 1.000E-12 1.000E-12 1.000E-12 2.500E+00 1.000E+03\n"
    " 0.000E+00 0.000E+00 2.500E+00\n"
    "   12      1.500E-01 5.000E-02 1.000E-02 3.000E+00 5.000E-01 2.000E-01 1.000E-01\n"
    " 1.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00 0.000E+00\n"
    "    9      0.000E+00\n"
    "\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vkfuzz::Files files{{"INCON", vkfuzz::text_of(data, size)}};
  vkfuzz::DeckOptions every;
  every.start = false;
  vkfuzz::input_phase(vkfuzz::deck(every), files);

  vkfuzz::DeckOptions by_name;
  vkfuzz::input_phase(vkfuzz::deck(by_name), files);

  vkfuzz::DeckOptions index;
  index.index = true;
  vkfuzz::input_phase(vkfuzz::deck(index), files);

  vkfuzz::DeckOptions hyst;
  hyst.rocks = kHystereticRocks;
  hyst.mop = "000000000000200400006000";  // MOP(13) = 2: entries carry their histories
  vkfuzz::input_phase(vkfuzz::deck(hyst), files);
  return 0;
}
