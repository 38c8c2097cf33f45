// Values the input units keep between calls (call counters, first-call data,
// work arrays) and records that only these units use.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/one_based.hpp"
#include "common/text.hpp"

namespace vk {

// Capacities of the deck reader's own tables.
inline constexpr std::int64_t kMaxComments = 50;  // stored records with unknown keywords
inline constexpr std::int64_t kMaxIndom = 27;     // INDOM entries

// One entry of the INDOM block: a domain name, its phase-state index (INDEX
// mode) and NKIC+1 primary variables, held until the end of the deck, when
// the entries are matched against the domains.
struct IndomEntry {
  Name5 name;
  std::int64_t index = 0;
  std::int64_t nval = 0;         // NKIC+1 when the entry was read
  std::array<double, 22> dep{};  // values 1..nval at [1..]
};

struct InputState {
  std::int64_t icall_input = 0;  // calls of INPUT

  // Records whose columns 1-5 hold no keyword: their count, and the first 50.
  std::int64_t ncomment = 0;
  std::vector<FStr<80>> comments;

  // INDOM entries in the order read.
  std::vector<IndomEntry> indom;

  // Elements dropped for a material name that matched no domain (deck block
  // ELEME and file MESH), and the distinct names in the order met: a mesh
  // left without active elements is refused naming them.
  std::int64_t dropped_elements = 0;
  std::vector<Name5> unknown_materials;
  void drop_elements(const Name5& material, std::int64_t n) {
    dropped_elements += n;
    if (std::find(unknown_materials.begin(), unknown_materials.end(), material) ==
        unknown_materials.end())
      unknown_materials.push_back(material);
  }

  // Lines of the record PARAM.2 (TSTART, TIMAX, DELTEN ...) and of the first
  // record of prescribed time steps, for the checks after the deck.
  std::int64_t param2_line = 0;
  std::int64_t dtlist_line = 0;
};

}  // namespace vk
