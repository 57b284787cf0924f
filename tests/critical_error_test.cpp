// The critical-error prompt: its texts, the prompt on the fake volume's
// console, the answers carried out by a whole run at each kind of disk
// operation, and the prompt on a real terminal (a pseudo-terminal).
#include "driver/critical_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "run/run_state.h"
#include "support/fake_volume.h"
#include "support/host_files.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/run_state.h"
#include "support/saved_run_state.h"
#include "support/sjis.h"
#include "support/temp_dir.h"
#include "text/messages.h"

namespace kavro::driver {
namespace {

using platform::ErrorAction;
using platform::kExtendedKey;
using platform::kNotADisk;
using test::FakeFault;
using test::FakeOperation;

const std::string kChoices = "[R]:RETRY, [A]:ABORT, [I]:IGNORE)\r";

// The prompt line as the console gets it.
std::string prompt_line(const std::string& text, char drive) {
  return text + " : " + drive + " drive (" + kChoices;
}
// As the fake console records it: the attribute, then the line.
std::string fake_prompt(const std::string& text, char drive) { return "<attr E5>" + prompt_line(text, drive); }

TEST(CriticalErrorTexts, ConvertToTheirReadableForm) {
  const std::vector<std::string> errors = {
      "Write protect",    "unknown unit",       "drive not ready", "unknown command",  "data error (CRC)",
      "bad request",      "seek error",         "unknown media type", "sector not found", "printer out of paper",
      "write fault",      "read fault",         "general failure", "reserved",         "reserved",
      "invalid disk change", "unknown error",
  };
  ASSERT_EQ(std::size(critical_error_texts), errors.size());
  for (size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(test::sjis_to_utf8(critical_error_texts[i]), errors[i]) << i;
  const std::vector<std::string> halves = {"%s : %c drive (", kChoices};
  test::expect_readable_texts(prompt_line_texts(), halves);
}

TEST(CriticalErrorTexts, CodesAbove15ShareOneText) {
  EXPECT_STREQ(critical_error_text(15), "invalid disk change");
  for (int code : {16, 17, 200, 255, -1}) EXPECT_STREQ(critical_error_text(code), "unknown error") << code;
}

// The prompt alone, on the fake volume's console.
class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.volume.console = true; }
  ErrorAction answer(int code, uint16_t status, std::deque<int> keys) {
    fake.volume.keys = std::move(keys);
    return critical_error_prompt(code, status);
  }
  test::ScopedFakeVolume fake;
};

TEST_F(PromptTest, EachAnswerKeyInEitherCaseHandsBackItsAction) {
  const struct {
    int key;
    ErrorAction action;
  } cases[] = {{'R', ErrorAction::kRetry},  {'r', ErrorAction::kRetry},  {'A', ErrorAction::kAbort},
               {'a', ErrorAction::kAbort},  {'I', ErrorAction::kIgnore}, {'i', ErrorAction::kIgnore}};
  for (const auto& c : cases) {
    test::ScopedFakeVolume one;
    one.volume.console = true;
    one.volume.keys = {c.key};
    EXPECT_EQ(critical_error_prompt(2, 0), c.action) << static_cast<char>(c.key);
    EXPECT_EQ(one.volume.console_output, fake_prompt("drive not ready", 'A'));
    EXPECT_EQ(one.volume.console_deleted_lines, 1);
    EXPECT_EQ(one.volume.console_key_waits, 0);
    EXPECT_TRUE(one.volume.keys.empty());
  }
}

TEST_F(PromptTest, TextAndDriveLetterComeFromTheNotice) {
  const struct {
    int code;
    uint16_t status;
    std::string line;
  } cases[] = {
      {0, 0x0001, prompt_line("Write protect", 'B')},
      {3, 0x0000, prompt_line("unknown command", 'A')},
      {11, 0x0019, prompt_line("read fault", 'Z')},
      {12, 0x001A, prompt_line("general failure", '?')},
      {200, 0x0002, prompt_line("unknown error", 'C')},
  };
  for (const auto& c : cases) {
    fake.volume.console_output.clear();
    EXPECT_EQ(answer(c.code, c.status, {'i'}), ErrorAction::kIgnore);
    EXPECT_EQ(fake.volume.console_output, "<attr E5>" + c.line) << c.code;
  }
}

TEST_F(PromptTest, EveryOtherKeyIsReadAndDroppedWithoutAWord) {
  // Extended keys, control keys, Escape, Enter, letters near the answers.
  EXPECT_EQ(answer(2, 0, {'x', '\r', '\n', 0x1B, kExtendedKey, 0, 'Q', 3, 0xE0, ' ', 'b', 'i', 'r'}),
            ErrorAction::kIgnore);
  EXPECT_EQ(fake.volume.keys, std::deque<int>{'r'});  // keys after the answer are left for later
  EXPECT_EQ(fake.volume.console_output, fake_prompt("drive not ready", 'A'));
  EXPECT_EQ(fake.volume.console_deleted_lines, 1);
}

TEST_F(PromptTest, ADeviceThatIsNotADiskNeverPrompts) {
  for (uint16_t status : {kNotADisk, static_cast<uint16_t>(kNotADisk | 1)}) {
    EXPECT_EQ(answer(9, status, {'r'}), ErrorAction::kFail);
    EXPECT_EQ(fake.volume.console_output, "");
    EXPECT_EQ(fake.volume.console_deleted_lines, 0);
    EXPECT_EQ(fake.volume.keys.size(), 1u);
  }
}

TEST_F(PromptTest, WithoutATerminalTheCallFails) {
  fake.volume.console = false;
  EXPECT_EQ(answer(2, 0, {'r'}), ErrorAction::kFail);
  EXPECT_EQ(fake.volume.console_output, "");
  EXPECT_EQ(fake.volume.keys.size(), 1u);
}

TEST_F(PromptTest, AConsoleThatGivesNoMoreKeysLetsTheCallFail) {
  EXPECT_EQ(answer(2, 0, {'x'}), ErrorAction::kFail);
  EXPECT_EQ(fake.volume.console_deleted_lines, 1);
  EXPECT_EQ(fake.volume.console_key_waits, 0);
}

// A whole run on the fake volume with the prompt installed, as main does.
// /MUSIC/SONG.MID is a MIDI file whose title meta event lies beyond the
// 64 KiB that the walk's archive probe may read, and across a 16 KiB block
// the reader buffers, so that a read of the file falls in the middle of the
// title.
constexpr size_t kTitleAt = 65536 + 16380;
constexpr uint64_t kInTheTitle = 65536 + 16390;
const std::string kTitle = "Haru no Umi (Spring)";

std::string song() {
  std::string midi("MThd\0\0\0\x06\0\x01\0\x01\x01\xE0MTrk\0\x01\x40\0", 22);
  midi.resize(kTitleAt - 3, '\0');
  midi += "\xFF\x03";
  midi += static_cast<char>(kTitle.size());
  midi += kTitle;
  midi += std::string("\0\xFF\x2F\0", 4);
  return midi;
}

// The tab-separated listing line of the song with a title.
std::string listing(const std::string& title, const std::string& label) {
  return "SONG\tMID\t" + std::to_string(song().size()) + "\t" + title + "\tStanderd Midi File\tFormat 1\t" + label +
         "\t/MUSIC/\r\n";
}

class PromptRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_run_state();
    fake.volume.console = true;
    fake.volume.set_label("KAVRO");
    fake.volume.add_file("/MUSIC/SONG.MID", song());
    install_critical_error_prompt();
  }
  int run(std::deque<int> keys, std::vector<std::string> arguments = {"-F2", "/music/*.*"}) {
    fake.volume.keys = std::move(keys);
    return test::run_in_process(arguments);
  }
  // Standard error as the run wrote it, from the first line after the banner.
  std::string err() const {
    std::string head = "\x1b[2J\x1b[>5h" + std::string(text::banner_line());
    head.insert(head.size() - 1, "\r");
    EXPECT_EQ(fake.volume.err.compare(0, head.size(), head), 0);
    return test::sjis_to_utf8(fake.volume.err.substr(std::min(head.size(), fake.volume.err.size())));
  }
  void prompted(const std::string& text, int times) {
    std::string expected;
    for (int i = 0; i < times; ++i) expected += fake_prompt(text, 'A');
    EXPECT_EQ(fake.volume.console_output, expected);
    EXPECT_EQ(fake.volume.console_deleted_lines, times);
  }

  test::SavedRunState saved;
  test::ScopedFakeVolume fake;
};

