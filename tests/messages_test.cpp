/*
 * Checks the message texts and what showing them does, with a fake volume capturing the error
 * output. The texts are compared in readable form, while the captured bytes are Shift_JIS with the
 * final \n written as \r\n. An ordinary status returns to the caller; the fatal one ends the run,
 * which arrives here as a ProcessExit exception.
 */
#include "text/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_volume.h"
#include "support/sjis.h"

namespace kavro::text {
namespace {

using test::ProcessExit;
using test::ScopedFakeVolume;

TEST(MessageTexts, ConvertToTheirReadableForm) {
  const std::vector<std::string> expected = {
      "対象ファイルがありませんでした.\n",
      "メモリが足りませんでした.\n",
      "引数の数が多すぎます.\n",
      "Music File Database KAVRO version 1.22B -- kavro for POSIX hosts\n",
      "作業用のメモリを確保できませんでした.\n",
      "書き込めません : %s (%s)\n",
      "標準出力",
      "ラベル : %s\n",
      "ラベルはありはせん.\n",
      "(no label)",
      "[%d:%s]\n",
      "読めなかったもの : %d\n",
  };
  test::expect_readable_texts(message_texts(), expected);
}

TEST(ShowMessage, ReportKindReturnsItsStatusAndTheRunGoesOn) {
  ScopedFakeVolume fake;
  EXPECT_EQ(show_message(kNothingFound, 1), 1);
  // The literal is split before C because C is a hex digit and would be read as part of the \x83
  // escape.
  EXPECT_EQ(fake.volume.err, "\x91\xCE\x8F\xDB\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC"
                             "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD.\r\n");
}

TEST(ShowMessage, FatalStatusWritesCursorOnAndEndsWithStatusOne) {
  struct Case { int kind; std::string utf8; } cases[] = {
      {kOutOfMemory, "メモリが足りませんでした.\r\n"},
      {kTooManyArguments, "引数の数が多すぎます.\r\n"},
  };
  for (const auto& c : cases) {
    ScopedFakeVolume fake;
    try {
      show_message(c.kind, kFatal);
      FAIL() << "show_message returned";
    } catch (const ProcessExit& end) {
      EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(test::sjis_to_utf8(fake.volume.err), c.utf8 + "\x1b[>5l");
  }
}

TEST(ShowMessage, WriteFailureNamesTheFileAndTheReason) {
  ScopedFakeVolume fake;
  // The newline in the file name comes out as a space, keeping the message on one line.
  EXPECT_THROW(end_with_write_failure("list\n.txt", "No space left on device"), ProcessExit);
  EXPECT_EQ(test::sjis_to_utf8(fake.volume.err),
            "書き込めません : list .txt (No space left on device)\r\n\x1b[>5l");
}

}  // namespace
}  // namespace kavro::text
