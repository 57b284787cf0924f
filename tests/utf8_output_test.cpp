#include "platform/utf8_output.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::platform {
namespace {

// Keeps what is written; can be told to refuse.
class Capture : public OutputFile {
 public:
  bool write(const char* data, size_t n, std::string& reason) override {
    ++writes;
    if (refuse) {
      reason = "refused";
      return false;
    }
    text.append(data, n);
    return true;
  }
  bool close(std::string& reason) override {
    closed = true;
    if (refuse) reason = "refused";
    return !refuse;
  }
  std::string text;
  int writes = 0;
  bool closed = false;
  bool refuse = false;
};

TEST(Utf8OutputFile, ConvertsAcrossWritesAndKeepsLineEnds) {
  Capture target;
  Utf8OutputFile out(target);
  std::string reason;
  // ラベル : MUSIC, the second character cut between two writes.
  ASSERT_TRUE(out.write("\x83\x89\x83", 3, reason));
  ASSERT_TRUE(out.write("\x78\x83\x8B : MUSIC\r\n", 13, reason));
  EXPECT_EQ(target.text, "ラベル : MUSIC\r\n");
  EXPECT_TRUE(out.close(reason));
  EXPECT_TRUE(target.closed);
}

TEST(Utf8OutputFile, ALeadByteLeftAtTheEndBecomesAReplacement) {
  Capture target;
  Utf8OutputFile out(target);
  std::string reason;
  ASSERT_TRUE(out.write("A\x81", 2, reason));
  EXPECT_EQ(target.text, "A");
  ASSERT_TRUE(out.close(reason));
  EXPECT_EQ(target.text, "A\xEF\xBF\xBD");
}

TEST(Utf8OutputFile, OwnsAFileItWasGiven) {
  auto file = std::make_unique<Capture>();
  Capture* seen = file.get();
  Utf8OutputFile out(std::move(file));
  std::string reason;
  ASSERT_TRUE(out.write("\x8B\xC8", 2, reason));
  EXPECT_EQ(seen->text, "曲");
}

TEST(Utf8OutputFile, PassesFailuresOn) {
  Capture target;
  target.refuse = true;
  Utf8OutputFile out(target);
  std::string reason;
  EXPECT_FALSE(out.write("abc", 3, reason));
  EXPECT_EQ(reason, "refused");
  reason.clear();
  EXPECT_FALSE(out.close(reason));
  EXPECT_EQ(reason, "refused");
}

}  // namespace
}  // namespace kavro::platform