const std::string kSearchLines = "検索パス     : /MUSIC/\r\n対象ファイル : *.*\r\n";
const std::string kFullEnd = "[1:SONG.MID]\r\n処理件数     : 1\r\n総ファイル数 : 1\r\n\x1b[>5l";

TEST_F(PromptRunTest, LabelLookupRetriedAfterTheFaultClearsFindsTheLabel) {
  fake.volume.add_fault({FakeOperation::kLabel, "", 2, 1});
  EXPECT_EQ(run({'x', kExtendedKey, 'r'}), 0);
  prompted("drive not ready", 1);
  EXPECT_EQ(err(), "ラベル : KAVRO\r\n" + kSearchLines + kFullEnd);
  EXPECT_EQ(fake.volume.out, listing(kTitle, "KAVRO"));
}

TEST_F(PromptRunTest, LabelLookupIgnoredFindsNoLabel) {
  fake.volume.add_fault({FakeOperation::kLabel, "", 2, 5});
  EXPECT_EQ(run({'i'}), 0);
  prompted("drive not ready", 1);
  EXPECT_EQ(err(), "ラベルはありはせん.\r\n" + kSearchLines + kFullEnd);
  EXPECT_EQ(fake.volume.out, listing(kTitle, "(no label)"));
}

TEST_F(PromptRunTest, LabelLookupAbortedEndsBeforeAnyLine) {
  fake.volume.add_fault({FakeOperation::kLabel, "", 2, 1});
  EXPECT_EQ(run({'A'}), platform::kAbortExitStatus);
  prompted("drive not ready", 1);
  EXPECT_EQ(err(), "");  // no line after the banner, and the cursor stays off
  EXPECT_EQ(fake.volume.out, "");
}

