#include "platform/posix_device_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace kavro::platform {

namespace {

// Host errors that stand for a device-level failure, and the DOS
// critical-error codes they are shown with: a write to a read-only medium is
// "Write protect" (0), a medium or device that is not there "drive not
// ready" (2), any other I/O error "write fault" (10) or "read fault" (11).
// Every other errno is an ordinary failure that the program handles itself.
constexpr int kWriteProtect = 0;
constexpr int kDriveNotReady = 2;
constexpr int kWriteFault = 10;
constexpr int kReadFault = 11;
// The host has no drive letters: its one file tree is drive number 0, shown
// as drive A, the drive a PC-98 starts from.
constexpr uint16_t kHostDrive = 0;

int dos_error_code(int error, bool writing) {
  if (error == EROFS) return kWriteProtect;
  if (error == ENOMEDIUM || error == ENXIO) return kDriveNotReady;
  return writing ? kWriteFault : kReadFault;
}

bool is_disk(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

}  // namespace

bool is_device_error(int error, bool writing) {
  return error == EIO || error == ENOMEDIUM || error == ENXIO || (writing && error == EROFS);
}

ErrorAction after_failure(int error, bool writing, bool character_device) {
  if (!is_device_error(error, writing)) return ErrorAction::kFail;
  uint16_t status = character_device ? kNotADisk | kHostDrive : kHostDrive;
  return host_file_system().report_device_error(dos_error_code(error, writing), status);
}

// strerror's buffer is shared by every thread; the GNU strerror_r gives
// either its own text or one written into ours.
std::string system_reason(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

bool is_character_device(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && !is_disk(st);
}

bool names_character_device(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !is_disk(st);
}

bool write_all(int fd, const char* data, size_t n, std::string& reason) {
  while (n > 0) {
    ssize_t done = ::write(fd, data, n);
    if (done > 0) {
      data += done;
      n -= static_cast<size_t>(done);
      continue;
    }
    int error = done < 0 ? errno : EIO;
    if (error == EINTR) continue;
    ErrorAction action = after_failure(error, true, is_character_device(fd));
    if (action == ErrorAction::kRetry) continue;
    if (action == ErrorAction::kIgnore) return true;
    reason = system_reason(error);
    return false;
  }
  return true;
}

}  // namespace kavro::platform
