// Shared part of the fuzz harnesses: a private working directory, the input
// phase of a run (deck reader, deck blocks, mesh maker, file reader, solver
// set-up, input printout) on a fresh State, and the checks every outcome must
// pass. The harnesses differ only in what the fuzzed bytes stand for: the deck,
// or one of the files the file reader loads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vkfuzz {

using Files = std::vector<std::pair<std::string, std::string>>;

// How the input phase ended.
struct Outcome {
  enum class Kind { Done, InputError, Stop, Skipped } kind = Kind::Done;
  int status = 0;        // exit status MAIN would return
  std::string message;   // text of the InputError or Stop
  std::string report;    // what the run printed
  std::string warnings;  // the warning lines (standard error of a run)
};

// Empties the private working directory (created on first use below TMPDIR
// and made the current directory; removed at exit), writes the given files
// into it, and runs the input phase on the deck. Every failure that is not an
// orderly end of the input (InputError, Stop) escapes and is a finding, and so
// is an orderly end that breaks the checks below (an InputError that names no
// file, a Stop that reports success, a report with NaN in it).
Outcome input_phase(const std::string& deck, const Files& files);

// Bounds of a simulation in the fuzzer: few steps, few iterations, a small
// mesh and a CPU limit, so that one input stays quick.
struct SimBounds {
  std::int64_t max_steps = 3;       // MCYC at most
  std::int64_t max_iterations = 8;  // NOITE at most
  std::int64_t max_elements = 400;  // larger meshes are skipped after the input
  std::int64_t max_connections = 1000;
  std::int64_t cpu_seconds = 1;  // MSEC at most (looked at between steps)
  double alarm_seconds = 2.5;    // CPU seconds of the time stepping, then it ends as on a signal
};

// The input phase as above, then (when the deck asks for a simulation and the
// mesh is within the bounds) the time stepping, bounded as given. Besides the
// checks of the input phase, no file the run wrote and no report may hold a
// NaN or an infinity in a number field.
Outcome simulation(const std::string& deck, const Files& files, const SimBounds& bounds);

// Splits a fuzz input into a main file and further files: a line
// "#FILE name" starts a new file; names are cut to 5 characters of
// [A-Za-z0-9] (the wellbore-table names a GENER record can hold), others are
// dropped.
std::pair<std::string, Files> split_files(const std::uint8_t* data, std::size_t size);

// Bytes as text, capped so that one input stays quick.
std::string text_of(const std::uint8_t* data, std::size_t size, std::size_t cap = 1 << 16);

// A deck built on the quick-start example (a 1-D column of 20 elements and a
// boundary element, one injection), with the blocks a harness supplies as a
// file left out.
struct DeckOptions {
  bool start = true;   // START: initial conditions by name, defaults for the rest
  bool index = false;  // INDEX: initial conditions carry a phase-state index
  bool eleme = true;   // ELEME and CONNE blocks (else MESH is read as it stands)
  bool gener = true;   // GENER block (else GENER is read as it stands)
  std::string mop = "000000000000000400006000";  // MOP(1..24)
  std::string rocks;                             // ROCKS block; empty: the example's sand
  std::string extra;                             // blocks placed before ENDCY
};
std::string deck(const DeckOptions& o);

}  // namespace vkfuzz