TEST_F(PromptRunTest, CurrentDirectoryQueryRetriedFindsTheDirectory) {
  fake.volume.set_current_directory("MUSIC");
  fake.volume.add_fault({FakeOperation::kCurrentDirectory, "", 2, 1});
  EXPECT_EQ(run({'R'}, {"-F2", "*.*"}), 0);
  prompted("drive not ready", 1);
  EXPECT_EQ(err(), "ラベル : KAVRO\r\n" + kSearchLines + kFullEnd);
}

TEST_F(PromptRunTest, SearchRetriedUntilTheFaultClearsListsEverything) {
  fake.volume.add_fault({FakeOperation::kSearch, "/MUSIC/", 2, 2});
  EXPECT_EQ(run({'r', 'R'}), 0);
  prompted("drive not ready", 2);
  EXPECT_EQ(err(), "ラベル : KAVRO\r\n" + kSearchLines + kFullEnd);
  EXPECT_EQ(fake.volume.out, listing(kTitle, "KAVRO"));
}

TEST_F(PromptRunTest, SearchIgnoredFindsNothing) {
  fake.volume.add_fault({FakeOperation::kSearch, "/MUSIC/", 2, 1});
  EXPECT_EQ(run({'I'}), 0);
  prompted("drive not ready", 1);
  EXPECT_EQ(err(), "ラベル : KAVRO\r\n" + kSearchLines + "対象ファイルがありませんでした.\r\n\x1b[>5l");
  EXPECT_EQ(fake.volume.out, "");
}

TEST_F(PromptRunTest, SearchAbortedEndsWithoutSummaryAndWithTheCursorOff) {
  fake.volume.add_fault({FakeOperation::kSearch, "/MUSIC/", 2, 1});
  EXPECT_EQ(run({'a'}), platform::kAbortExitStatus);
  prompted("drive not ready", 1);
  EXPECT_EQ(err(), "ラベル : KAVRO\r\n" + kSearchLines);
  // Whatever the end of the process still writes can no longer prompt.
  EXPECT_EQ(fake.volume.critical_error_handler(), nullptr);
}

TEST_F(PromptRunTest, TitleReadRetriedAfterTheFaultClearsHasTheWholeTitle) {
  FakeFault fault{FakeOperation::kRead, "/MUSIC/SONG.MID", 11, 1};
  fault.offset = kInTheTitle;
  fake.volume.add_fault(fault);
  EXPECT_EQ(run({'r'}), 0);
  prompted("read fault", 1);
  EXPECT_EQ(fake.volume.out, listing(kTitle, "KAVRO"));
}

