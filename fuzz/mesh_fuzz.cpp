// The mesh files: the fuzzed bytes are the file MESH. It is read by the file
// reader as it stands (with the element and connection lists resolved, FOFT,
// COFT and ELST names looked up and the input printed), and it is the primary
// mesh that the multiple-continua generator turns into MINC, which the file
// reader then loads.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string mesh = vkfuzz::text_of(data, size);

  vkfuzz::DeckOptions plain;
  plain.eleme = false;
  plain.mop = "000000100000000400006000";  // MOP(7) = 1: print the input data
  plain.extra =
      "FOFT \nA1  1\nA1 20\n\n"
      "COFT \nA1  1A1  2\nA1 20B1  1\n\n";
  vkfuzz::input_phase(vkfuzz::deck(plain), {{"MESH", mesh}});

  vkfuzz::DeckOptions minc;
  minc.eleme = false;
  minc.extra = "MESHM\nMINC \nPART ONE-D\n  3  1OUT 1.000E+01\n 1.000E-02\n\n";
  vkfuzz::input_phase(vkfuzz::deck(minc), {{"MESH", mesh}});
  return 0;
}
