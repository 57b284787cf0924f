// The output streams of the POSIX host: standard output and error, and the
// -O listing file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/posix_device_error.h"
#include "platform/posix_terminal.h"

namespace kavro::platform {

namespace {

constexpr size_t kOutputBufferBytes = 16384;

// The -O listing file: opened for appending, every write at the end. A
// write is one entry: when it fails part-way on a regular file, the file is
// cut back to where the entry began, so that it only ever holds whole
// entries (and the next run's first entry does not join a torn one).
class AppendFile : public OutputFile {
 public:
  explicit AppendFile(int fd) : fd_(fd) {
    struct stat st;
    regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  }
  ~AppendFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write(const char* data, size_t n, std::string& reason) override {
    off_t start = regular_ ? ::lseek(fd_, 0, SEEK_END) : -1;
    if (write_all(fd_, data, n, reason)) return true;
    if (start >= 0 && ::ftruncate(fd_, start) != 0) {
      // The torn entry stays; the message about the failed write says why.
    }
    return false;
  }
  bool close(std::string& reason) override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) == 0) return true;
    reason = system_reason(errno);
    return false;
  }

 private:
  int fd_;
  bool regular_;
};

// The --output file: written under a temporary name beside the file it
// replaces and renamed over it when closed well, so that a run that fails
// (or is killed) leaves the old catalogue whole. Dropped unclosed, the
// temporary file goes.
class ReplacementFile : public AppendFile {
 public:
  ReplacementFile(int fd, std::string temporary, std::string target)
      : AppendFile(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}
  ~ReplacementFile() override {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  bool close(std::string& reason) override {
    bool closed = AppendFile::close(reason);
    if (closed && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
      reason = system_reason(errno);
      closed = false;
    }
    if (closed) temporary_.clear();
    return closed;
  }

 private:
  std::string temporary_;  // empty once renamed
  std::string target_;
};

// The file a replacement takes the place of: a link's target, so that the
// link stays a link.
std::string replaced_path(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// The mode of the new file: the old file's, or what a file created anew gets.
mode_t replacement_mode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Only a regular file (or none yet) is replaced; a FIFO or a device named
// there is written to as it is.
bool names_other_than_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool names_fifo(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Standard output and standard error, each written at once while it is a
// terminal, so that progress lines and the listing appear in the order they
// are made, and buffered otherwise: a progress line per file written to a
// file or a pipe was a system call per file. Standard error is delivered
// before the disk-error prompt shows (flush_standard_error) and at the end.
class StandardStream : public OutputFile {
 public:
  explicit StandardStream(int fd) : fd_(fd) {}

  void set_buffer(char* buffer) { buffer_ = buffer; }

  bool write(const char* data, size_t n, std::string& reason) override {
    if (buffer_ == nullptr) return write_all(fd_, data, n, reason);
    if (used_ + n > kOutputBufferBytes && !flush(reason)) return false;
    if (n >= kOutputBufferBytes) return write_all(fd_, data, n, reason);
    std::memcpy(buffer_ + used_, data, n);
    used_ += n;
    return true;
  }
  // A standard stream stays open: close only delivers what is buffered.
  bool close(std::string& reason) override { return flush(reason); }

  bool flush(std::string& reason) {
    size_t n = used_;
    used_ = 0;
    return n == 0 || write_all(fd_, buffer_, n, reason);
  }

 private:
  int fd_;
  char* buffer_ = nullptr;
  size_t used_ = 0;
};

class PosixStreams : public Streams {
 public:
  PosixStreams() : output_(STDOUT_FILENO), error_(STDERR_FILENO) {
    // A closed pipe must end in a message, not in a silent signal; so must
    // a file that reaches the size limit (ulimit -f): the write fails with
    // EFBIG and the entry is cut back as on a full disk.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    if (!isatty(STDOUT_FILENO)) output_.set_buffer(output_buffer_);
    if (!isatty(STDERR_FILENO)) error_.set_buffer(error_buffer_);
  }
  // The tools that return from main write their messages too.
  ~PosixStreams() override {
    std::string ignored;
    error_.flush(ignored);
  }

  OutputFile& standard_output() override { return output_; }
  OutputFile& standard_error() override { return error_; }

  std::unique_ptr<OutputFile> open_append(const std::string& path, std::string& reason) override {
    // The listing file is named by the user: used exactly as written, never
    // looked up without regard to case. A device named there (a printer)
    // never prompts.
    // A FIFO is opened without waiting: with no reader, the open fails
    // at once (ENXIO) instead of blocking for ever.
    int fd = -1;
    int error = 0;
    auto call = [&] {
      return (fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666)) >= 0;
    };
    if (attempt(call, true, [&] { return names_character_device(path); }, error) != Outcome::kDone) {
      reason = error == ENXIO && names_fifo(path) ? std::string(kNoReader) : system_reason(error);
      return nullptr;
    }
    // Writes wait as they always did once there is a reader.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return owned(new (std::nothrow) AppendFile(fd), fd, reason);
  }

  std::unique_ptr<OutputFile> open_replacement(const std::string& path, std::string& reason) override {
    if (names_other_than_regular_file(path)) return open_append(path, reason);
    std::string target = replaced_path(path);
    std::string temporary = target + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
      reason = system_reason(errno);
      return nullptr;
    }
    ::fchmod(fd, replacement_mode(target));
    std::unique_ptr<OutputFile> file = owned(new (std::nothrow) ReplacementFile(fd, temporary, target), fd, reason);
    if (file == nullptr) ::unlink(temporary.c_str());
    return file;
  }

  bool output_is_terminal() override { return isatty(STDOUT_FILENO) == 1; }
  bool error_is_terminal() override { return isatty(STDERR_FILENO) == 1; }
  bool locale_is_utf8() override { return locale_writes_utf8(); }

  static constexpr const char* kNoReader = "no process reads the FIFO";

  // A file record for fd, or null (fd closed) when there is no memory.
  static std::unique_ptr<OutputFile> owned(OutputFile* file, int fd, std::string& reason) {
    if (file == nullptr) {
      ::close(fd);
      reason = system_reason(ENOMEM);
    }
    return std::unique_ptr<OutputFile>(file);
  }

  [[noreturn]] void exit_process(int status) override {
    leave_key_mode();
    std::string ignored;
    error_.flush(ignored);
    output_.flush(ignored);
    // A worker that ends the run is the only one writing, the others
    // wait their turn: the process ends at once, without running the
    // destructors of what they still use.
    if (::gettid() != ::getpid()) ::_exit(status);
    std::exit(status);
  }

 private:
  StandardStream output_;
  StandardStream error_;
  char output_buffer_[kOutputBufferBytes];
  char error_buffer_[kOutputBufferBytes];
};

}  // namespace

Streams& host_streams() {
  static PosixStreams streams;
  return streams;
}

void flush_standard_error() {
  // A standard stream's close only delivers what it holds.
  std::string ignored;
  host_streams().standard_error().close(ignored);
}

}  // namespace kavro::platform
