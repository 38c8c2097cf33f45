#include "common/seqfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/errors.hpp"

namespace vk {

namespace {
[[noreturn]] void fail(const std::string& what, const std::string& path, int status = kExitStop) {
  throw Stop{status, "CANNOT " + what + " FILE *" + path + "*: " + std::strerror(errno)};
}
}  // namespace

bool get_record(std::FILE* f, std::string& record, const std::string& name, std::int64_t line) {
  record.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  // One character more than the limit is kept for a carriage return before
  // the newline; anything longer is refused without reading it whole.
  while (c != EOF && c != '\n') {
    if (record.size() > kMaxRecord)
      throw InputError(name, line,
                       "RECORD LONGER THAN " + std::to_string(kMaxRecord) + " CHARACTERS");
    record.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  if (!record.empty() && record.back() == '\r') record.pop_back();
  if (record.size() > kMaxRecord)
    throw InputError(name, line,
                     "RECORD LONGER THAN " + std::to_string(kMaxRecord) + " CHARACTERS");
  return true;
}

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

void SeqFile::reset_position() {
  recno_ = 0;
  pos_ = 0;
  last_write_ = false;
  at_eof_ = false;
  dirty_ = false;
}

void SeqFile::open(const std::string& path) {
  close();
  path_ = path;
  f_ = std::fopen(path.c_str(), "r+");
  if (!f_ && errno == ENOENT) f_ = std::fopen(path.c_str(), "w+");
  if (!f_) fail("OPEN", path);
  reset_position();
  replace_pending_ = false;
}

void SeqFile::open_replace(const std::string& path) {
  open(path);
  replace_pending_ = true;
}

void SeqFile::start() {
  if (!f_ || !replace_pending_) return;
  replace_pending_ = false;
  if (::ftruncate(::fileno(f_), 0) != 0) write_failed("EMPTY", path_);
  std::fseek(f_, 0, SEEK_SET);
  reset_position();
}

bool SeqFile::injected() {
  if (fail_at_ <= 0) return false;
  if (--fail_at_ > 0) return false;
  errno = ENOSPC;
  return true;
}

bool SeqFile::flushed(std::FILE* f) { return !injected() && std::fflush(f) == 0; }

// The temporary file of a failed rewrite is closed and removed; the old file
// is left as it was.
void SeqFile::abandon_rewrite() {
  if (!tmp_) return;
  std::fclose(tmp_);
  tmp_ = nullptr;
  ::unlink(tmp_path_.c_str());
}

void SeqFile::write_failed(const char* what, const std::string& file) {
  const int err = errno;
  abandon_rewrite();
  // A file written in place cannot be trusted after a failed write: it is
  // closed, so that nothing retries the write at the end of the run.
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
  }
  reset_position();
  throw Stop{kExitWrite,
             std::string("CANNOT ") + what + " FILE *" + file + "*: " + std::strerror(err)};
}

// After a write the file ends at the current position: cut off what follows.
void SeqFile::settle() {
  if (!f_ || !last_write_) return;
  if (dirty_ && !flushed(f_)) write_failed("WRITE", path_);
  dirty_ = false;
  if (::ftruncate(::fileno(f_), pos_) != 0) write_failed("TRUNCATE", path_);
  last_write_ = false;
}

void SeqFile::rewind() {
  if (tmp_) commit_rewrite();
  if (!f_) return;
  settle();
  std::fseek(f_, 0, SEEK_SET);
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
  pos_ = record_start(pos_);
  std::fseek(f_, pos_, SEEK_SET);
}

// Start of the record that ends at offset end: just after the newline before it, or the start of
// the file. The record's own newline (absent from the last record of a file that lacks one) is
// the character before end. Found by reading back from end, so that no offset of the records
// passed (eight bytes for each record of a mesh file) has to be kept.
long SeqFile::record_start(long end) {
  char buf[4096];
  for (long q = end - 1; q >= 0;) {  // q: the last character not yet looked at
    const long lo = std::max(0L, q - static_cast<long>(sizeof buf) + 1);
    std::fseek(f_, lo, SEEK_SET);
    const auto want = static_cast<std::size_t>(q - lo + 1);
    if (std::fread(buf, 1, want, f_) != want) fail("READ", path_);
    for (long i = q - lo; i >= 0; --i)
      if (buf[i] == '\n' && lo + i != end - 1) return lo + i + 1;
    q = lo - 1;
  }
  return 0;
}

void SeqFile::endfile() {
  if (tmp_) {
    commit_rewrite();
    return;
  }
  if (!f_) return;
  if (replace_pending_) start();
  if (dirty_ && !flushed(f_)) write_failed("WRITE", path_);
  dirty_ = false;
  if (::ftruncate(::fileno(f_), pos_) != 0) write_failed("TRUNCATE", path_);
  std::fseek(f_, pos_, SEEK_SET);
  last_write_ = false;
  at_eof_ = true;
}

void SeqFile::flush() {
  if (tmp_ && !flushed(tmp_)) write_failed("WRITE", tmp_path_);
  if (f_ && dirty_) {
    if (!flushed(f_)) write_failed("WRITE", path_);
    dirty_ = false;
  }
}

void SeqFile::close() {
  if (tmp_) commit_rewrite();
  if (!f_) return;
  settle();
  std::FILE* f = f_;
  f_ = nullptr;
  if (std::fclose(f) != 0) write_failed("CLOSE", path_);
}

void SeqFile::begin_rewrite() {
  if (!f_) return;
  if (tmp_) commit_rewrite();
  settle();
  struct stat st {};
  const bool keep_mode = ::fstat(::fileno(f_), &st) == 0;
  // A name of its own in the same directory, created exclusively: an existing
  // file or symbolic link of that name is never followed or reused.
  int fd = -1;
  for (int k = 0; fd < 0; ++k) {
    tmp_path_ = path_ + ".new." + std::to_string(::getpid()) + "." + std::to_string(k);
    fd = ::open(tmp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || k >= 1000)) fail("CREATE", tmp_path_, kExitWrite);
  }
  if (keep_mode) (void)::fchmod(fd, st.st_mode & 07777);
  tmp_ = ::fdopen(fd, "w+");
  if (!tmp_) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp_path_.c_str());
    errno = err;
    fail("CREATE", tmp_path_, kExitWrite);
  }
  reset_position();
}

