/*
 * Writes warnings and notes to one stream; both warning forms pass through emit, which counts
 * before tell prints, so a null stream silences the text but not the count.
 */
#include "common/diagnostics.hpp"

namespace vk {

void tell(Diagnostics& d, const std::string& line) {
  if (d.err == nullptr) return;
  if (d.line_open) std::fputc('\n', d.err);
  d.line_open = false;
  std::fputs(line.c_str(), d.err);
  std::fputc('\n', d.err);
  // Flushed after every line, so the text is already out if the process then aborts.
  std::fflush(d.err);
}

static void emit(Diagnostics& d, const std::string& line) {
  ++d.warnings;
  tell(d, line);
}

void warn_at(Diagnostics& d, const std::string& file, std::int64_t line, int c1, int c2,
             const std::string& what) {
  std::string m = "WARNING IN FILE *" + file + "*, LINE " + std::to_string(line);
  if (c1 > 0) m += ", COLUMNS " + std::to_string(c1) + "-" + std::to_string(c2);
  emit(d, m + ": " + what);
}

void warn(Diagnostics& d, const std::string& what) { emit(d, "WARNING: " + what); }

void warning_summary(Diagnostics& d) {
  if (d.warnings == 0 || d.err == nullptr) return;
  // A count of 1 prints "1 WARNING GIVEN", 2 prints "2 WARNINGS GIVEN".
  std::fprintf(d.err, "%lld WARNING%s GIVEN\n", static_cast<long long>(d.warnings),
               d.warnings == 1 ? "" : "S");
  std::fflush(d.err);
}

}  // namespace vk
