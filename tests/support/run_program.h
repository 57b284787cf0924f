// Runs a built program (kavro, lzhdump) as a child process and captures its
// exit status and both output streams, byte for byte.
#pragma once

#include <string>
#include <vector>

namespace kavro::test {

struct RunResult {
  int status = -1;   // exit status; 128 + signal when killed; -1 when it could not start
  std::string out;   // standard output
  std::string err;   // standard error
};

struct RunOptions {
  std::string directory;      // working directory; empty: the test's own
  bool as_unprivileged = false;  // drop to user nobody first (when running as root)
  std::string input;           // standard input ("" gives an empty one)
};

// The child has no controlling terminal, so no console prompt can appear, and
// it is killed (SIGALRM) when it runs for more than 20 seconds.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options = {});

// The UTF-8 text as the program writes it: Shift_JIS, CR LF line ends, and
// "<ESC>" standing for the escape byte (for readable golden files).
std::string as_written(const std::string& utf8);
// The contents of a file under tests/golden/.
std::string golden(const std::string& name);

}  // namespace kavro::test