TEST_F(PromptRunTest, TitleReadIgnoredGoesOnWithoutTheFailedBytes) {
  // The fault stays: the title ends where the bad place begins, nothing
  // after it is tried again for this title, and the detail read elsewhere
  // in the file is right.
  FakeFault fault{FakeOperation::kRead, "/MUSIC/SONG.MID", 11, 100};
  fault.offset = kInTheTitle;
  fake.volume.add_fault(fault);
  // Ignore is a failure all the same: the entry that was written stays,
  // with the note that its title could not be read whole.
  EXPECT_EQ(run({'i'}), run::kUnreadableExitStatus);
  prompted("read fault", 1);
  EXPECT_EQ(fake.volume.out, listing(kTitle.substr(0, kInTheTitle - kTitleAt), "KAVRO"));
  EXPECT_EQ(err(), "ラベル : KAVRO\r\n" + kSearchLines +
                       "[1:SONG.MID]\r\nファイルを開けません : /MUSIC/SONG.MID (Input/output error)\r\n"
                       "処理件数     : 1\r\n総ファイル数 : 1\r\n\x1b[>5l");
}

// Whatever operation of a file meets the error (the open or the first read
// of the archive test, before the file is known to be there, or the title
// read), the file's progress line is on the screen before the prompt, once.
TEST_F(PromptRunTest, TheProgressLineOfTheFileComesBeforeThePrompt) {
  for (FakeOperation operation : {FakeOperation::kOpen, FakeOperation::kRead}) {
    for (uint64_t offset : {uint64_t{0}, kInTheTitle}) {
      if (operation == FakeOperation::kOpen && offset != 0) continue;
      test::reset_run_state();
      fake.volume.screen.clear();
      FakeFault fault{operation, "/MUSIC/SONG.MID", 11, 1};
      fault.offset = offset;
      fake.volume.add_fault(fault);
      EXPECT_EQ(run({'r'}), 0);
      const std::string& screen = fake.volume.screen;
      size_t line = screen.find("[1:SONG.MID]\r\n");
      ASSERT_NE(line, std::string::npos) << screen;
      EXPECT_EQ(screen.find("[1:SONG.MID]", line + 1), std::string::npos) << screen;
      EXPECT_LT(line, screen.find("read fault")) << screen;
    }
  }
}

TEST_F(PromptRunTest, TitleReadAbortedEndsAfterTheProgressLine) {
  FakeFault fault{FakeOperation::kRead, "/MUSIC/SONG.MID", 11, 1};
  fault.offset = kInTheTitle;
  fake.volume.add_fault(fault);
  EXPECT_EQ(run({'a'}), platform::kAbortExitStatus);
  prompted("read fault", 1);
  EXPECT_EQ(err(), "ラベル : KAVRO\r\n" + kSearchLines + "[1:SONG.MID]\r\n");
  EXPECT_EQ(fake.volume.out, "");
}

TEST_F(PromptRunTest, ListingFileOpenRetriedAppendsTheEntry) {
  fake.volume.add_fault({FakeOperation::kAppend, "/LIST.TXT", 0, 1});
  EXPECT_EQ(run({'r'}, {"-F2", "-O/LIST.TXT", "/music/*.*"}), 0);
  prompted("Write protect", 1);
  EXPECT_EQ(fake.volume.contents("/LIST.TXT"), listing(kTitle, "KAVRO"));
}

TEST_F(PromptRunTest, AFailureOfADeviceThatIsNotADiskNeverPrompts) {
  fake.volume.add_fault({FakeOperation::kSearch, "/MUSIC/", 2, 1, kNotADisk});
  EXPECT_EQ(run({'r'}), run::kUnreadableExitStatus);
  prompted("", 0);
  EXPECT_EQ(err(), "ラベル : KAVRO\r\n" + kSearchLines +
                       "ディレクトリを読めません : /MUSIC/ (Input/output error)\r\n"
                       "対象ファイルがありませんでした.\r\n\x1b[>5l");
}

