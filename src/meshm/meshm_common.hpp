// Helpers shared by the mesh-maker units: the character table of generated
// names, reading the deck with a clear error at its end, stopping after a
// printed message, and the capacity check made before a mesh file is written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/errors.hpp"
#include "common/format.hpp"
#include "state/state.hpp"

namespace vk::meshm {

// Generated names are built from these 35 characters; CT(1) = '1', CT(10) = 'A'.
inline constexpr std::string_view kCharTable = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::int64_t kNCT = 35;

inline char CT(std::int64_t i) { return kCharTable[static_cast<std::size_t>(i - 1)]; }

// Reads one statement from the deck; the end of the deck inside the mesh
// maker's sub-blocks is an input error naming what was expected.
template <class... T>
void deck_read(State& s, const Format& fmt, std::string_view what, T&&... targets) {
  if (read(*s.deck, fmt, std::forward<T>(targets)...) == ReadStatus::Eof)
    throw InputError(s.deck->name(), s.deck->line(),
                     "END OF INPUT INSIDE BLOCK MESHM, EXPECTED " + std::string(what));
}

// The message has been printed: stop the program on inconsistent input,
// naming the record of `where` (the deck, or the file being read) that was
// read last.
[[noreturn]] inline void stop_input(const LineSource& where) {
  throw Stop{kExitInput, "INPUT ERROR IN FILE *" + where.name() + "*, LINE " +
                             std::to_string(where.line()) +
                             " --- THE MESH MAKER CANNOT GO ON FROM THIS RECORD"};
}
[[noreturn]] inline void stop_input(const State& s) { stop_input(*s.deck); }

// Refuses a generated mesh that does not fit the element and connection
// arrays, before anything is written. file is the file that is not written.
void check_capacity(State& s, std::int64_t nel, std::int64_t ncon, std::string_view file);

// A record of five blanks, which ends the element and connection sections.
inline constexpr std::string_view kBlankRecord = "     ";

// True when columns 1-5 of the record are blank (or the record is shorter).
inline bool blank_name(std::string_view rec) {
  return rec.substr(0, 5).find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace vk::meshm
