#include "support/shell_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kavro::test {

int shell_run(const std::string& command, std::string& out) {
  out.clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int shell_run(const std::string& command, std::string& out, std::string& err) {
  char name[] = "/tmp/kavro-stderr-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return -1;
  close(fd);
  int status = shell_run("{ " + command + "; } 2>" + shell_quote(name), out);
  err.clear();
  if (FILE* file = fopen(name, "rb")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, file)) > 0;) err.append(buffer, n);
    fclose(file);
  }
  unlink(name);
  return status;
}

bool have_program(const std::string& program) {
  std::string ignored;
  return shell_run("command -v " + shell_quote(program) + " >/dev/null 2>&1", ignored) == 0;
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace kavro::test
