// Runs a shell command line (for globs, redirections and pipes) through
// run_program, for tests that drive installed programs and tools.
#pragma once

#include <string>

namespace kavro::test {

// Runs `command` with /bin/sh, collecting its standard output in `out`;
// returns its exit status, or -1 when it could not be run or was killed.
// Unlike run_program's children, it has no time limit.
int shell_run(const std::string& command, std::string& out);

// The same, with standard error collected apart in `err`.
int shell_run(const std::string& command, std::string& out, std::string& err);

// True when `program` is found on the PATH (asked once for each program).
bool have_program(const std::string& program);

// Quotes a text for the shell.
std::string shell_quote(const std::string& text);

}  // namespace kavro::test