void SeqFile::commit_rewrite() {
  if (!tmp_) return;
  if (!flushed(tmp_)) write_failed("WRITE", path_);
  if (injected() || ::fsync(::fileno(tmp_)) != 0) write_failed("WRITE", path_);
  if (std::rename(tmp_path_.c_str(), path_.c_str()) != 0) write_failed("REPLACE", path_);
  // Continue on the new file, positioned at its end.
  if (f_) std::fclose(f_);
  f_ = tmp_;
  tmp_ = nullptr;
  std::fseek(f_, 0, SEEK_END);
  pos_ = std::ftell(f_);
  last_write_ = false;
  at_eof_ = true;
  dirty_ = false;
  replace_pending_ = false;
}

void SeqFile::put(std::string_view record) {
  if (!tmp_ && replace_pending_) start();
  std::FILE* out = tmp_ ? tmp_ : f_;
  if (!out) return;
  if (!tmp_ && !last_write_) std::fseek(f_, pos_, SEEK_SET);  // switching from reading
  if (injected() || std::fwrite(record.data(), 1, record.size(), out) != record.size() ||
      std::fputc('\n', out) == EOF)
    write_failed("WRITE", path_);
  ++recno_;
  pos_ += static_cast<long>(record.size()) + 1;
  last_write_ = !tmp_;
  dirty_ = dirty_ || !tmp_;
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
  if (!get_record(f_, record, path_, recno_ + 1)) {
    at_eof_ = true;
    return false;
  }
  pos_ = std::ftell(f_);
  ++recno_;
  return true;
}

void Report::check(bool good) {
  if (!good && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void Report::put(std::string_view record) {
  check(std::fwrite(record.data(), 1, record.size(), f_) == record.size() &&
        std::fputc('\n', f_) != EOF);
}

void Report::text(std::string_view s) { check(std::fwrite(s.data(), 1, s.size(), f_) == s.size()); }

void Report::flush() { check(std::fflush(f_) == 0 && !std::ferror(f_)); }

bool StdinSource::get(std::string& record) {
  if (!get_record(f_, record, name_, line_ + 1)) return false;
  ++line_;
  return true;
}

}  // namespace vk
