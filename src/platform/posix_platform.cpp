// The POSIX host, made to behave like a DOS volume: upper-cased names found
// without regard to case, sorted searches with DOS wildcards, attribute bytes,
// the volume label from /dev/disk/by-label, DOS text streams, and a
// critical-error hook on every disk operation.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/dos_name.h"
#include "platform/platform.h"
#include "platform/volume_label.h"

namespace kavro::platform {

namespace {

// DOS critical-error codes that host errors map onto.
constexpr int kWriteProtect = 0;
constexpr int kDriveNotReady = 2;
constexpr int kWriteFault = 10;
constexpr int kReadFault = 11;

constexpr size_t kOutputBufferBytes = 16384;
// Host paths remembered for names the searches presented; past this many the
// memory is let go and refilled, so a huge tree costs bounded memory.
constexpr size_t kKnownPathLimit = 1u << 16;

bool is_device_error(int error, bool writing) {
  return error == EIO || error == ENOMEDIUM || error == ENXIO || (writing && error == EROFS);
}

int dos_error_code(int error, bool writing) {
  if (error == EROFS) return kWriteProtect;
  if (error == ENOMEDIUM || error == ENXIO) return kDriveNotReady;
  return writing ? kWriteFault : kReadFault;
}

bool is_character_device(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// What to do after a failed call: kRetry, kIgnore or kFail. Only device-level
// errors reach the critical-error hook; a character device is reported as
// such, which never prompts.
ErrorAction after_failure(int error, bool writing, bool character_device) {
  if (!is_device_error(error, writing)) return ErrorAction::kFail;
  uint16_t status = character_device ? kNotADisk : 0;
  Platform& host = posix();
  if (!character_device && !host.console_available()) return ErrorAction::kFail;
  return host.report_device_error(dos_error_code(error, writing), status);
}

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string system_reason(int error) { return std::strerror(error); }

// Writes all n bytes to fd; device errors go to the hook first.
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

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  size_t read(uint8_t* buffer, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) return static_cast<size_t>(got);
      int error = errno;
      if (error == EINTR) continue;
      ErrorAction action = after_failure(error, false, false);
      if (action == ErrorAction::kRetry) continue;
      return 0;
    }
  }

  bool seek(uint64_t offset) override {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    for (;;) {
      if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
      ErrorAction action = after_failure(errno, false, false);
      if (action == ErrorAction::kRetry) continue;
      return action == ErrorAction::kIgnore;
    }
  }

  uint64_t size() override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
  }

 private:
  int fd_;
};

