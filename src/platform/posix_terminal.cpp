// The console of the POSIX host: the controlling terminal, its key mode
// while the prompt waits, and keys read whole.
#include "platform/posix_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix_device_error.h"

namespace kavro::platform {

namespace {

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

// After ESC: a control sequence (ESC [ ... final byte, ESC O x) or an Alt
// key (ESC x) is one key. False for the Escape key alone.
bool skip_escape_sequence(int fd) {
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

int read_key(int fd) {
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

// The terminal's mode while keys are awaited: no echo, no line editing, and
// Ctrl+C, Ctrl+Z and the like are keys too (dropped like any other). The
// earlier mode comes back when the wait ends, and also when a signal ends
// the process meanwhile.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr size_t kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
int key_mode_fd = -1;  // the terminal while it is in key mode
struct termios key_mode_saved;
struct termios key_mode_keys;  // the mode while keys are awaited
struct sigaction key_mode_previous[kEndingSignalCount];
struct sigaction continue_previous;

// A process stopped while it waits for a key (kill -STOP, a job stopped from
// outside) finds, when it goes on, the mode the shell put back for itself:
// keys would be echoed and wait for Enter. The key mode is entered again,
// while the process is in the foreground (a background one would only be
// stopped again for touching the terminal).
void continue_in_key_mode(int) {
  int saved_errno = errno;
  if (tcgetpgrp(key_mode_fd) == getpgrp()) tcsetattr(key_mode_fd, TCSANOW, &key_mode_keys);
  errno = saved_errno;
}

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
  key_mode_keys = key_mode_saved;
  key_mode_keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  key_mode_keys.c_iflag &= static_cast<tcflag_t>(~IXON);
  key_mode_keys.c_cc[VMIN] = 1;
  key_mode_keys.c_cc[VTIME] = 0;
  struct sigaction resume = {};
  resume.sa_handler = continue_in_key_mode;
  resume.sa_flags = SA_RESTART;
  sigemptyset(&resume.sa_mask);
  sigaction(SIGCONT, &resume, &continue_previous);
  tcsetattr(fd, TCSANOW, &key_mode_keys);
}

class PosixConsole : public Console {
 public:
  bool available() override { return open_console() >= 0; }

  void set_attribute(uint8_t attribute) override { attribute_ = attribute; }

  // A terminal has one attribute for all it shows: reverse video is turned
  // on for the direct text alone, so that the program's other output, and
  // the line a deletion brings up, stay in the normal attribute.
  void write(const char* text, size_t n) override {
    int fd = open_console();
    if (fd < 0) return;
    bool reverse = (attribute_ & kConsoleReverse) != 0;
    std::string shown;
    if (reverse) shown += kReverseOn;
    shown.append(text, n);
    if (reverse) shown += kReverseOff;
    std::string ignored;
    write_all(fd, shown.data(), shown.size(), ignored);
  }

  void delete_line() override {
    int fd = open_console();
    if (fd < 0) return;
    std::string ignored;
    write_all(fd, kDeleteLine, std::strlen(kDeleteLine), ignored);
  }

  void begin_keys() override {
    // The prompt comes after the progress line of its file, wherever
    // standard error goes.
    flush_standard_error();
    int fd = open_console();
    if (fd >= 0) enter_key_mode(fd);
  }

  void end_keys() override { leave_key_mode(); }

  int read_key() override {
    int fd = open_console();
    if (fd < 0) return -1;
    // Outside a wait that began, the key mode lasts for this key alone.
    bool own_mode = key_mode_fd < 0;
    if (own_mode) enter_key_mode(fd);
    int key = platform::read_key(fd);
    if (own_mode) leave_key_mode();
    return key;
  }

 private:
  static constexpr uint8_t kConsoleReverse = 0x04;  // the PC-98 reverse bit
  static constexpr const char* kReverseOn = "\x1b[7m";
  static constexpr const char* kReverseOff = "\x1b[27m";
  static constexpr const char* kDeleteLine = "\r\x1b[M";

  // The controlling terminal, opened when first needed. A failure is not
  // kept: the next notice asks again.
  int open_console() {
    if (fd_ < 0) fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return fd_;
  }

  int fd_ = -1;
  uint8_t attribute_ = 0;
};

}  // namespace

void leave_key_mode() {
  if (key_mode_fd < 0) return;
  sigaction(SIGCONT, &continue_previous, nullptr);
  tcsetattr(key_mode_fd, TCSANOW, &key_mode_saved);
  for (size_t i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &key_mode_previous[i], nullptr);
  key_mode_fd = -1;
}

bool locale_writes_utf8() {
  if (std::setlocale(LC_ALL, "") == nullptr) return false;
  std::string codeset = nl_langinfo(CODESET);
  std::setlocale(LC_ALL, "C");
  for (char& c : codeset) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return codeset == "UTF-8" || codeset == "UTF8";
}

Console& host_console() {
  static PosixConsole console;
  return console;
}

}  // namespace kavro::platform
