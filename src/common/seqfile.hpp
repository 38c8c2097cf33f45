// Sequential formatted files with the semantics the simulator's files rely on:
// open an existing or a new file, rewind, backspace, end-of-file mark
// (truncation after the last record written), line-by-line reading and
// writing. After a write the written record is the last one of the file, as
// for any sequential file: the rest is cut off when the file is next
// positioned or closed.
//
// Files that are rewritten whole (SAVE, TABLE, MESH ...) can be rewritten
// atomically: after begin_rewrite() the records go to a file beside the old
// one, which replaces it in one rename on commit_rewrite() (also called by
// endfile(), rewind() and close()). A run killed at any moment leaves either
// the old or the new complete file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/format.hpp"

namespace vk {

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
  // Creates or replaces the file with an empty one (status "UNKNOWN" followed
  // by writing from the start).
  void open_replace(const std::string& path);
  bool is_open() const { return f_ != nullptr; }
  const std::string& path() const { return path_; }

  void rewind();
  // Back over the record last read or written; no effect at the beginning.
  void backspace();
  // Cuts the file after the current position (end-of-file mark).
  void endfile();
  void flush();
  void close();

  // Atomic rewrite: see above.
  void begin_rewrite();
  void commit_rewrite();

  // LineSink / LineSource
  void put(std::string_view record) override;
  bool get(std::string& record) override;
  std::string name() const override { return path_; }
  std::int64_t line() const override { return recno_; }

  // Records passed since the beginning of the file.
  std::int64_t record_number() const { return recno_; }

 private:
  void settle();  // apply a pending truncation before repositioning
  std::string path_;
  std::FILE* f_ = nullptr;
  std::vector<long> starts_;  // start offsets of records passed
  std::int64_t recno_ = 0;
  long pos_ = 0;             // offset of the current position
  bool last_write_ = false;  // the last operation was a write
  bool at_eof_ = false;
  // atomic rewrite
  std::FILE* tmp_ = nullptr;
  std::string tmp_path_;
};

// Report on standard output (buffered), also a sink for formatted records.
class Report : public LineSink {
 public:
  explicit Report(std::FILE* f = stdout) : f_(f) {}
  void put(std::string_view record) override;
  void text(std::string_view s);  // raw text, no newline added
  void flush();
  std::FILE* stream() const { return f_; }

 private:
  std::FILE* f_;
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
