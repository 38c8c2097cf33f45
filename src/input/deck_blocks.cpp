// Interim: the blocks are read past until their closing record.
#include "input/deck_blocks.hpp"

#include <string>

#include "exec/state.hpp"

namespace vk {

namespace {
void skip_block(State& s, bool plus_ends) {
  std::string rec;
  while (s.deck->get(rec)) {
    std::string_view k = std::string_view(rec).substr(0, 5);
    if (rec.find_first_not_of(' ') == std::string::npos) return;
    if (plus_ends && k.substr(0, 3) == "+++") return;
  }
}
}  // namespace

void deck_eleme(State& s) { skip_block(s, false); }
void deck_conne(State& s) { skip_block(s, true); }
void deck_gener(State& s) { skip_block(s, true); }
void deck_incon(State& s) { skip_block(s, true); }

}  // namespace vk
