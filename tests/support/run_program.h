// Runs a built program (kavro, lzhdump) as a child process and captures its
// exit status and both output streams, byte for byte.
#pragma once

#include <string>
#include <vector>

namespace kavro::test {

struct RunResult {
  int status = -1;   // exit status; 128 + signal when killed; -1 when it could not start
  bool killed = false;  // ended by a signal
  std::string out;   // standard output
  std::string err;   // standard error
};

struct RunOptions {
  std::string directory;      // working directory; empty: the test's own
  // Drop to user nobody first (when running as root), running a copy of the
  // program made in a folder that user can reach.
  bool as_unprivileged = false;
  std::string input;           // standard input ("" gives an empty one)
  unsigned time_limit_seconds = 20;  // 0: none
};

// The one way the tests start a program. The child has no controlling
// terminal, so no console prompt can appear, and it is killed (SIGALRM) when
// it runs for longer than the time limit.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// In a child process: replaces it by the program (found by its path, not on
// the PATH), or ends it with status 127 when that fails.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& arguments);

// The UTF-8 text as the program writes it: Shift_JIS, CR LF line ends, and
// "<ESC>" standing for the escape byte (for readable golden files).
std::string as_written(const std::string& utf8);
// The text without the screen sequences (clear screen, cursor off and on,
// in either form: "<ESC>" or the escape byte), as a run writes it when
// standard error is no terminal.
std::string without_screen_control(std::string text);
// The contents of a file under tests/golden/.
std::string golden(const std::string& name);
// The contents of a file under examples/; empty when there is none.
std::string example(const std::string& name);

}  // namespace kavro::test
