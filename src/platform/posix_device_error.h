// Device errors of the POSIX host and the retry loop every disk operation
// runs through: the host's errno becomes a DOS critical-error code, which
// the file system's handler answers.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace kavro::platform {

// What to do after a failed call: kRetry, kIgnore or kFail. Only device-level
// errors reach the critical-error hook; a character device is reported as
// such, and the hook never prompts for one (nor without a terminal).
ErrorAction after_failure(int error, bool writing, bool character_device);
bool is_device_error(int error, bool writing);

enum class Outcome { kDone, kIgnored, kFailed };

// For a call on what is known to be a file or a directory.
inline bool no_device() { return false; }

// Runs a call (true on success, else errno set) until it succeeds or the
// hook's answer ends the attempts; error holds the last errno. is_device
// tells, once a device error came, whether the call was on a device rather
// than a disk.
template <typename Call, typename IsDevice>
Outcome attempt(Call call, bool writing, IsDevice is_device, int& error) {
  for (;;) {
    if (call()) return Outcome::kDone;
    error = errno;
    if (error == EINTR) continue;
    ErrorAction action = after_failure(error, writing, is_device_error(error, writing) && is_device());
    if (action == ErrorAction::kIgnore) return Outcome::kIgnored;
    if (action != ErrorAction::kRetry) return Outcome::kFailed;
  }
}

std::string system_reason(int error);

bool is_character_device(int fd);
// For a call that failed before there was a descriptor: a path that names a
// device, FIFO or socket is not a disk.
bool names_character_device(const std::string& path);

// Writes all n bytes to fd; device errors go to the hook first.
bool write_all(int fd, const char* data, size_t n, std::string& reason);

}  // namespace kavro::platform