// The -O listing file: opened for appending, every write at the end.
class AppendFile : public OutputFile {
 public:
  explicit AppendFile(int fd) : fd_(fd) {}
  ~AppendFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write(const char* data, size_t n, std::string& reason) override {
    return write_all(fd_, data, n, reason);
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

class PosixPlatform : public Platform {
 public:
  PosixPlatform() : output_(STDOUT_FILENO), error_(STDERR_FILENO) {
    // A closed pipe must end in a message, not in a silent signal.
    signal(SIGPIPE, SIG_IGN);
    if (!isatty(STDOUT_FILENO)) output_.set_buffer(output_buffer_);
  }

  bool find_first(const std::string& pattern, uint8_t attribute_mask, SearchRecord& record) override {
    record = SearchRecord{};
    size_t slash = pattern.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (attribute_mask == kAttrVolumeLabel) return find_label(directory, record);
    if (!name_pattern.empty() && name_pattern.find_first_of("*?") == std::string::npos) {
      return find_exact(directory, name_pattern, attribute_mask, record);
    }
    if (!list_directory(directory, name_pattern, attribute_mask, record)) return false;
    return find_next(record);
  }

  bool find_next(SearchRecord& record) override {
    if (record.next >= record.entries.size()) return false;
    record.found = record.entries[record.next++];
    return true;
  }

  int current_drive() override { return 0; }

  bool current_directory(int /*drive*/, std::string& directory) override {
    char* cwd = nullptr;
    for (;;) {
      cwd = getcwd(nullptr, 0);
      if (cwd != nullptr) break;
      if (after_failure(errno, false, false) != ErrorAction::kRetry) return false;
    }
    directory = cwd[0] == '/' ? cwd + 1 : cwd;
    std::free(cwd);
    return true;
  }

  void remember_directory(const std::string& directory) override {
    std::string host = resolve(directory);
    pinned_[strip_separators(dos_upper(directory))] = strip_separators(host);
  }

  std::unique_ptr<File> open_read(const std::string& path, std::string& reason) override {
    std::string host = resolve(path);
    int fd;
    for (;;) {
      // Non-blocking, so that a FIFO put in a file's place cannot stall the run.
      fd = ::open(host.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) break;
      int error = errno;
      if (error == EINTR || after_failure(error, false, false) == ErrorAction::kRetry) continue;
      reason = system_reason(error);
      return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      reason = system_reason(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      ::close(fd);
      return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd));
    if (!file) {
      ::close(fd);
      reason = system_reason(ENOMEM);
    }
    return file;
  }

  std::unique_ptr<OutputFile> open_append(const std::string& path, std::string& reason) override {
    // The listing file is named by the user: used exactly as written, never
    // looked up without regard to case.
    int fd;
    for (;;) {
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
      if (fd >= 0) break;
      int error = errno;
      if (error == EINTR || after_failure(error, true, false) == ErrorAction::kRetry) continue;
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

  OutputFile& standard_output() override { return output_; }
  OutputFile& standard_error() override { return error_; }

  bool console_available() override { return open_console() >= 0; }

  void console_set_attribute(uint8_t attribute) override {
    // The prompt's attribute is reverse video; anything else is the normal one.
    const char* sequence = (attribute & kConsoleReverse) != 0 ? "\x1b[7m" : "\x1b[0m";
    console_write(sequence, std::strlen(sequence));
  }

  void console_write(const char* text, size_t n) override {
    int fd = open_console();
    if (fd < 0) return;
    std::string ignored;
    write_all(fd, text, n, ignored);
  }

  void console_delete_line() override { console_write("\r\x1b[M", 4); }

  int console_read_key() override {
    int fd = open_console();
    if (fd < 0) return -1;
    struct termios saved;
    bool raw = tcgetattr(fd, &saved) == 0;
    if (raw) {
      struct termios keys = saved;
      keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      keys.c_cc[VMIN] = 1;
      keys.c_cc[VTIME] = 0;
      tcsetattr(fd, TCSANOW, &keys);
    }
    unsigned char key = 0;
    ssize_t got;
    do {
      got = ::read(fd, &key, 1);
    } while (got < 0 && errno == EINTR);
    if (raw) tcsetattr(fd, TCSANOW, &saved);
    return got == 1 ? key : -1;
  }

  [[noreturn]] void exit_process(int status) override {
    std::string ignored;
    output_.flush(ignored);
    std::exit(status);
  }

 private:
  static constexpr uint8_t kConsoleReverse = 0x04;  // the PC-98 reverse bit

  int open_console() {
    if (console_fd_ == kConsoleUnknown) {
      console_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (console_fd_ < 0) console_fd_ = kConsoleNone;
    }
    return console_fd_ >= 0 ? console_fd_ : -1;
  }

  static std::string strip_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }

  void remember(const std::string& presented, const std::string& host) {
    if (known_.size() >= kKnownPathLimit) known_.clear();
    known_[presented] = host;
  }

  // The host name in host_directory that `name` stands for: the name itself
  // when it exists, else the first host name (in byte order) equal to it
  // without regard to case, else the name unchanged.
  static std::string match_component(const std::string& host_directory, const std::string& name) {
    if (name.empty() || name == "." || name == "..") return name;
    struct stat st;
    std::string exact = join(host_directory, name);
    if (lstat(exact.c_str(), &st) == 0 || errno != ENOENT) return name;
    DIR* dir = opendir(host_directory.empty() ? "." : host_directory.c_str());
    if (dir == nullptr) return name;
    std::string best;
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
      if (dos_equal(entry->d_name, name) && (!found || best > entry->d_name)) {
        best = entry->d_name;
        found = true;
      }
    }
    closedir(dir);
    return found ? best : name;
  }

  // The host path of a path the program built: remembered paths first, then
  // component by component, exactly or without regard to case.
  std::string resolve(const std::string& path) {
    std::string core = strip_separators(path);
    std::string trail = path.substr(core.size());
    if (core.empty() || core == "/") return path;
    auto pin = pinned_.find(core);
    if (pin != pinned_.end()) return pin->second + trail;
    auto hit = known_.find(core);
    if (hit != known_.end()) return hit->second + trail;
    size_t slash = core.rfind('/');
    std::string parent;
    std::string name = core;
    if (slash != std::string::npos) {
      parent = resolve(core.substr(0, slash + 1));
      name = core.substr(slash + 1);
    }
    std::string host = join(parent, match_component(parent, name));
    remember(core, host);
    return host + trail;
  }

  // Lists the entries of a directory that match, sorted by presented name.
  bool list_directory(const std::string& directory, const std::string& name_pattern,
                      uint8_t attribute_mask, SearchRecord& record) {
    std::string host_directory = resolve(directory);
    const char* open_name = host_directory.empty() ? "." : host_directory.c_str();
    DIR* dir;
    for (;;) {
      dir = opendir(open_name);
      if (dir != nullptr) break;
      int error = errno;
      if (after_failure(error, false, false) == ErrorAction::kRetry) continue;
      record.error = error;
      record.reason = system_reason(error);
      return false;
    }
    int dir_fd = dirfd(dir);
    for (;;) {
      errno = 0;
      struct dirent* entry = readdir(dir);
      if (entry == nullptr) {
        int error = errno;
        if (error == 0) break;
        ErrorAction action = after_failure(error, false, false);
        if (action == ErrorAction::kRetry) {
          record.entries.clear();
          rewinddir(dir);
          continue;
        }
        if (action == ErrorAction::kFail && record.entries.empty()) {
          record.error = error;
          record.reason = system_reason(error);
        }
        break;
      }
      const char* host_name = entry->d_name;
      if (std::strcmp(host_name, ".") == 0 || std::strcmp(host_name, "..") == 0) continue;
      std::string presented = dos_upper(host_name);
      if (!dos_match(name_pattern, presented)) continue;
      add_entry(dir_fd, host_name, std::move(presented), join(host_directory, host_name), attribute_mask, record);
    }
    closedir(dir);
    std::sort(record.entries.begin(), record.entries.end(), [](const DirEntry& a, const DirEntry& b) {
      return a.name != b.name ? a.name < b.name : a.host_path < b.host_path;
    });
    // A presented name that stands for two host names (Music and MUSIC) is
    // not remembered: each lookup then takes the exact spelling first.
    const auto& entries = record.entries;
    for (size_t i = 0; i < entries.size(); ++i) {
      bool twin = (i > 0 && entries[i - 1].name == entries[i].name) ||
                  (i + 1 < entries.size() && entries[i + 1].name == entries[i].name);
      if (!twin) remember(directory + entries[i].name, entries[i].host_path);
    }
    return true;
  }

  // Only regular files and real directories are returned: links to
  // directories, FIFOs, sockets and devices never are, so the walk can
  // neither loop nor block. at_name is relative to dir_fd.
  static void add_entry(int dir_fd, const char* at_name, std::string presented, std::string host_path,
                        uint8_t attribute_mask, SearchRecord& record) {
    struct stat st;
    if (fstatat(dir_fd, at_name, &st, 0) != 0) return;
    DirEntry entry;
    if (S_ISDIR(st.st_mode)) {
      struct stat link;
      if (fstatat(dir_fd, at_name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(link.st_mode)) return;
      if ((attribute_mask & kAttrDirectory) == 0) return;
      entry.attribute = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      entry.attribute = kAttrArchive;
      if (faccessat(dir_fd, at_name, W_OK, AT_EACCESS) != 0) entry.attribute |= kAttrReadOnly;
      entry.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    } else {
      return;
    }
    entry.name = std::move(presented);
    entry.host_path = std::move(host_path);
    record.entries.push_back(std::move(entry));
  }

  // A pattern without wildcards names one entry: it is looked up directly
  // (the walk asks this for every file it finds), not by reading the folder.
  bool find_exact(const std::string& directory, const std::string& name, uint8_t attribute_mask,
                  SearchRecord& record) {
    std::string host = resolve(directory + name);
    size_t slash = host.rfind('/');
    std::string host_name = slash == std::string::npos ? host : host.substr(slash + 1);
    std::string presented = dos_upper(host_name);
    if (host_name == "." || host_name == ".." || !dos_match(name, presented)) return false;
    add_entry(AT_FDCWD, host.c_str(), std::move(presented), host, attribute_mask, record);
    return find_next(record);
  }

  bool find_label(const std::string& directory, SearchRecord& record) {
    std::string label;
    if (!host_volume_label(resolve(directory), label)) return false;
    DirEntry entry;
    entry.name = label_as_entry_name(label);
    entry.attribute = kAttrVolumeLabel;
    record.entries.push_back(entry);
    return find_next(record);
  }

  static constexpr int kConsoleUnknown = -2;
  static constexpr int kConsoleNone = -1;

  StandardStream output_;
  StandardStream error_;
  char output_buffer_[kOutputBufferBytes];
  int console_fd_ = kConsoleUnknown;
  std::unordered_map<std::string, std::string> known_;
  // The search directories named on the command line: never let go.
  std::unordered_map<std::string, std::string> pinned_;
};

}  // namespace

Platform& posix() {
  static PosixPlatform host;
  return host;
}

}  // namespace kavro::platform
