// A child process whose controlling terminal is a new pseudo-terminal, and
// the test's end of that terminal: what the child shows there, the keys the
// user types, and the terminal's mode. Every wait is bounded, and a child
// still running at the end is killed, so no test can hang.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace kavro::test {

class PtySession {
 public:
  PtySession() = default;
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Runs body in the child, its result the exit status; false when no
  // pseudo-terminal or process could be had.
  bool start(const std::function<int()>& body);
  // Runs a program in the child with the terminal as its standard streams.
  bool start_program(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& directory);

  // Reads what the child writes on the terminal until `wanted` has appeared
  // after `from` in the transcript; false when it did not within timeout_ms.
  bool read_until(const std::string& wanted, int timeout_ms, size_t from = 0);
  // Everything the child wrote on the terminal so far.
  const std::string& transcript() const { return transcript_; }

  void send(const std::string& keys);

  // The terminal's mode now (the child's side of it), and before the child
  // started.
  struct termios mode() const;
  const struct termios& initial_mode() const { return initial_mode_; }
  // Sets the terminal's mode, as a shell does when a job stops.
  void set_mode(const struct termios& mode) const;
  // Waits until the terminal's echo is off (a wait for keys has begun).
  bool wait_for_echo_off(int timeout_ms) const;

  // Waits for the child's end: its exit status, 128 + the signal that ended
  // it, or -1 when it did not end within timeout_ms (it is killed then).
  // What it wrote until then is read into the transcript.
  int wait(int timeout_ms);
  pid_t child() const { return child_; }

 private:
  bool open_terminal();
  // Forks a child in a new session on the pseudo-terminal, which it is
  // handed, and ends it with what the body returns.
  bool start_on_terminal(const std::function<int(int terminal)>& body);
  bool read_available(int timeout_ms);

  int master_ = -1;
  int slave_ = -1;  // kept open, so that the mode can be read after the child has ended
  std::string slave_name_;
  struct termios initial_mode_ = {};
  pid_t child_ = -1;
  std::string transcript_;
};

}  // namespace kavro::test
