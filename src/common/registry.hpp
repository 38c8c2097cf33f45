// The program-unit registry kept in the file VERS: each unit counts its calls
// and on the first one writes its entry, laid out (6X,A35,6X,A):
// name (9 columns), version (9), date (17: day right-justified in 2 columns,
// a blank, month in 10, year), six blanks, purpose; continuation lines carry
// their text from column 48.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/format.hpp"
#include "common/threads.hpp"

namespace vk {

struct UnitInfo {
  std::string_view name;
  std::string_view version;
  std::string_view date;  // as written, e.g. "30 JUNE      2011" or "1 JULY      2011"
  std::string_view purpose;
  std::initializer_list<std::string_view> more = {};  // continuation lines
  bool blank_before = false;                          // an empty line before the entry
};

// The 35-character head of an entry: name, version, date.
std::string registry_head(const UnitInfo& u);
// Writes the entry of the unit to the sink.
void write_registry(LineSink& vers, const UnitInfo& u);

// Counts a call of a unit; writes its entry on the first call. Returns true on
// the first call. vers may be null (tests without a VERS file).
// Inside a threaded loop a unit already entered is not counted again (the
// counter is shared by the threads), and a first call is done on one thread.
inline bool enter_unit(std::int64_t& icall, LineSink* vers, const UnitInfo& u) {
  if (in_parallel()) {
    if (icall == 0) throw SerialOnly{};
    return false;
  }
  ++icall;
  if (icall != 1) return false;
  if (vers) write_registry(*vers, u);
  return true;
}

}  // namespace vk
