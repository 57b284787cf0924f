// The POSIX host, made to behave like a DOS volume: upper-cased names found
// without regard to case, sorted searches with DOS wildcards, attribute bytes,
// the volume label from /dev/disk/by-label, DOS text streams, and a
// critical-error hook on every disk operation.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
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
#include <vector>

#include "platform/dos_name.h"
#include "platform/platform.h"
#include "platform/sjis.h"
#include "platform/volume_label.h"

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

constexpr size_t kOutputBufferBytes = 16384;
// Host paths remembered for names the searches presented. A listing that
// would take them past this many lets them go first, so that a tree of any
// size costs the same memory (4,096 paths are about 1 MB) and the directory
// just listed is always remembered whole.
constexpr size_t kKnownPathLimit = 4096;

bool is_device_error(int error, bool writing) {
  return error == EIO || error == ENOMEDIUM || error == ENXIO || (writing && error == EROFS);
}

int dos_error_code(int error, bool writing) {
  if (error == EROFS) return kWriteProtect;
  if (error == ENOMEDIUM || error == ENXIO) return kDriveNotReady;
  return writing ? kWriteFault : kReadFault;
}

bool is_disk(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

bool is_character_device(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && !is_disk(st);
}

// For a call that failed before there was a descriptor: a path that names a
// device, FIFO or socket is not a disk.
bool names_character_device(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !is_disk(st);
}

// What to do after a failed call: kRetry, kIgnore or kFail. Only device-level
// errors reach the critical-error hook; a character device is reported as
// such, and the hook never prompts for one (nor without a terminal).
ErrorAction after_failure(int error, bool writing, bool character_device) {
  if (!is_device_error(error, writing)) return ErrorAction::kFail;
  uint16_t status = character_device ? kNotADisk | kHostDrive : kHostDrive;
  return posix().report_device_error(dos_error_code(error, writing), status);
}

enum class Outcome { kDone, kIgnored, kFailed };

// For a call on what is known to be a file or a directory.
bool no_device() { return false; }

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

// The walk opens every file twice, once for archive_probe and once for
// its cataloguer; the last file let go stays open here, so that opening it
// again right after costs no open, fstat and close.
// With it stays what the first read from its start delivered, which the
// second reader asks for first.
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

// The parked file of that host path, or -1.
int unpark_file(const std::string& host, uint64_t& size, std::unique_ptr<FileHead>& head) {
  if (parked_file.fd < 0 || parked_file.host != host) return -1;
  int fd = parked_file.fd;
  size = parked_file.size;
  head = std::move(parked_file.head);
  parked_file.fd = -1;
  return fd;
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
    given_up_ = true;
    failure_ = error != 0 ? std::strerror(error) : "the read was given up";
    return 0;
  }

  // Positioning touches no device: it always succeeds, and reading may
  // go on after a read that was given up.
  bool seek(uint64_t offset) override {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    position_ = offset;
    given_up_ = false;
    return true;
  }

  uint64_t size() override { return size_; }

  bool failed(std::string& reason) const override {
    if (failure_.empty()) return false;
    reason = failure_;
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
  std::string failure_;  // why a read failed, once one has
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

constexpr int kEscape = 0x1B;
constexpr int kFirstNonAscii = 0x80;
// Bytes of a control sequence: parameters and intermediates (20h to 3Fh)
// up to one final byte (40h to 7Eh).
constexpr int kFirstParameterByte = 0x20;
constexpr int kFirstFinalByte = 0x40;
// The bytes of one key arrive together; the next key is a keystroke later.
constexpr int kSequenceGapMs = 50;
constexpr int kWaitForKey = -1;

// One byte from the terminal, waiting at most timeout_ms (kWaitForKey: as
// long as it takes); -1 when none came or the terminal is gone.
int read_console_byte(int fd, int timeout_ms) {
  if (timeout_ms != kWaitForKey) {
    struct pollfd ready = {fd, POLLIN, 0};
    int n;
    while ((n = poll(&ready, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return -1;
  }
  unsigned char byte = 0;
  ssize_t got;
  while ((got = ::read(fd, &byte, 1)) < 0 && errno == EINTR) {
  }
  return got == 1 ? byte : -1;
}

// The terminal's mode while keys are awaited: no echo, no line editing, and
// Ctrl+C, Ctrl+Z and the like are keys too (dropped like any other). The
// earlier mode comes back when the wait ends, and also when a signal ends
// the process meanwhile.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr size_t kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
int key_mode_fd = -1;  // the terminal while it is in key mode
struct termios key_mode_saved;
struct sigaction key_mode_previous[kEndingSignalCount];

void restore_and_end(int signal_number) {
  tcsetattr(key_mode_fd, TCSANOW, &key_mode_saved);
  for (size_t i = 0; i < kEndingSignalCount; ++i) {
    if (kEndingSignals[i] == signal_number) sigaction(signal_number, &key_mode_previous[i], nullptr);
  }
  raise(signal_number);
}

void enter_key_mode(int fd) {
  if (key_mode_fd >= 0 || tcgetattr(fd, &key_mode_saved) != 0) return;
  key_mode_fd = fd;
  struct sigaction ending = {};
  ending.sa_handler = restore_and_end;
  sigemptyset(&ending.sa_mask);
  for (size_t i = 0; i < kEndingSignalCount; ++i) {
    sigaction(kEndingSignals[i], nullptr, &key_mode_previous[i]);
    // A signal the process ignores stays ignored.
    if (key_mode_previous[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &ending, nullptr);
  }
  struct termios keys = key_mode_saved;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  keys.c_iflag &= static_cast<tcflag_t>(~IXON);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &keys);
}

void leave_key_mode() {
  if (key_mode_fd < 0) return;
  tcsetattr(key_mode_fd, TCSANOW, &key_mode_saved);
  for (size_t i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &key_mode_previous[i], nullptr);
  key_mode_fd = -1;
}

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
    int error = 0;
    // An ignored failure leaves nothing to tell, as a failed one.
    if (attempt([&] { return (cwd = getcwd(nullptr, 0)) != nullptr; }, false, no_device, error) !=
        Outcome::kDone) {
      return false;
    }
    directory = cwd[0] == '/' ? cwd + 1 : cwd;
    std::free(cwd);
    return true;
  }

  void remember_directory(const std::string& directory) override {
    std::string host = resolve(directory);
    pinned_[strip_separators(dos_upper_name(directory))] = strip_separators(host);
  }

  std::unique_ptr<File> open_read(const std::string& path, std::string& reason) override {
    std::string host = resolve(path);
    uint64_t parked_size = 0;
    std::unique_ptr<FileHead> head;
    int parked = unpark_file(host, parked_size, head);
    if (parked >= 0) return make_file(parked, parked_size, std::move(host), std::move(head), reason);
    int fd = -1;
    int error = 0;
    // Non-blocking, so that a FIFO put in a file's place cannot stall the run.
    HostPlace place = place_of(host);
    auto call = [&] { return (fd = ::openat(place.directory, place.name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) >= 0; };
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
    return make_file(fd, static_cast<uint64_t>(st.st_size), std::move(host), nullptr, reason);
  }

  static std::unique_ptr<File> make_file(int fd, uint64_t size, std::string host, std::unique_ptr<FileHead> head,
                                         std::string& reason) {
    std::unique_ptr<File> file(new (std::nothrow) PosixFile(fd, size, std::move(host), std::move(head)));
    if (!file) {
      ::close(fd);
      reason = system_reason(ENOMEM);
    }
    return file;
  }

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

  OutputFile& standard_output() override { return output_; }
  OutputFile& standard_error() override { return error_; }

  bool console_available() override { return open_console() >= 0; }

  void console_set_attribute(uint8_t attribute) override { console_attribute_ = attribute; }

  // A terminal has one attribute for all it shows: reverse video is turned
  // on for the direct text alone, so that the program's other output, and
  // the line a deletion brings up, stay in the normal attribute.
  void console_write(const char* text, size_t n) override {
    int fd = open_console();
    if (fd < 0) return;
    bool reverse = (console_attribute_ & kConsoleReverse) != 0;
    std::string shown;
    if (reverse) shown += kReverseOn;
    shown.append(text, n);
    if (reverse) shown += kReverseOff;
    std::string ignored;
    write_all(fd, shown.data(), shown.size(), ignored);
  }

  void console_delete_line() override {
    int fd = open_console();
    if (fd < 0) return;
    std::string ignored;
    write_all(fd, kDeleteLine, std::strlen(kDeleteLine), ignored);
  }

  void console_begin_keys() override {
    int fd = open_console();
    if (fd >= 0) enter_key_mode(fd);
  }

  void console_end_keys() override { leave_key_mode(); }

  int console_read_key() override {
    int fd = open_console();
    if (fd < 0) return -1;
    // Outside a wait that began, the key mode lasts for this key alone.
    bool own_mode = key_mode_fd < 0;
    if (own_mode) enter_key_mode(fd);
    int key = read_key(fd);
    if (own_mode) leave_key_mode();
    return key;
  }

  [[noreturn]] void exit_process(int status) override {
    leave_key_mode();
    std::string ignored;
    output_.flush(ignored);
    std::exit(status);
  }

 private:
  // A host path as a directory handle and the name in it (the whole path
  // and AT_FDCWD when the directory cannot be opened).
  struct HostPlace {
    int directory;
    const char* name;
  };

  // The directory of the file last looked up stays open, so that the stat
  // and the open of each file the walk meets look up one name in it
  // instead of walking every directory of the path again.
  HostPlace place_of(const std::string& host) {
    size_t slash = host.rfind('/');
    if (slash == std::string::npos || slash == 0) return {AT_FDCWD, host.c_str()};
    if (directory_fd_ < 0 || host.compare(0, slash, directory_host_) != 0 || directory_host_.size() != slash) {
      if (directory_fd_ >= 0) ::close(directory_fd_);
      directory_host_.assign(host, 0, slash);
      directory_fd_ = ::open(directory_host_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (directory_fd_ < 0) return {AT_FDCWD, host.c_str()};
    return {directory_fd_, host.c_str() + slash + 1};
  }

  int directory_fd_ = -1;
  std::string directory_host_;

  struct KnownPath {
    std::string host;
    uint8_t attribute;
  };
  static constexpr uint8_t kConsoleReverse = 0x04;  // the PC-98 reverse bit
  static constexpr const char* kReverseOn = "\x1b[7m";
  static constexpr const char* kReverseOff = "\x1b[27m";
  static constexpr const char* kDeleteLine = "\r\x1b[M";

  // The controlling terminal, opened when first needed. A failure is not
  // kept: the next notice asks again.
  int open_console() {
    if (console_fd_ < 0) console_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return console_fd_;
  }

  static int read_key(int fd) {
    int key = read_console_byte(fd, kWaitForKey);
    if (key == kEscape) return skip_escape_sequence(fd) ? kExtendedKey : key;
    if (key >= kFirstNonAscii) {
      // A character beyond ASCII comes as several bytes (UTF-8, Shift_JIS),
      // and a second byte may be a letter: all that arrives with it is
      // part of it.
      while (read_console_byte(fd, kSequenceGapMs) >= 0) {
      }
      return kExtendedKey;
    }
    return key;
  }

  // After ESC: a control sequence (ESC [ ... final byte, ESC O x) or an Alt
  // key (ESC x) is one key. False for the Escape key alone.
  static bool skip_escape_sequence(int fd) {
    int next = read_console_byte(fd, kSequenceGapMs);
    if (next < 0) return false;
    if (next == 'O') {
      read_console_byte(fd, kSequenceGapMs);
    } else if (next == '[') {
      int b = read_console_byte(fd, kSequenceGapMs);
      // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
      if (b == '[') b = read_console_byte(fd, kSequenceGapMs);
      while (b >= kFirstParameterByte && b < kFirstFinalByte) b = read_console_byte(fd, kSequenceGapMs);
    }
    return true;
  }

  static std::string strip_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }

  // attribute: the entry's attribute byte as a listing found it, 0 when
  // the path was resolved without a listing.
  void remember(const std::string& presented, const std::string& host, uint8_t attribute = 0) {
    if (known_.size() >= kKnownPathLimit) known_.clear();
    known_[presented] = KnownPath{host, attribute};
  }

  // The host name in host_directory that `name` stands for: the name itself
  // when it exists, else the first host name (in byte order) whose presented
  // form is that of the name (equal without regard to case, a UTF-8 name
  // found by its Shift_JIS form), else the name unchanged.
  static std::string match_component(const std::string& host_directory, const std::string& name) {
    if (name.empty() || name == "." || name == "..") return name;
    struct stat st;
    std::string exact = join(host_directory, name);
    if (lstat(exact.c_str(), &st) == 0 || errno != ENOENT) return name;
    DIR* dir = opendir(host_directory.empty() ? "." : host_directory.c_str());
    if (dir == nullptr) return name;
    std::string best;
    bool found = false;
    const std::string presented = present_host_name(name);
    while (struct dirent* entry = readdir(dir)) {
      if (present_host_name(entry->d_name) == presented && (!found || best > entry->d_name)) {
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
    if (hit != known_.end()) return hit->second.host + trail;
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
    DIR* dir = nullptr;
    int error = 0;
    Outcome opened = attempt([&] { return (dir = opendir(open_name)) != nullptr; }, false, no_device, error);
    if (opened != Outcome::kDone) {
      // An ignored failure is a search that found nothing; a failed one
      // says why.
      if (opened == Outcome::kFailed) {
        record.error = error;
        record.reason = system_reason(error);
      }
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
      std::string presented = present_host_name(host_name);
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
    // The limit is applied once, before the listing's names go in: letting
    // them go one by one as they passed it would forget the first names of a
    // large directory, and each lookup of one would list the directory again.
    if (known_.size() + entries.size() > kKnownPathLimit) known_.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
      bool twin = (i > 0 && entries[i - 1].name == entries[i].name) ||
                  (i + 1 < entries.size() && entries[i + 1].name == entries[i].name);
      if (!twin) known_[directory + entries[i].name] = KnownPath{entries[i].host_path, entries[i].attribute};
    }
    return true;
  }

  // Only regular files and real directories are returned: links to
  // directories, FIFOs, sockets and devices never are, so the walk can
  // neither loop nor block. at_name is relative to dir_fd.
  // Whether the user may write the file, told from its mode bits as the
  // system would for them (an ACL is not consulted): one system call less
  // for every file of every listing.
  static bool may_write(const struct stat& st) {
    static const uid_t user = geteuid();
    if (user == 0) return true;
    if (st.st_uid == user) return (st.st_mode & S_IWUSR) != 0;
    if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
  }

  static bool in_group(gid_t group) {
    static const std::vector<gid_t> groups = [] {
      std::vector<gid_t> all{getegid()};
      int n = getgroups(0, nullptr);
      if (n > 0) {
        size_t first = all.size();
        all.resize(first + static_cast<size_t>(n));
        n = getgroups(n, all.data() + first);
        all.resize(first + static_cast<size_t>(n > 0 ? n : 0));
      }
      return all;
    }();
    return std::find(groups.begin(), groups.end(), group) != groups.end();
  }

  static void add_entry(int dir_fd, const char* at_name, std::string presented, std::string host_path,
                        uint8_t attribute_mask, SearchRecord& record) {
    struct stat st;
    int error = 0;
    // An entry whose attributes cannot be read, the failure ignored or not,
    // is not returned.
    if (attempt([&] { return fstatat(dir_fd, at_name, &st, 0) == 0; }, false, no_device, error) != Outcome::kDone) {
      return;
    }
    DirEntry entry;
    if (S_ISDIR(st.st_mode)) {
      struct stat link;
      if (fstatat(dir_fd, at_name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(link.st_mode)) return;
      if ((attribute_mask & kAttrDirectory) == 0) return;
      entry.attribute = kAttrDirectory;
    } else if (S_ISREG(st.st_mode)) {
      entry.attribute = kAttrArchive;
      if (!may_write(st)) entry.attribute |= kAttrReadOnly;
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
    // A name that no listing remembers (its directory's names were let go
    // while the walk was below it) is searched by listing the directory,
    // which remembers all its names again for the files after it; matching
    // it alone without regard to case would read the whole directory for
    // each of them.
    std::string path = strip_separators(directory + name);
    auto known = known_.find(path);
    if (known == known_.end() && pinned_.find(path) == pinned_.end()) {
      if (!list_directory(directory, name, attribute_mask, record)) return false;
      return find_next(record);
    }
    // A file the listing has just shown is still there when one stat finds
    // it: its attribute byte is the one the listing found.
    if (known != known_.end() && find_listed_file(name, known->second, record)) return true;
    std::string host = resolve(directory + name);
    size_t slash = host.rfind('/');
    std::string host_name = slash == std::string::npos ? host : host.substr(slash + 1);
    std::string presented = present_host_name(host_name);
    if (host_name == "." || host_name == ".." || !dos_match(name, presented)) return false;
    add_entry(AT_FDCWD, host.c_str(), std::move(presented), host, attribute_mask, record);
    return find_next(record);
  }

  bool find_listed_file(const std::string& name, const KnownPath& known, SearchRecord& record) {
    if ((known.attribute & kAttrArchive) == 0) return false;
    size_t slash = known.host.rfind('/');
    DirEntry entry;
    entry.name = present_host_name(slash == std::string::npos ? known.host : known.host.substr(slash + 1));
    struct stat st;
    if (!dos_match(name, entry.name)) return false;
    HostPlace place = place_of(known.host);
    if (fstatat(place.directory, place.name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    entry.attribute = known.attribute;
    entry.size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    entry.host_path = known.host;
    record.entries.push_back(std::move(entry));
    return find_next(record);
  }

  bool find_label(const std::string& directory, SearchRecord& record) {
    std::string host_directory = resolve(directory);
    // The lookup reaches the disk only here: a medium that is not there
    // fails this first, and the hook answers for it.
    const char* reach_name = host_directory.empty() ? "." : host_directory.c_str();
    struct stat st;
    int error = 0;
    if (attempt([&] { return stat(reach_name, &st) == 0; }, false, no_device, error) != Outcome::kDone) return false;
    std::string label;
    if (!host_volume_label(host_directory, label)) return false;
    DirEntry entry;
    entry.name = label_as_entry_name(label);
    entry.attribute = kAttrVolumeLabel;
    record.entries.push_back(entry);
    return find_next(record);
  }

  StandardStream output_;
  StandardStream error_;
  char output_buffer_[kOutputBufferBytes];
  int console_fd_ = -1;
  uint8_t console_attribute_ = 0;
  std::unordered_map<std::string, KnownPath> known_;
  // The search directories named on the command line: never let go.
  std::unordered_map<std::string, std::string> pinned_;
};

}  // namespace

Platform& posix() {
  static PosixPlatform host;
  return host;
}

}  // namespace kavro::platform
