// The -O listing file on the host: opened once for the run, so that a FIFO's
// reader gets every entry; written an entry at a time, so that a write that
// fails part-way (a full disk) leaves only whole entries in the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "support/fake_volume.h"
#include "support/host_files.h"
#include "support/midi_file.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/saved_run_state.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

constexpr int kFiles = 12;

void write_songs(test::TempDir& dir) {
  for (int i = 0; i < kFiles; ++i) {
    std::string n = std::to_string(10 + i);
    dir.write("songs/SONG" + n + ".MID", test::midi_with_title("A song whose title is long enough " + n));
  }
}

size_t count_lines(const std::string& text) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++n;
  return n;
}

// Songs whose titles lie behind 1 MiB of track: the search for each takes
// a while, so that a reader sees the FIFO's writer go between two entries
// when the file is closed after each.
void write_long_songs(test::TempDir& dir) {
  constexpr size_t kPadding = 1 << 20;
  for (int i = 0; i < kFiles; ++i) {
    std::string title = "Song " + std::to_string(i);
    std::string track(kPadding, '\0');
    track += std::string("\x00\xff\x03", 3) + static_cast<char>(title.size()) + title;
    track += std::string("\x00\xff\x2f\x00", 4);
    uint32_t n = static_cast<uint32_t>(track.size());
    std::string size = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                        static_cast<char>(n)};
    dir.write("songs/SONG" + std::to_string(10 + i) + ".MID",
              std::string("MThd\x00\x00\x00\x06\x00\x01\x00\x01\x01\xe0", 14) + "MTrk" + size + track);
  }
}

TEST(ListingFile, AFifoGetsEveryEntry) {
  test::TempDir dir;
  write_long_songs(dir);
  std::string fifo = dir.path() + "/list.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    close(fd);
  });
  test::RunOptions options;
  options.time_limit_seconds = 5;
  test::RunResult run = test::run_program(KAVRO_BIN, {"-F2", "-O" + fifo, dir.path() + "/songs/*.*"}, options);
  // A run that never opened the FIFO must not leave the reader waiting.
  int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count_lines(received), static_cast<size_t>(kFiles)) << received;
  test::RunResult listed = test::run_program(KAVRO_BIN, {"-F2", dir.path() + "/songs/*.*"});
  EXPECT_EQ(received, listed.out);
}

// On the fake volume: one open for the whole run, every entry in it.
TEST(ListingFile, OpenedOnceForTheRun) {
  test::SavedRunState saved;
  test::ScopedFakeVolume fake;
  test::reset_run_state();
  for (const char* name : {"/MUSIC/A.MID", "/MUSIC/B.MID", "/MUSIC/C.MID"}) {
    fake.volume.add_file(name, test::midi_with_title(name));
  }
  EXPECT_EQ(test::run_in_process({"-F2", "-O/LIST.TXT", "/music/*.*"}), 0);
  EXPECT_EQ(fake.volume.append_opens, 1);
  EXPECT_EQ(count_lines(fake.volume.contents("/LIST.TXT")), 3u);
}

// A file size limit stands for the full disk: the write that crosses it
// writes part of the entry and then fails (EFBIG, as ENOSPC would).
TEST(ListingFile, AWriteFailingPartWayLeavesOnlyWholeEntries) {
  test::TempDir dir;
  write_songs(dir);
  test::RunResult full = test::run_program(KAVRO_BIN, {"-F2", dir.path() + "/songs/*.*"});
  ASSERT_EQ(full.status, 0);
  ASSERT_GT(full.out.size(), 1024u) << "the listing must be longer than the limit";
  std::string list = dir.path() + "/list.txt";
  std::string out;
  std::string err;
  int status = test::shell_run("trap '' XFSZ; ulimit -f 1 && exec " + test::shell_quote(KAVRO_BIN) + " -F2 " +
                                   test::shell_quote("-O" + list) + " " +
                                   test::shell_quote(dir.path() + "/songs/*.*"),
                               out, err);
  EXPECT_EQ(status, 1) << err;
  std::string written = test::read_host_text(list);
  ASSERT_FALSE(written.empty());
  ASSERT_LT(written.size(), full.out.size());
  // Whole entries only: the file is the listing cut at the end of a line.
  EXPECT_EQ(full.out.compare(0, written.size(), written), 0) << written;
  EXPECT_TRUE(written.ends_with("\r\n")) << written;
}

}  // namespace
}  // namespace kavro