TEST_F(PromptRunTest, WithoutATerminalTheFailedReadIsHandledByTheProgram) {
  fake.volume.console = false;
  FakeFault fault{FakeOperation::kRead, "/MUSIC/SONG.MID", 11, 100};
  fault.offset = kInTheTitle;
  fake.volume.add_fault(fault);
  EXPECT_EQ(run({'r'}), run::kUnreadableExitStatus);
  prompted("", 0);
  EXPECT_EQ(fake.volume.out, listing(kTitle.substr(0, kInTheTitle - kTitleAt), "KAVRO"));
  EXPECT_NE(err().find("[1:SONG.MID]\r\nファイルを開けません : /MUSIC/SONG.MID (Input/output error)\r\n"),
            std::string::npos)
      << err();
}

// On the host: the prompt on a pseudo-terminal that is the controlling
// terminal of a child process. /proc/self/mem is a regular file whose read
// at an address that is not mapped fails with EIO, a real device-level
// error on the real read path.
constexpr int kStepMs = 5000;  // a bound on every wait; a passing test takes far less
constexpr int kQuietMs = 150;  // long enough for a wrongly taken key to show
const std::string kHostPrompt = "\x1b[7m" + prompt_line("read fault", 'A') + "\x1b[27m";
const std::string kDeletion = "\r\x1b[M";
// Keys that must all be dropped: a letter, Up (ESC [ A), F3 (ESC O R), the
// Linux console's F1 (ESC [ [ A), Alt+R, Ctrl+C, Enter and a UTF-8
// character whose bytes hold no letter, and a Shift_JIS one whose second
// byte is "A".
const std::string kOtherKeys = "x\x1b[A\x1bOR\x1b[[A\x1br\x03\r\xE3\x81\x82";
const std::string kSjisKatakanaA = "\x83\x41";

bool same_mode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR];
}

// Waits for the prompt that follows `from` in the transcript and checks that
// the keys are being read without echo, line editing or signals; returns
// where the prompt ends.
size_t expect_prompt(test::PtySession& session, size_t from) {
  EXPECT_TRUE(session.read_until(kHostPrompt, kStepMs, from)) << session.transcript();
  EXPECT_TRUE(session.wait_for_echo_off(kStepMs));
  tcflag_t modes = session.mode().c_lflag;
  EXPECT_EQ(modes & (ICANON | ISIG), 0u);
  size_t at = session.transcript().find(kHostPrompt, from);
  return at == std::string::npos ? session.transcript().size() : at + kHostPrompt.size();
}

// Sends keys that must be dropped and checks that the prompt still waits.
void expect_dropped(test::PtySession& session, const std::string& keys) {
  session.send(keys);
  size_t before = session.transcript().size();
  EXPECT_FALSE(session.read_until(kDeletion, kQuietMs, before)) << "a dropped key answered the prompt";
  EXPECT_EQ(session.transcript().substr(before), "") << "the terminal echoed a key";
}

void* unmapped_page = nullptr;
constexpr size_t kPageBytes = 4096;
constexpr uintptr_t kFarPage = 0x500000000000;  // 80 TiB: no allocator's region
int retries = 0;

// The prompt, and on the second Retry the bad place becomes readable.
ErrorAction prompt_then_mend(int error_code, uint16_t device_status) {
  ErrorAction action = critical_error_prompt(error_code, device_status);
  if (action == ErrorAction::kRetry && ++retries == 2) {
    void* page = mmap(unmapped_page, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                      -1, 0);
    if (page == unmapped_page) std::memcpy(page, "RETRIED!", 8);
  }
  return action;
}

// In the child: reads 8 bytes at an address of /proc/self/mem that nothing
// maps; 0 when the read delivered the bytes mapped there meanwhile, 1 when
// it delivered none, other values when it could not be made.
int read_unmapped_memory(platform::CriticalErrorHandler handler) {
  // A page far from where the system and the sanitizers' allocators place
  // their mappings: a page freed near them may be mapped again by the time
  // the prompt has been answered, and the retried read would then succeed.
  unmapped_page = reinterpret_cast<void*>(kFarPage);
  if (msync(unmapped_page, kPageBytes, MS_ASYNC) == 0 || errno != ENOMEM) return 90;
  platform::host_file_system().set_critical_error_handler(handler);
  std::string reason;
  std::unique_ptr<platform::File> file = platform::host_file_system().open_read("/proc/self/mem", reason);
  if (!file || !file->seek(reinterpret_cast<uintptr_t>(unmapped_page))) return 91;
  uint8_t bytes[8];
  size_t got = file->read(bytes, sizeof bytes);
  if (got == sizeof bytes && std::memcmp(bytes, "RETRIED!", 8) == 0) return 0;
  // Read on: a read that was given up delivers nothing, and asks nothing.
  if (got == 0 && file->read(bytes, sizeof bytes) == 0) return 1;
  return 92;
}

