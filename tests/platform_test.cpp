// The critical-error hook, as every disk operation meets it (on the fake
// volume, whose device errors are scripted).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_volume.h"

namespace kavro::platform {
namespace {

using test::FakeFault;
using test::FakeOperation;
using test::ProcessExit;
using test::ScopedFakeVolume;

struct Notice {
  int code;
  uint16_t status;
};
// The handler is a plain function with no object of its own, so its script and its record live at
// namespace scope, and SetUp must empty both before each test.
std::vector<Notice> notices;
std::vector<ErrorAction> answers;

// Records the call, then uses up the front answer; once the script runs out, each further error
// gets kFail.
ErrorAction scripted_answer(int code, uint16_t status) {
  notices.push_back({code, status});
  ErrorAction action = answers.empty() ? ErrorAction::kFail : answers.front();
  if (!answers.empty()) answers.erase(answers.begin());
  return action;
}

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    notices.clear();
    answers.clear();
    fake.volume.add_file("/MUSIC/SONG.MID", "MThd-title");
  }
  // An open that fails gives its reason in angle brackets. A read that ends early only gives a
  // shorter string, so "" means the open succeeded and no byte came.
  std::string read_song() {
    std::string reason;
    auto file = file_system().open_read("/music/song.mid", reason);
    if (!file) return "<" + reason + ">";
    ReadStream stream(std::move(file));
    std::string bytes;
    for (int c; (c = stream.getc()) >= 0;) bytes.push_back(static_cast<char>(c));
    return bytes;
  }
  ScopedFakeVolume fake;
};

TEST_F(HookTest, WithoutAHandlerTheOperationSimplyFails) {
  fake.volume.add_fault({FakeOperation::kOpen, "/MUSIC/SONG.MID", 2, 1});
  EXPECT_EQ(read_song(), "<Input/output error>");
  EXPECT_EQ(read_song(), "MThd-title");  // the fault met once has cleared
}

TEST_F(HookTest, RetryRepeatsUntilTheFaultClears) {
  file_system().set_critical_error_handler(scripted_answer);
  // Two retries match the two times the fault strikes, so the third attempt gets through and the
  // text must come back whole, with nothing lost or repeated.
  answers = {ErrorAction::kRetry, ErrorAction::kRetry};
  FakeFault fault{FakeOperation::kRead, "/MUSIC/SONG.MID", 11, 2};
  fault.offset = 4;
  fake.volume.add_fault(fault);
  EXPECT_EQ(read_song(), "MThd-title");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].code, 11);
}

// The handler answers once and the read yields zero bytes, which the stream takes as the end,
// hence "" and not a bracketed reason.
TEST_F(HookTest, IgnoreCountsTheReadAsDoneWithNoBytes) {
  file_system().set_critical_error_handler(scripted_answer);
  answers = {ErrorAction::kIgnore};
  fake.volume.add_fault({FakeOperation::kRead, "/MUSIC/SONG.MID", 11, 1});
  EXPECT_EQ(read_song(), "");
}

TEST_F(HookTest, AbortEndsTheProcessWithTheAbortStatus) {
  file_system().set_critical_error_handler(scripted_answer);
  answers = {ErrorAction::kAbort};
  fake.volume.add_fault({FakeOperation::kSearch, "/MUSIC/", 2, 1});
  SearchRecord record;
  try {
    file_system().find_first("/MUSIC/*.*", kAttrAll, record);
    FAIL() << "the search returned after Abort";
  } catch (const ProcessExit& end) {
    EXPECT_EQ(end.status, kAbortExitStatus);
  }
}

TEST_F(HookTest, AFailedSearchFindsNothingAndSaysWhy) {
  file_system().set_critical_error_handler(scripted_answer);
  answers = {ErrorAction::kFail};
  fake.volume.add_fault({FakeOperation::kSearch, "/MUSIC/", 2, 1, kNotADisk});
  SearchRecord record;
  // A search that matches nothing also returns false, so record.error is what shows the device
  // failure. The fault strikes once, which lets the second search succeed.
  EXPECT_FALSE(file_system().find_first("/MUSIC/*.*", kAttrAll, record));
  EXPECT_EQ(record.error, EIO);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].status, kNotADisk);
  EXPECT_TRUE(file_system().find_first("/MUSIC/*.MID", kAttrAll, record));
  EXPECT_EQ(record.found.name, "SONG.MID");
}

}  // namespace
}  // namespace kavro::platform
