/*
 * Forks a child whose standard streams are files in a temporary folder; the parent waits for its
 * end and then reads those files back. With files instead of pipes the child cannot block on a
 * full pipe while the parent waits. The other functions prepare the expected texts that captured
 * output is compared with.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/host_files.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro::test {

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotStart = 127;

[[noreturn]] void run_child(const std::string& program, const std::vector<std::string>& arguments,
                            const RunOptions& options, const std::string& in_path,
                            const std::string& out_path, const std::string& err_path) {
  setsid();
  // A program that blocks (on a FIFO, say) is ended instead of hanging the suite.
  if (options.time_limit_seconds > 0) alarm(options.time_limit_seconds);
  // Opened while the child still has its first user, so the user it drops to needs no rights on
  // these files.
  int in = open(in_path.c_str(), O_RDONLY);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) _exit(kCannotStart);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // From here on a relative program path is looked up in the new directory.
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(kCannotStart);
  if (options.as_unprivileged && geteuid() == 0) {
    // The groups go first: once setuid has given up root, the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(kCannotStart);
  }
  exec_program(program, arguments);
}

}  // namespace

void exec_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // execv returns only when it failed. _exit then ends the child without running exit handlers or
  // flushing stream buffers inherited from the parent.
  _exit(kCannotStart);
}

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const RunOptions& options) {
  TempDir streams;
  // mkdtemp makes the folder with mode 0700, and the user the child drops to has to pass through
  // it to run the copy.
  chmod(streams.path().c_str(), 0777);
  // The user the run drops to may not reach the build folder (a clone in
  // root's home, mode 0700): it runs a copy from the folder opened above.
  std::string to_run = program;
  if (options.as_unprivileged && geteuid() == 0) {
    to_run = streams.path() + "/program";
    streams.write("program", read_host_text(program));
    if (chmod(to_run.c_str(), 0755) != 0) return RunResult{};
  }
  streams.write("in", options.input);
  std::string in_path = streams.path() + "/in";
  std::string out_path = streams.path() + "/out";
  std::string err_path = streams.path() + "/err";
  RunResult result;
  pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) run_child(to_run, arguments, options, in_path, out_path, err_path);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  result.killed = !WIFEXITED(status);
  // A child ended by SIGALRM, signal 14 on Linux, gives 128 + 14 = 142.
  result.status = result.killed ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  result.out = read_host_text(out_path);
  result.err = read_host_text(err_path);
  return result;
}

std::string without_screen_control(std::string text) {
  for (const char* escape : {"<ESC>", "\x1b"}) {
    for (const char* sequence : {"[2J", "[>5h", "[>5l"}) {
      const std::string whole = std::string(escape) + sequence;
      for (size_t at; (at = text.find(whole)) != std::string::npos;) text.erase(at, whole.size());
    }
  }
  return text;
}

std::string as_written(const std::string& utf8) {
  static const std::string kEscape = "<ESC>";
  std::string text;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8.compare(i, kEscape.size(), kEscape) == 0) {
      text += '\x1b';
      // Skips four of the five characters of the mark; the loop's ++i skips the fifth.
      i += kEscape.size() - 1;
    } else {
      text += utf8[i];
    }
  }
  std::string sjis = utf8_to_sjis(text);
  std::string written;
  for (char c : sjis) {
    // No second byte of a CP932 character is 0Ah, so the bytes can be looked at singly.
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}

std::string golden(const std::string& name) {
  std::string path = std::string(KAVRO_SOURCE_DIR) + "/tests/golden/" + name;
  // A missing golden file has to stop the test here instead of passing as an empty expected text.
  if (!std::ifstream(path, std::ios::binary)) throw std::runtime_error("no golden file " + path);
  return read_host_text(path);
}

std::string example(const std::string& name) {
  return read_host_text(std::string(KAVRO_SOURCE_DIR) + "/examples/" + name);
}

}  // namespace kavro::test
