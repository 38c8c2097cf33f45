/*
 * Lays out a unit's registry entry as a fixed 35-column head and its purpose, then any
 * continuation lines.
 */
#include "common/registry.hpp"

namespace vk {

static std::string padded(std::string_view s, std::size_t w) {
  std::string r(s.substr(0, w));
  r.resize(w, ' ');
  return r;
}

std::string registry_head(const UnitInfo& u) {
  std::string date(u.date.substr(0, 17));
  // Blanks go in front so that one-digit days line up: "1 JULY      2011" has 16 characters and
  // gains one.
  if (date.size() < 17) date.insert(0, 17 - date.size(), ' ');
  return padded(u.name, 9) + padded(u.version, 9) + date;
}

void write_registry(LineSink& vers, const UnitInfo& u) {
  static const Format kEntry("(6X,A35,6X,A)");
  static const Format kMore("(47X,A)");
  if (u.blank_before) vers.put("");
  write(vers, kEntry, registry_head(u), u.purpose);
  for (auto m : u.more) write(vers, kMore, m);
}

}  // namespace vk
