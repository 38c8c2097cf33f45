// Warnings about input that is probably wrong, and progress notes: one line
// each on standard error, never in the report. The count is kept so that the
// end of the run can say how many warnings were given.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace vk {

struct Diagnostics {
  std::FILE* err = stderr;  // where warnings go (tests may redirect it)
  std::int64_t warnings = 0;
  bool line_open = false;  // a progress line refreshed in place awaits its newline
};

// "WARNING IN FILE *file*, LINE n, COLUMNS c1-c2: what" (columns left out when c1 <= 0).
void warn_at(Diagnostics& d, const std::string& file, std::int64_t line, int c1, int c2,
             const std::string& what);
// "WARNING: what", for items without a record of their own (an element, a
// source or a domain named in the text).
void warn(Diagnostics& d, const std::string& what);
// One line that is not a warning (why a run ends, a file that could not be
// written); not counted. An open progress line is ended first.
void tell(Diagnostics& d, const std::string& line);
// At the end of a run: "N WARNING(S) GIVEN" when there were any.
void warning_summary(Diagnostics& d);

}  // namespace vk
