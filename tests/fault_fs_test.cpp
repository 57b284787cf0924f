// The host without a terminal over a file system that fails on purpose
// (tests/fuse/fault_fs.cpp): every file and folder that fails at a stat, a
// listing, an open or a read at any offset gets its note with the system's
// reason, a file is counted even so, and the run ends with exit status 4.
// Skipped, with the reason, where no FUSE file system can be mounted.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "run/run_state.h"
#include "support/midi_file.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

#ifdef FAULT_FS_BIN

// The fault-injecting file system mounted over a backing folder for the
// lifetime of the object.
class FaultMount {
 public:
  FaultMount(const std::string& backing, const std::string& mount_point, const std::vector<std::string>& faults)
      : mount_point_(mount_point) {
    struct stat before;
    if (stat(mount_point.c_str(), &before) != 0) return;
    server_ = fork();
    if (server_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<std::string> arguments = {backing, mount_point};
      arguments.insert(arguments.end(), faults.begin(), faults.end());
      test::exec_program(FAULT_FS_BIN, arguments);
    }
    // Mounted once the mount point lies on another device.
    for (int i = 0; i < 200 && server_ > 0; ++i) {
      struct stat now;
      if (stat(mount_point.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
        mounted_ = true;
        return;
      }
      if (waitpid(server_, nullptr, WNOHANG) == server_) {
        server_ = -1;
        return;
      }
      usleep(10000);
    }
  }
  ~FaultMount() {
    if (server_ <= 0) return;
    std::string out;
    if (mounted_) test::shell_run("fusermount3 -u " + test::shell_quote(mount_point_) + " 2>/dev/null", out);
    for (int i = 0; i < 200 && waitpid(server_, nullptr, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(server_, nullptr, WNOHANG) == 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
  }
  bool mounted() const { return mounted_; }

 private:
  std::string mount_point_;
  pid_t server_ = -1;
  bool mounted_ = false;
};

struct Case {
  const char* what;
  std::string fault;
  std::vector<std::string> titles;     // listed, in order
  std::vector<std::string> err_lines;  // in this order on standard error
};

const std::string kEio = " (Input/output error)";

TEST(FaultFileSystem, WithoutATerminalEveryFailureHasItsNote) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be opened here";
  if (!test::have_program("fusermount3")) GTEST_SKIP() << "fusermount3 is not installed";
  const std::vector<Case> cases = {
      {"nothing fails", "", {"Alpha", "Bravo", "Charlie"}, {"総ファイル数 : 3"}},
      {"a file unreadable from its first byte", "read:/b.mid:0", {"Alpha", "Charlie"},
       {"[2:B.MID]", "/B.MID" + kEio, "総ファイル数 : 3"}},
      {"a read failing where the title lies", "read:/b.mid:" + std::to_string(test::kMidiTitleOffset + 2),
       {"Alpha", "Br", "Charlie"}, {"[2:B.MID]", "/B.MID" + kEio, "総ファイル数 : 3"}},
      {"a file whose stat fails", "stat:/b.mid", {"Alpha", "Charlie"}, {"[2:B.MID]", "/B.MID" + kEio, "総ファイル数 : 3"}},
      {"a file that cannot be opened", "open:/b.mid", {"Alpha", "Charlie"}, {"[2:B.MID]", "/B.MID" + kEio}},
      {"a folder whose stat fails", "stat:/sub", {"Alpha", "Bravo"}, {"ディレクトリを読めません : ", "/SUB/" + kEio, "総ファイル数 : 2"}},
      {"a folder that cannot be listed", "list:/sub", {"Alpha", "Bravo"}, {"ディレクトリを読めません : ", "/SUB/" + kEio}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.write("data/a.mid", test::midi_with_title("Alpha"));
    dir.write("data/b.mid", test::midi_with_title("Bravo"));
    dir.write("data/sub/c.mid", test::midi_with_title("Charlie"));
    dir.make_dir("mnt");
    std::vector<std::string> faults;
    if (!c.fault.empty()) faults.push_back(c.fault);
    FaultMount mount(dir.path() + "/data", dir.path() + "/mnt", faults);
    if (!mount.mounted()) GTEST_SKIP() << "no FUSE file system could be mounted here";
    test::RunResult run = test::run_program(KAVRO_BIN, {"-F2", "-S", dir.path() + "/mnt/*.*"});
    EXPECT_EQ(run.status, c.fault.empty() ? 0 : run::kUnreadableExitStatus) << test::sjis_to_utf8(run.err);
    std::vector<std::string> titles;
    for (size_t at = 0; at < run.out.size();) {
      size_t end = run.out.find("\r\n", at);
      if (end == std::string::npos) break;
      std::string line = run.out.substr(at, end - at);
      size_t tab = 0;
      for (int field = 0; field < 3 && tab != std::string::npos; ++field) tab = line.find('\t', tab + 1);
      if (tab != std::string::npos) titles.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
      at = end + 2;
    }
    EXPECT_EQ(titles, c.titles) << run.out;
    std::string err = test::sjis_to_utf8(run.err);
    size_t at = 0;
    for (const std::string& expected : c.err_lines) {
      size_t found = err.find(expected, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << expected << "\n" << err;
      if (found != std::string::npos) at = found + expected.size();
    }
    EXPECT_EQ(err.find("RETRY"), std::string::npos) << err;
  }
}

// On a terminal with four workers, over twelve songs of which two fail at
// their first byte: each prompt comes once per failed read, one at a time,
// right after its file's progress line and with every earlier file's
// output before it, and the whole screen is the one of a single worker,
// whatever the answers.
constexpr int kPromptStepMs = 5000;
const std::string kPromptMark = "[R]:RETRY, [A]:ABORT, [I]:IGNORE)";
const std::string kPromptDeletion = "\r\x1b[M";

struct Screen {
  std::string transcript;
  int status = -1;
  int prompts = 0;
};

// The run with `jobs` workers, each prompt answered by the next key.
Screen run_on_terminal(const std::string& folder, const std::string& jobs, const std::string& keys) {
  test::PtySession session;
  Screen screen;
  if (!session.start_program(KAVRO_BIN, {"--sjis", "-F2", "-j", jobs, "*.*"}, folder)) return screen;
  size_t from = 0;
  for (char key : keys) {
    if (!session.read_until(kPromptMark, kPromptStepMs, from) || !session.wait_for_echo_off(kPromptStepMs)) break;
    from = session.transcript().find(kPromptMark, from) + kPromptMark.size();
    // No second prompt while this one waits.
    EXPECT_FALSE(session.read_until(kPromptMark, 100, from)) << session.transcript();
    session.send(std::string(1, key));
  }
  screen.status = session.wait(kPromptStepMs);
  screen.transcript = session.transcript();
  for (size_t at = 0; (at = screen.transcript.find(kPromptMark, at)) != std::string::npos; at += kPromptMark.size())
    ++screen.prompts;
  return screen;
}

TEST(FaultFileSystem, OnATerminalFourWorkersPromptAsOneDoes) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse cannot be opened here";
  if (!test::have_program("fusermount3")) GTEST_SKIP() << "fusermount3 is not installed";
  test::TempDir dir;
  for (int i = 1; i <= 12; ++i) {
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    dir.write("data/f" + number + ".mid", test::midi_with_title("Song " + number));
  }
  dir.make_dir("mnt");
  FaultMount mount(dir.path() + "/data", dir.path() + "/mnt", {"read:/f04.mid:0", "read:/f09.mid:0"});
  if (!mount.mounted()) GTEST_SKIP() << "no FUSE file system could be mounted here";
  struct Answers {
    const char* what;
    std::string keys;
    int prompts;
    int status;
  };
  const Answers answers[] = {
      {"ignore both", "ii", 2, run::kUnreadableExitStatus},
      {"retry, then ignore both", "rii", 3, run::kUnreadableExitStatus},
      {"abort at the first", "a", 1, platform::kAbortExitStatus},
      {"ignore, then abort", "ia", 2, platform::kAbortExitStatus},
  };
  for (const Answers& answer : answers) {
    SCOPED_TRACE(answer.what);
    Screen one = run_on_terminal(dir.path() + "/mnt", "1", answer.keys);
    Screen four = run_on_terminal(dir.path() + "/mnt", "4", answer.keys);
    EXPECT_EQ(one.status, answer.status);
    EXPECT_EQ(one.prompts, answer.prompts);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.prompts, one.prompts);
    EXPECT_EQ(four.transcript, one.transcript);
    const std::string& all = four.transcript;
    // The first prompt right after F04.MID's progress line, with the
    // entries of the files before it and none after.
    size_t prompt = all.find(kPromptMark);
    ASSERT_NE(prompt, std::string::npos) << all;
    const std::string before = all.substr(0, prompt);
    EXPECT_NE(before.rfind("F04.MID]\r\r\n\x1b[7m"), std::string::npos) << before;
    for (const char* listed : {"Song 01", "Song 02", "Song 03"}) EXPECT_NE(before.find(listed), std::string::npos);
    for (const char* later : {"Song 05", "F05.MID", "Song 10"}) EXPECT_EQ(before.find(later), std::string::npos);
    if (answer.status == platform::kAbortExitStatus) {
      // Nothing after the prompt it ended.
      EXPECT_TRUE(all.ends_with(kPromptDeletion)) << all;
    } else {
      EXPECT_NE(all.find("Song 12"), std::string::npos);
      EXPECT_EQ(all.find("Song 04"), std::string::npos);
    }
  }
}

#else

TEST(FaultFileSystem, WithoutATerminalEveryFailureHasItsNote) {
  GTEST_SKIP() << "built without libfuse3: the fault-injecting file system is not there";
}

TEST(FaultFileSystem, OnATerminalFourWorkersPromptAsOneDoes) {
  GTEST_SKIP() << "built without libfuse3: the fault-injecting file system is not there";
}

#endif

}  // namespace
}  // namespace kavro