TEST(PromptOnATerminal, RetryRepeatsTheReadUntilItDeliversAndOtherKeysAreDropped) {
  test::PtySession session;
  ASSERT_TRUE(session.start([] { return read_unmapped_memory(prompt_then_mend); })) << "no pseudo-terminal";
  size_t at = expect_prompt(session, 0);
  expect_dropped(session, kOtherKeys);
  expect_dropped(session, kSjisKatakanaA);
  session.send("r");
  at = expect_prompt(session, at);  // the fault is still there: the prompt comes again
  session.send("R");
  EXPECT_EQ(session.wait(kStepMs), 0);
  EXPECT_EQ(session.transcript(), kHostPrompt + kDeletion + kHostPrompt + kDeletion);
  EXPECT_TRUE(same_mode(session.mode(), session.initial_mode()));
}

TEST(PromptOnATerminal, IgnoreDeliversNoBytesAndAsksNoMore) {
  test::PtySession session;
  ASSERT_TRUE(session.start([] { return read_unmapped_memory(critical_error_prompt); })) << "no pseudo-terminal";
  expect_prompt(session, 0);
  session.send("i");
  EXPECT_EQ(session.wait(kStepMs), 1);
  EXPECT_EQ(session.transcript(), kHostPrompt + kDeletion);
  EXPECT_TRUE(same_mode(session.mode(), session.initial_mode()));
}

TEST(PromptOnATerminal, ASignalDuringTheWaitRestoresTheModeAndEndsTheProcess) {
  test::PtySession session;
  ASSERT_TRUE(session.start([] { return read_unmapped_memory(critical_error_prompt); })) << "no pseudo-terminal";
  expect_prompt(session, 0);
  kill(session.child(), SIGTERM);
  EXPECT_EQ(session.wait(kStepMs), 128 + SIGTERM);
  EXPECT_TRUE(same_mode(session.mode(), session.initial_mode()));
}

TEST(PromptOnATerminal, AWriteFailureOnACharacterDeviceNeverPrompts) {
  test::PtySession session;
  ASSERT_TRUE(session.start([] {
    platform::host_file_system().set_critical_error_handler(critical_error_prompt);
    // A second terminal whose other end is gone: writing there fails with EIO.
    int other = posix_openpt(O_RDWR | O_NOCTTY);
    if (other < 0 || grantpt(other) != 0 || unlockpt(other) != 0) return 90;
    std::string name = ptsname(other);
    std::string reason;
    std::unique_ptr<platform::OutputFile> device = platform::host_streams().open_append(name, reason);
    if (!device) return 91;
    close(other);
    return !device->write("x\n", 2, reason) && !reason.empty() ? 0 : 92;
  })) << "no pseudo-terminal";
  EXPECT_EQ(session.wait(kStepMs), 0);
  EXPECT_EQ(session.transcript(), "");
}

// The built program over a folder whose SONG.MID is a link to
// /proc/self/mem (of kavro itself), after a MIDI file it lists.
class ProgramOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("a.mid", song());
    ASSERT_EQ(symlink("/proc/self/mem", (folder.path() + "/song.mid").c_str()), 0);
    ASSERT_TRUE(session.start_program(KAVRO_BIN, {"--sjis", "-F2", "*.*"}, folder.path())) << "no pseudo-terminal";
  }
  // The transcript after the prompt's line is deleted, at the end of the run.
  std::string after_prompt() const {
    const std::string& all = session.transcript();
    size_t at = all.rfind(kHostPrompt + kDeletion);
    return at == std::string::npos ? "<no prompt>" : all.substr(at + kHostPrompt.size() + kDeletion.size());
  }
  test::TempDir folder;
  test::PtySession session;
};

