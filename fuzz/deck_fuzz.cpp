// The deck reader: the fuzzed bytes are the input deck, read through the whole
// input phase (parameter blocks, the ELEME, CONNE, GENER and INCON blocks and
// the files written from them, the mesh maker, the file reader) in an empty
// working directory.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vkfuzz::input_phase(vkfuzz::text_of(data, size), {});
  return 0;
}
