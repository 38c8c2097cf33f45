// Sequential formatted files with the semantics the simulator's files rely on:
// open an existing or a new file, rewind, backspace, end-of-file mark
// (truncation after the last record written), line-by-line reading and
// writing. After a write the written record is the last one of the file, as
// for any sequential file: the rest is cut off when the file is next
// positioned or closed.
//
// Files that are rewritten whole (SAVE, TABLE, MESH ...) can be rewritten
// atomically: after begin_rewrite() the records go to a new file beside the
// old one (created exclusively under a name of its own, so that it can neither
// follow a symbolic link nor reuse a file that is there), which replaces the
// old one in one rename on commit_rewrite() (also called by endfile(),
// rewind() and close()) once it is flushed and synced to the disk. A run
// killed at any moment leaves either the old or the new complete file.
//
// A write, flush, sync or close that fails stops the program (Stop with
// kExitWrite and a message naming the file and the system's error text). A
// rewrite that fails is discarded: its file is closed and removed, never
// renamed, and the old file stays as it was.
//
// Records are read in bounded pieces: a record longer than kMaxRecord
// characters is an input error naming the file and the line.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/format.hpp"

namespace vk {

// The longest record the program reads from the deck or a file.
inline constexpr std::size_t kMaxRecord = 1000;

// Reads one record (up to the next newline, a trailing carriage return
// dropped) from f; false at the end of the file. Throws InputError naming
// `name` and line `line` when the record exceeds kMaxRecord characters.
bool get_record(std::FILE* f, std::string& record, const std::string& name, std::int64_t line);

class SeqFile : public LineSink, public LineSource {
 public:
  SeqFile() = default;
  explicit SeqFile(std::string path) : path_(std::move(path)) {}
  ~SeqFile() override;
  SeqFile(const SeqFile&) = delete;
  SeqFile& operator=(const SeqFile&) = delete;

  static bool exists(const std::string& path);

  // Opens the file, creating it empty when it does not exist. Positioned at
  // the beginning. Throws Stop when the file cannot be opened.
  void open(const std::string& path);
  // A file to be written from its beginning (status "UNKNOWN" followed by
  // writing from the start): created empty when it does not exist; an existing
  // file keeps its contents until the first record is written or start() is
  // called, so that a run refused before it writes anything leaves it as it was.
  void open_replace(const std::string& path);
  // Empties a file opened by open_replace() that has not been written yet.
  void start();
  bool is_open() const { return f_ != nullptr; }
  const std::string& path() const { return path_; }

  void rewind();
  // Back over the record last read or written; no effect at the beginning.
  void backspace();
  // Cuts the file after the current position (end-of-file mark).
  void endfile();
  void flush();
  void close();

  // Atomic rewrite: see above. abandon_rewrite() removes the records written
  // since begin_rewrite() and keeps the old file (a run stopped by an error in
  // the middle of a rewrite must not commit half a file when it closes).
  void begin_rewrite();
  void commit_rewrite();
  void abandon_rewrite();

  // LineSink / LineSource
  void put(std::string_view record) override;
  bool get(std::string& record) override;
  std::string name() const override { return path_; }
  std::int64_t line() const override { return recno_; }

  // Records passed since the beginning of the file.
  std::int64_t record_number() const { return recno_; }

  // Fault injection for tests: the n-th write operation from now on (a record
  // written, a flush of written records, the sync of a rewrite) fails as on a
  // full disk. 0 clears it. Kept across open() and close().
  void inject_write_failure(std::int64_t n) { fail_at_ = n; }

 private:
  void settle();  // apply a pending truncation before repositioning
  void reset_position();
  long record_start(long end);  // start of the record that ends at offset end
  bool injected();              // counts one write operation: true when it is to fail
  bool flushed(std::FILE* f);
  [[noreturn]] void write_failed(const char* what, const std::string& file);
  std::string path_;
  std::FILE* f_ = nullptr;
  std::int64_t recno_ = 0;
  long pos_ = 0;             // offset of the current position
  bool last_write_ = false;  // the last operation was a write
  bool at_eof_ = false;
  bool dirty_ = false;            // records written to f_ since its last flush
  bool replace_pending_ = false;  // opened by open_replace(), not yet emptied
  std::int64_t fail_at_ = 0;
  // atomic rewrite
  std::FILE* tmp_ = nullptr;
  std::string tmp_path_;
};

// Report on standard output (buffered), also a sink for formatted records.
// A write or flush that fails is remembered (the first error text is kept):
// the caller checks ok() after flush().
class Report : public LineSink {
 public:
  explicit Report(std::FILE* f = stdout) : f_(f) {}
  void put(std::string_view record) override;
  void text(std::string_view s);  // raw text, no newline added
  void flush();
  bool ok() const { return error_ == 0; }
  int error() const { return error_; }  // errno of the first failure, 0 when none
  std::FILE* stream() const { return f_; }

 private:
  void check(bool good);
  std::FILE* f_;
  int error_ = 0;
};

// Reads standard input (the deck) line by line, counting lines.
class StdinSource : public LineSource {
 public:
  explicit StdinSource(std::FILE* f = stdin, std::string name = "INPUT")
      : f_(f), name_(std::move(name)) {}
  bool get(std::string& record) override;
  std::string name() const override { return name_; }
  std::int64_t line() const override { return line_; }

 private:
  std::FILE* f_;
  std::string name_;
  std::int64_t line_ = 0;
};

}  // namespace vk
