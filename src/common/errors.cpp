/*
 * Builds the exception for unreadable input: both constructors compose the whole message through
 * one helper and also keep its parts for the accessors.
 */
#include "common/errors.hpp"

namespace vk {

static std::string describe(const std::string& file, std::int64_t line, int c1, int c2,
                            const std::string& text, const std::string& expected) {
  std::string m = "INPUT ERROR IN FILE *" + file + "*, LINE " + std::to_string(line);
  // Columns count from 1, so c1 = 0 means no column range, and the offending text is then left out
  // too.
  if (c1 > 0) {
    m += ", COLUMNS " + std::to_string(c1) + "-" + std::to_string(c2) + ": \"" + text + "\"";
  }
  if (!expected.empty()) m += " --- " + expected;
  return m;
}

// The base class is initialised first, so describe() reads the strings before the members move
// them away.
InputError::InputError(std::string file, std::int64_t line, int col1, int col2, std::string text,
                       std::string expected)
    : std::runtime_error(describe(file, line, col1, col2, text, expected)),
      file_(std::move(file)),
      line_(line),
      col1_(col1),
      col2_(col2),
      text_(std::move(text)),
      expected_(std::move(expected)) {}

// The reason is kept as expected(); text() stays empty and both columns stay 0.
InputError::InputError(std::string file, std::int64_t line, std::string what)
    : std::runtime_error(describe(file, line, 0, 0, "", what)),
      file_(std::move(file)),
      line_(line),
      expected_(std::move(what)) {}

}  // namespace vk
