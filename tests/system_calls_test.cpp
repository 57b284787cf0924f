// What a plain file of the walk costs in system calls: its stat, its open,
// the read of its head and its close, and next to nothing for its progress
// line and listing entry, which are buffered while they go to no terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

// A MIDI file with its title, which is listed; the rest are examined and
// passed over.
constexpr char kMidiBytes[] = "MThd\0\0\0\x06\0\0\0\x01\x01\xE0MTrk\0\0\0\x0C\0\xFF\x03\x04SONG\0\xFF\x2F\0";
const std::string kTitledMidi(kMidiBytes, sizeof kMidiBytes - 1);

struct PlainFile {
  const char* name;
  std::string bytes;
};

const std::vector<PlainFile> kPlainFiles = {
    {"S.MID", kTitledMidi},
    {"T.TXT", std::string(3000, 'a')},
    {"D.DAT", std::string(5000, '-')},  // dashes everywhere: the LHA scan's first byte
    {"R.RCP", std::string(100, 'x')},
};

// Every system call of a run over a folder of `files` plain files, with
// `arguments`, standard output and error going to no terminal.
int calls_for(int files, const std::string& arguments) {
  test::TempDir folder;
  folder.make_dir("songs");
  for (int i = 0; i < files; ++i) {
    const PlainFile& file = kPlainFiles[static_cast<size_t>(i) % kPlainFiles.size()];
    folder.write("songs/" + std::to_string(i) + file.name, file.bytes);
  }
  std::string out;
  EXPECT_EQ(test::shell_run("cd " + test::shell_quote(folder.path()) + " && strace -f -qq -o calls " +
                                test::shell_quote(KAVRO_BIN) + " " + arguments +
                                " 'songs/*.*' >/dev/null 2>errors; wc -l < calls",
                            out),
            0);
  return std::stoi(out);
}

TEST(SystemCalls, APlainFileCostsAtMostFourAndAHalf) {
  if (!test::have_program("strace")) GTEST_SKIP() << "strace is not installed";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator maps and unmaps memory of its own as the program runs";
#endif
  // The calls of the program's start and end are the same for both
  // folders: the difference is what the files cost. One worker: with more,
  // the hand-offs between threads add wake-ups whose number depends on the
  // timing (and strace slows every thread), not on the files.
  constexpr int kFiles = 200;
  for (const char* arguments : {"-j 1", "-j 1 -F2", "-j 1 -S -F3"}) {
    const int extra = calls_for(2 * kFiles, arguments) - calls_for(kFiles, arguments);
    EXPECT_LE(2 * extra, 9 * kFiles) << "kavro " << arguments << ": " << extra << " calls for " << kFiles
                                     << " more files";
  }
}

}  // namespace
}  // namespace kavro
