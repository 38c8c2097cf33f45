// Interim: the sub-blocks are read past until the closing blank record.
#include "meshm/meshm.hpp"

#include <string>

#include "exec/state.hpp"

namespace vk {

void MESHM(State& s) {
  std::string rec;
  while (s.deck->get(rec)) {
    if (rec.find_first_not_of(' ') == std::string::npos) return;
  }
}

}  // namespace vk
