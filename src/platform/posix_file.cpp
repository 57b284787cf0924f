// Files of the POSIX host, read with pread at their own position. The walk
// opens each file once; the first bytes that its probes and format rows ask
// for again are served from the cataloguer's run-long head buffer.
#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "platform/posix_device_error.h"

namespace kavro::platform {

namespace {

class PosixFile : public File {
 public:
  // size: what the fstat of the open found; a file being read is not
  // asked again.
  PosixFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixFile() override { ::close(fd_); }

  // pread at the file's own position: a seek costs no system call.
  size_t read(uint8_t* buffer, size_t n) override {
    if (given_up_) return 0;
    // At or past the size the open found, the file has ended: the probes
    // that look for marks beyond the end of a small file cost no call.
    if (size_ > 0 && position_ >= size_) return 0;
    ssize_t got = 0;
    int error = 0;
    auto call = [&] { return (got = ::pread(fd_, buffer, n, static_cast<off_t>(position_))) >= 0; };
    if (attempt(call, false, no_device, error) == Outcome::kDone) {
      position_ += static_cast<uint64_t>(got);
      return static_cast<size_t>(got);
    }
    // Ignored or failed, the read delivers nothing, and the file reads as
    // ended until it is positioned again: a reader that reads on must not
    // meet the bad place (and the prompt) once for every byte it asks for.
    // An ignored read is a failure all the same: the bytes are not there.
    given_up_ = true;
    if (error_ == 0) error_ = error;
    return 0;
  }

  // Positioning touches no device: it always succeeds, and reading may
  // go on after a read that was given up.
  bool seek(uint64_t offset) override {
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
      if (error_ == 0) error_ = EINVAL;
      return false;
    }
    position_ = offset;
    given_up_ = false;
    return true;
  }

  uint64_t size() override { return size_; }

  bool failed(std::string& reason) const override {
    if (error_ == 0) return false;
    reason = system_reason(error_);
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
  uint64_t position_ = 0;
  bool given_up_ = false;
  int error_ = 0;  // the errno of the first read or seek that failed
};

std::unique_ptr<File> make_file(int fd, uint64_t size, std::string& reason) {
  std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd, size));
  if (!file) {
    ::close(fd);
    reason = system_reason(ENOMEM);
  }
  return file;
}

}  // namespace

std::unique_ptr<File> open_host_file(const std::string& host, int directory_fd, const char* at_name,
                                     std::string& reason, const uint64_t* known_size) {
  int fd = -1;
  int error = 0;
  // Non-blocking, so that a FIFO put in a file's place cannot stall the run.
  auto call = [&] { return (fd = ::openat(directory_fd, at_name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) >= 0; };
  // An ignored open counts as done, but there is no file to read.
  if (attempt(call, false, [&] { return names_character_device(host); }, error) != Outcome::kDone) {
    reason = system_reason(error);
    return nullptr;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file, and clearing
  // it cost two system calls per file of the walk.
  if (known_size != nullptr) return make_file(fd, *known_size, reason);
  struct stat st;
  int why = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (why != 0) {
    reason = system_reason(why);
    ::close(fd);
    return nullptr;
  }
  return make_file(fd, static_cast<uint64_t>(st.st_size), reason);
}

}  // namespace kavro::platform
