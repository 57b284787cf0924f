// The output streams of the POSIX host: standard output and error, and the
// -O listing file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Standard output and standard error. Standard error is written at once;
// standard output too while it is a terminal, so that progress lines and the
// listing appear in the order they are made, and buffered otherwise.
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
    // A closed pipe must end in a message, not in a silent signal.
    signal(SIGPIPE, SIG_IGN);
    if (!isatty(STDOUT_FILENO)) output_.set_buffer(output_buffer_);
  }

  OutputFile& standard_output() override { return output_; }
  OutputFile& standard_error() override { return error_; }

  std::unique_ptr<OutputFile> open_append(const std::string& path, std::string& reason) override {
    // The listing file is named by the user: used exactly as written, never
    // looked up without regard to case. A device named there (a printer)
    // never prompts.
    int fd = -1;
    int error = 0;
    auto call = [&] { return (fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666)) >= 0; };
    if (attempt(call, true, [&] { return names_character_device(path); }, error) != Outcome::kDone) {
      reason = system_reason(error);
      return nullptr;
    }
    std::unique_ptr<OutputFile> file(new (std::nothrow) AppendFile(fd));
    if (!file) {
      ::close(fd);
      reason = system_reason(ENOMEM);
    }
    return file;
  }

  [[noreturn]] void exit_process(int status) override {
    leave_key_mode();
    std::string ignored;
    output_.flush(ignored);
    std::exit(status);
  }

 private:
  StandardStream output_;
  StandardStream error_;
  char output_buffer_[kOutputBufferBytes];
};

}  // namespace

Streams& host_streams() {
  static PosixStreams streams;
  return streams;
}

}  // namespace kavro::platform
