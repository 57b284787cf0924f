// Files of the POSIX host, read with pread at their own position, and the
// one parked file with its first bytes.
#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/posix_device_error.h"

namespace kavro::platform {

namespace {

// The walk opens every file twice, once for archive_probe and once for its
// cataloguer: the last file let go stays open (parked), so that opening it
// again right after costs no open, fstat and close. With it stays what the
// first read from its start delivered, which the second reader asks for
// first. The parked file is let go (closed) when another one is parked in
// its place, and taken out when its path is opened again: it never serves
// two readers, and what it holds is what the file held while it was open.
constexpr size_t kHeadBytes = 4096;

struct FileHead {
  uint8_t bytes[kHeadBytes];
  size_t length = 0;
};

struct ParkedFile {
  int fd = -1;
  uint64_t size = 0;
  std::string host;
  std::unique_ptr<FileHead> head;
};
ParkedFile parked_file;

void park_file(int fd, uint64_t size, std::string host, std::unique_ptr<FileHead> head) {
  if (parked_file.fd >= 0) ::close(parked_file.fd);
  parked_file = ParkedFile{fd, size, std::move(host), std::move(head)};
}

class PosixFile : public File {
 public:
  // size: what the fstat of the open found; a file being read is not
  // asked again. host: the path it was opened by, for parking it.
  PosixFile(int fd, uint64_t size, std::string host, std::unique_ptr<FileHead> head)
      : fd_(fd), size_(size), host_(std::move(host)), head_(std::move(head)) {}
  ~PosixFile() override { park_file(fd_, size_, std::move(host_), std::move(head_)); }

  // pread at the file's own position: a seek costs no system call, and a
  // parked file starts again at 0 whatever was read from it before.
  size_t read(uint8_t* buffer, size_t n) override {
    if (given_up_) return 0;
    if (head_ && position_ < head_->length) {
      size_t from_head = head_->length - static_cast<size_t>(position_);
      if (from_head > n) from_head = n;
      std::memcpy(buffer, head_->bytes + position_, from_head);
      position_ += from_head;
      return from_head;
    }
    // At or past the size the open found, the file has ended: the probes
    // that look for marks beyond the end of a small file cost no call.
    if (size_ > 0 && position_ >= size_) return 0;
    ssize_t got = 0;
    int error = 0;
    auto call = [&] { return (got = ::pread(fd_, buffer, n, static_cast<off_t>(position_))) >= 0; };
    if (attempt(call, false, no_device, error) == Outcome::kDone) {
      if (position_ == 0 && !head_) keep_head(buffer, static_cast<size_t>(got));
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
  void keep_head(const uint8_t* bytes, size_t n) {
    head_.reset(new (std::nothrow) FileHead);
    if (!head_) return;
    head_->length = n < kHeadBytes ? n : kHeadBytes;
    std::memcpy(head_->bytes, bytes, head_->length);
  }

  int fd_;
  uint64_t size_;
  std::string host_;
  std::unique_ptr<FileHead> head_;  // the first bytes of the file, once read
  uint64_t position_ = 0;
  bool given_up_ = false;
  int error_ = 0;  // the errno of the first read or seek that failed
};

std::unique_ptr<File> make_file(int fd, uint64_t size, std::string host, std::unique_ptr<FileHead> head,
                                std::string& reason) {
  std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd, size, std::move(host), std::move(head)));
  if (!file) {
    ::close(fd);
    reason = system_reason(ENOMEM);
  }
  return file;
}

}  // namespace

bool unpark_file(const std::string& host, std::unique_ptr<File>& file, std::string& reason) {
  if (parked_file.fd < 0 || parked_file.host != host) return false;
  int fd = parked_file.fd;
  parked_file.fd = -1;
  file = make_file(fd, parked_file.size, host, std::move(parked_file.head), reason);
  return true;
}

std::unique_ptr<File> open_host_file(const std::string& host, int directory_fd, const char* at_name,
                                     std::string& reason) {
  int fd = -1;
  int error = 0;
  // Non-blocking, so that a FIFO put in a file's place cannot stall the run.
  auto call = [&] { return (fd = ::openat(directory_fd, at_name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) >= 0; };
  // An ignored open counts as done, but there is no file to read.
  if (attempt(call, false, [&] { return names_character_device(host); }, error) != Outcome::kDone) {
    reason = system_reason(error);
    return nullptr;
  }
  struct stat st;
  int why = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (why != 0) {
    reason = system_reason(why);
    ::close(fd);
    return nullptr;
  }
  // O_NONBLOCK stays: it changes nothing for a regular file, and clearing
  // it cost two system calls per file of the walk.
  return make_file(fd, static_cast<uint64_t>(st.st_size), host, nullptr, reason);
}

}  // namespace kavro::platform