TEST_F(ProgramOnATerminal, AbortEndsTheRunAtOnceWithTheCursorLeftOff) {
  // The first read of SONG.MID is the archive test: its progress line is
  // on the screen first, so that the prompt says which file fails.
  expect_prompt(session, 0);
  expect_dropped(session, kOtherKeys);
  session.send("a");
  EXPECT_EQ(session.wait(kStepMs), platform::kAbortExitStatus);
  const std::string& all = session.transcript();
  // Right after A.MID's entry.
  EXPECT_NE(all.find("/\r\r\n[2:SONG.MID]\r\r\n" + kHostPrompt), std::string::npos) << all;
  EXPECT_EQ(all.find("SONG.MID"), all.find("[2:SONG.MID]") + 3);  // only in its progress line
  EXPECT_EQ(after_prompt(), "");  // no summary, no cursor-on sequence
  EXPECT_TRUE(same_mode(session.mode(), session.initial_mode()));
}

// Stopped while it waits (the shell then puts its own line mode back) and
// continued: the prompt takes single keys without echo again.
TEST_F(ProgramOnATerminal, AStopAndContinueDuringThePromptKeepsTheKeyMode) {
  expect_prompt(session, 0);
  ASSERT_EQ(kill(session.child(), SIGSTOP), 0);
  // Stopped: its state in /proc is T.
  for (int i = 0; i < 100 && test::read_host_text("/proc/" + std::to_string(session.child()) + "/stat").find(") T ") ==
                                 std::string::npos;
       ++i) {
    usleep(10000);
  }
  session.set_mode(session.initial_mode());
  ASSERT_NE(session.mode().c_lflag & ECHO, 0u);
  ASSERT_EQ(kill(session.child(), SIGCONT), 0);
  EXPECT_TRUE(session.wait_for_echo_off(kStepMs));
  EXPECT_EQ(session.mode().c_lflag & ICANON, 0u);
  session.send("a");
  EXPECT_EQ(session.wait(kStepMs), platform::kAbortExitStatus);
  EXPECT_TRUE(same_mode(session.mode(), session.initial_mode()));
}

TEST_F(ProgramOnATerminal, IgnoreGoesOnAndTheRunEndsNormally) {
  // The archive test, after the progress line: retried (the fault stays),
  // then ignored.
  size_t at = expect_prompt(session, 0);
  EXPECT_NE(session.transcript().find("[2:SONG.MID]\r\r\n" + kHostPrompt), std::string::npos);
  session.send("r");
  at = expect_prompt(session, at);
  // Ignored: the file is opened and read once, and the probes and the
  // format rows after it are not asked about the same bytes again; the
  // progress line is not written twice.
  session.send("I");
  EXPECT_EQ(session.wait(kStepMs), run::kUnreadableExitStatus);
  EXPECT_EQ(session.transcript().find("[2:SONG.MID]", at), std::string::npos);
  // The unreadable file is not listed but noted; the one before it is listed.
  std::string end = test::sjis_to_utf8(after_prompt());
  EXPECT_TRUE(end.starts_with("ファイルを開けません : ")) << end;
  EXPECT_TRUE(end.ends_with("/SONG.MID (Input/output error)\r\r\n処理件数     : 1\r\r\n総ファイル数 : 2\r\r\n\x1b[>5l"))
      << end;
  EXPECT_NE(session.transcript().find("A\tMID\t"), std::string::npos);
  EXPECT_TRUE(same_mode(session.mode(), session.initial_mode()));
}

TEST(ProgramWithoutATerminal, AFailedReadIsPassedOverWithoutAPrompt) {
  test::TempDir folder;
  folder.write("a.mid", song());
  ASSERT_EQ(symlink("/proc/self/mem", (folder.path() + "/song.mid").c_str()), 0);
  test::RunOptions options;
  options.directory = folder.path();
  test::RunResult run = test::run_program(KAVRO_BIN, {"-F2", "*.*"}, options);
  EXPECT_EQ(run.status, run::kUnreadableExitStatus);
  EXPECT_EQ(run.err.find("RETRY"), std::string::npos);
  EXPECT_NE(test::sjis_to_utf8(run.err).find("/SONG.MID (Input/output error)\r\n処理件数     : 1\r\n"),
            std::string::npos)
      << test::sjis_to_utf8(run.err);
  EXPECT_TRUE(test::sjis_to_utf8(run.err).ends_with("処理件数     : 1\r\n総ファイル数 : 2\r\n"))
      << test::sjis_to_utf8(run.err);
}

}  // namespace
}  // namespace kavro::driver
