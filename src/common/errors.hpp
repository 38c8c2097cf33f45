// The ways out of a run: Stop (the program stops with a status, after MAIN has
// flushed and closed every file) and InputError (unreadable input).
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vk {

// Exit statuses of the program.
enum ExitStatus : int {
  kExitNormal = 0,    // normal end, or ENDFI
  kExitStop = 1,      // the run stopped on an error during the simulation
  kExitInput = 2,     // unreadable or inconsistent input
  kExitSkipped = 3,   // flow simulation skipped on a fatal input condition
  kExitInternal = 4,  // an unexpected failure inside the program
  kExitCpuLimit = 5,  // interrupted: the CPU-time limit MSEC was reached (SAVE written)
  kExitSignal = 6,    // interrupted by SIGTERM or SIGINT (SAVE of the last converged state)
  kExitWrite = 7,     // a file or the report could not be written (old files kept)
};

// Thrown where the program is to stop. message (if any) has already been
// printed or is printed by MAIN before it closes the files.
struct Stop {
  int status = kExitStop;
  std::string message;
};

// A record that cannot be read: names the file, the line, the columns and the
// offending text, and what was expected there.
class InputError : public std::runtime_error {
 public:
  InputError(std::string file, std::int64_t line, int col1, int col2, std::string text,
             std::string expected);
  // Error without a column range (end of file, missing record...).
  InputError(std::string file, std::int64_t line, std::string what);

  const std::string& file() const { return file_; }
  std::int64_t line() const { return line_; }
  int col1() const { return col1_; }
  int col2() const { return col2_; }
  const std::string& text() const { return text_; }
  const std::string& expected() const { return expected_; }

 private:
  std::string file_;
  std::int64_t line_ = 0;
  int col1_ = 0, col2_ = 0;
  std::string text_, expected_;
};

}  // namespace vk
