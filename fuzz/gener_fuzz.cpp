// The sinks and sources: the fuzzed bytes are the file GENER, with its time
// tables, followed by flowing-wellbore-pressure table files ("#FILE Fname"
// starts one) that its F-type sources name. The mesh is the quick-start column.
#include <cstddef>
#include <cstdint>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [gener, files] = vkfuzz::split_files(data, size);
  files.emplace_back("GENER", gener);
  vkfuzz::DeckOptions o;
  o.gener = false;
  o.extra = "GOFT \nA1  1\nA1  2\n\n";
  vkfuzz::input_phase(vkfuzz::deck(o), files);
  return 0;
}
