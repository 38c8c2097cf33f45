#include "common/seqfile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/errors.hpp"

namespace vk {

namespace {
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw Stop{kExitStop, "CANNOT " + what + " FILE *" + path + "*: " + std::strerror(errno)};
}
}  // namespace

SeqFile::~SeqFile() {
  try {
    close();
  } catch (...) {
  }
}

bool SeqFile::exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void SeqFile::open(const std::string& path) {
  close();
  path_ = path;
  f_ = std::fopen(path.c_str(), "r+");
  if (!f_ && errno == ENOENT) f_ = std::fopen(path.c_str(), "w+");
  if (!f_) fail("OPEN", path);
  starts_.clear();
  recno_ = 0;
  pos_ = 0;
  last_write_ = false;
  at_eof_ = false;
}

void SeqFile::open_replace(const std::string& path) {
  close();
  path_ = path;
  f_ = std::fopen(path.c_str(), "w+");
  if (!f_) fail("OPEN", path);
  starts_.clear();
  recno_ = 0;
  pos_ = 0;
  last_write_ = false;
  at_eof_ = false;
}

// After a write the file ends at the current position: cut off what follows.
void SeqFile::settle() {
  if (!f_ || !last_write_) return;
  std::fflush(f_);
  if (::ftruncate(::fileno(f_), pos_) != 0) fail("TRUNCATE", path_);
  last_write_ = false;
}

void SeqFile::rewind() {
  if (tmp_) commit_rewrite();
  if (!f_) return;
  settle();
  std::fseek(f_, 0, SEEK_SET);
  starts_.clear();
  recno_ = 0;
  pos_ = 0;
  at_eof_ = false;
}

void SeqFile::backspace() {
  if (!f_ || tmp_) return;
  settle();
  if (at_eof_) {  // back over the end-of-file condition only
    at_eof_ = false;
    return;
  }
  if (recno_ == 0) return;
  --recno_;
  pos_ = starts_[static_cast<std::size_t>(recno_)];
  starts_.pop_back();
  std::fseek(f_, pos_, SEEK_SET);
}

void SeqFile::endfile() {
  if (tmp_) {
    commit_rewrite();
    return;
  }
  if (!f_) return;
  std::fflush(f_);
  if (::ftruncate(::fileno(f_), pos_) != 0) fail("TRUNCATE", path_);
  std::fseek(f_, pos_, SEEK_SET);
  last_write_ = false;
  at_eof_ = true;
}

void SeqFile::flush() {
  if (tmp_) std::fflush(tmp_);
  if (f_) std::fflush(f_);
}

void SeqFile::close() {
  if (tmp_) commit_rewrite();
  if (!f_) return;
  settle();
  std::fclose(f_);
  f_ = nullptr;
}

void SeqFile::begin_rewrite() {
  if (!f_) return;
  if (tmp_) commit_rewrite();
  settle();
  tmp_path_ = path_ + ".new";
  tmp_ = std::fopen(tmp_path_.c_str(), "w");
  if (!tmp_) fail("CREATE", tmp_path_);
  starts_.clear();
  recno_ = 0;
  pos_ = 0;
  at_eof_ = false;
}

void SeqFile::commit_rewrite() {
  if (!tmp_) return;
  if (std::fflush(tmp_) != 0 || ::fsync(::fileno(tmp_)) != 0) fail("WRITE", tmp_path_);
  std::fclose(tmp_);
  tmp_ = nullptr;
  if (std::rename(tmp_path_.c_str(), path_.c_str()) != 0) fail("REPLACE", path_);
  // Continue on the new file, positioned at its end.
  if (f_) std::fclose(f_);
  f_ = std::fopen(path_.c_str(), "r+");
  if (!f_) fail("OPEN", path_);
  std::fseek(f_, 0, SEEK_END);
  pos_ = std::ftell(f_);
  last_write_ = false;
  at_eof_ = true;
}

void SeqFile::put(std::string_view record) {
  std::FILE* out = tmp_ ? tmp_ : f_;
  if (!out) return;
  if (!tmp_ && !last_write_) std::fseek(f_, pos_, SEEK_SET);  // switching from reading
  starts_.push_back(pos_);
  ++recno_;
  if (std::fwrite(record.data(), 1, record.size(), out) != record.size() ||
      std::fputc('\n', out) == EOF)
    fail("WRITE", path_);
  pos_ += static_cast<long>(record.size()) + 1;
  last_write_ = !tmp_;
  at_eof_ = false;
}

bool SeqFile::get(std::string& record) {
  record.clear();
  if (!f_ || tmp_) return false;
  if (last_write_) {  // the record just written is the last one
    settle();
    at_eof_ = true;
    return false;
  }
  if (at_eof_) return false;
  int c = std::fgetc(f_);
  if (c == EOF) {
    at_eof_ = true;
    return false;
  }
  long start = pos_;
  while (c != EOF && c != '\n') {
    record.push_back(static_cast<char>(c));
    c = std::fgetc(f_);
  }
  pos_ = std::ftell(f_);
  if (!record.empty() && record.back() == '\r') record.pop_back();
  starts_.push_back(start);
  ++recno_;
  return true;
}

void Report::put(std::string_view record) {
  std::fwrite(record.data(), 1, record.size(), f_);
  std::fputc('\n', f_);
}

void Report::text(std::string_view s) { std::fwrite(s.data(), 1, s.size(), f_); }

void Report::flush() { std::fflush(f_); }

bool StdinSource::get(std::string& record) {
  record.clear();
  int c = std::fgetc(f_);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    record.push_back(static_cast<char>(c));
    c = std::fgetc(f_);
  }
  if (!record.empty() && record.back() == '\r') record.pop_back();
  ++line_;
  return true;
}

}  // namespace vk
