/*
 * Passes a command line to /bin/sh through run_program and hands back its output and status.
 * have_program builds on this and remembers its answers, and shell_quote makes a text one word of
 * such a line.
 */
#include "support/shell_run.h"

#include <map>

#include "support/run_program.h"

namespace kavro::test {

int shell_run(const std::string& command, std::string& out) {
  std::string ignored;
  return shell_run(command, out, ignored);
}

int shell_run(const std::string& command, std::string& out, std::string& err) {
  RunOptions options;
  options.time_limit_seconds = 0;  // a command line may run many programs (a whole install)
  RunResult run = run_program("/bin/sh", {"-c", command}, options);
  out = std::move(run.out);
  err = std::move(run.err);
  // A run that could not fork has status -1 already, so both failures look the same to the caller.
  return run.killed ? -1 : run.status;
}

bool have_program(const std::string& program) {
  static std::map<std::string, bool> found;  // several tests ask for the same programs
  auto known = found.find(program);
  if (known != found.end()) return known->second;
  std::string ignored;
  bool present = shell_run("command -v " + shell_quote(program) + " >/dev/null 2>&1", ignored) == 0;
  return found.emplace(program, present).first->second;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote cannot stand inside single quotes: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace kavro::test
