// Standard error going to a file is buffered: what it holds must still be
// in the file before the disk-error prompt shows on the terminal, and at
// every end of the run.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/host_files.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

constexpr int kStepMs = 5000;  // a bound on every wait; a passing test takes far less
constexpr char kMidiBytes[] = "MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0\x0C\0\xFF\x03\x04SONG\0\xFF\x2F\0";
const std::string kTitledMidi(kMidiBytes, sizeof kMidiBytes - 1);

TEST(StandardErrorInAFile, TheProgressLineIsThereBeforeThePromptAndAbortWritesNoMore) {
  test::TempDir folder;
  folder.write("a.mid", kTitledMidi);
  // Reading kavro's own /proc/self/mem from its start fails at the device.
  ASSERT_EQ(symlink("/proc/self/mem", (folder.path() + "/song.mid").c_str()), 0);
  test::TempDir elsewhere;  // not in the folder the run lists
  const std::string errors = elsewhere.path() + "/errors";
  const std::string directory = folder.path();
  test::PtySession session;
  ASSERT_TRUE(session.start([&] {
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (err < 0 || out < 0 || dup2(err, 2) < 0 || dup2(out, 1) < 0 || chdir(directory.c_str()) != 0) return 90;
    test::exec_program(KAVRO_BIN, {"--sjis", "-F2", "*.*"});
  })) << "no pseudo-terminal";
  // The prompt waits for its key: the file holds the progress line of the
  // file that fails, as the last thing written.
  ASSERT_TRUE(session.wait_for_echo_off(kStepMs)) << session.transcript();
  const std::string before = test::read_host_text(errors);
  EXPECT_TRUE(before.ends_with("[1:A.MID]\r\n[2:SONG.MID]\r\n")) << before;
  session.send("a");
  EXPECT_EQ(session.wait(kStepMs), platform::kAbortExitStatus);
  EXPECT_EQ(test::read_host_text(errors), before);
}

TEST(StandardErrorInAFile, EveryLineIsWrittenAtTheEnd) {
  test::TempDir folder;
  for (int i = 0; i < 1500; ++i) folder.write("s" + std::to_string(i) + ".mid", kTitledMidi);
  test::RunOptions options;
  options.directory = folder.path();
  test::RunResult run = test::run_program(KAVRO_BIN, {"-F2", "*.*"}, options);
  EXPECT_EQ(run.status, 0);
  // More than one buffer of progress lines, then the counts.
  EXPECT_GT(run.err.size(), 16384u);
  EXPECT_NE(run.err.find("[1:S0.MID]\r\n[2:S1.MID]\r\n[3:S10.MID]\r\n"), std::string::npos);
  EXPECT_NE(run.err.find("[1500:S999.MID]\r\n"), std::string::npos);
  EXPECT_TRUE(run.err.ends_with(" : 1500\r\n")) << run.err.substr(run.err.size() - 100);
}

}  // namespace
}  // namespace kavro
