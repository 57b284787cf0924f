/*
 * Runs a child process on a pseudo-terminal and lets a test type to it and read what it shows.
 * Both start functions go through start_on_terminal, which opens the terminal pair, forks and
 * gives the child the slave side as its controlling terminal. The parent writes keys to the master
 * and gathers output from it in transcript_, which read_until searches. wait reaps the child, and
 * the parent's own slave descriptor stays open until the destructor.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/run_program.h"

namespace kavro::test {

namespace {

constexpr int kCannotStart = 127;
// A child that is still running after this long ends itself.
constexpr unsigned kChildSeconds = 20;
// Output still on its way after the child's end arrives within this.
constexpr int kDrainMs = 20;

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtySession::~PtySession() {
  // A child still running is killed and reaped here, before the descriptors that wait reads from
  // are closed.
  if (child_ > 0) wait(0);
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtySession::open_terminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave can be opened only after grantpt and unlockpt have succeeded.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  const char* name = ptsname(master_);
  if (name == nullptr) return false;
  slave_name_ = name;
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal, which
  // the child is to claim.
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return slave_ >= 0 && tcgetattr(slave_, &initial_mode_) == 0;
}

bool PtySession::start(const std::function<int()>& body) {
  return start_on_terminal([&](int) { return body(); });
}

bool PtySession::start_program(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& directory) {
  return start_on_terminal([&](int terminal) -> int {
    // Only a program gets the terminal as its standard streams; a body given to start keeps those
    // it inherited.
    for (int stream = 0; stream < 3; ++stream) dup2(terminal, stream);
    if (!directory.empty() && chdir(directory.c_str()) != 0) return kCannotStart;
    exec_program(program, arguments);
  });
}

bool PtySession::start_on_terminal(const std::function<int(int terminal)>& body) {
  if (!open_terminal()) return false;
  std::fflush(nullptr);  // nothing buffered may be written twice
  child_ = fork();
  if (child_ < 0) return false;
  if (child_ == 0) {
    // A new session whose controlling terminal is the pseudo-terminal.
    setsid();
    // TIOCSCTTY needs a session leader without a terminal, hence setsid first. This descriptor is
    // opened without O_CLOEXEC, unlike the parent's.
    int terminal = open(slave_name_.c_str(), O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(kCannotStart);
    // A pending alarm survives exec, so the limit also holds for a started program.
    alarm(kChildSeconds);
    // _exit skips the exit handlers and buffers copied from the parent, so a body must flush its
    // own output.
    _exit(body(terminal));
  }
  return true;
}

// Does at most one read of up to 4096 bytes. False means that nothing came in time or that the
// read failed.
bool PtySession::read_available(int timeout_ms) {
  struct pollfd ready = {master_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0 || (ready.revents & POLLIN) == 0) return false;
  char buffer[4096];
  ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  transcript_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool PtySession::read_until(const std::string& wanted, int timeout_ms, size_t from) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The gathered text is searched before any waiting, so output that came earlier counts, and so
    // does a match split over two reads. A caller passes `from` to ignore older output.
    if (transcript_.find(wanted, from) != std::string::npos) return true;
    int left = remaining_ms(deadline);
    if (left == 0) return false;
    read_available(left);
  }
}

void PtySession::send(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n <= 0) return;
    // The terminal may take only part of the keys, so the rest is sent in further rounds.
    done += static_cast<size_t>(n);
  }
}

void PtySession::set_mode(const struct termios& mode) const { tcsetattr(slave_, TCSANOW, &mode); }

// Settings belong to the terminal and not to a descriptor, so reading them through the parent's
// slave shows what the child has set.
struct termios PtySession::mode() const {
  struct termios now = {};
  tcgetattr(slave_, &now);
  return now;
}

bool PtySession::wait_for_echo_off(int timeout_ms) const {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Checked before the deadline, so a timeout of 0 still looks once.
    if ((mode().c_lflag & ECHO) == 0) return true;
    if (remaining_ms(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// An exit status of 3 returns 3, and an end by SIGALRM (14) returns 128 + 14 = 142. With no child,
// or one that had to be killed here, the result is -1.
int PtySession::wait(int timeout_ms) {
  if (child_ <= 0) return -1;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  bool ended = false;
  for (;;) {
    // Output is taken while waiting, since a child blocked on a full terminal buffer would not
    // reach its end.
    read_available(0);
    pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      ended = true;
      break;
    }
    if (remaining_ms(deadline) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!ended) {
    kill(child_, SIGKILL);
    waitpid(child_, &status, 0);
  }
  // Forgetting the reaped process keeps a second wait, or the destructor, from signalling a reused
  // process number.
  child_ = -1;
  // The slave stays open on this side, so what is left can be read at leisure.
  while (read_available(kDrainMs)) {
  }
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kavro::test
