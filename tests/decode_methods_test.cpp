#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lha/decoder.h"
#include "support/crc16.h"
#include "support/decoder_harness.h"
#include "support/lzh_members.h"

namespace kavro::lha {
namespace {

namespace fs = std::filesystem;
using test::DecoderHarness;

const char* const kMethodTexts[8] = {"-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lzs-", "-lz5-"};

unsigned method_index(const std::string& text) {
  for (unsigned i = 1; i < 8; ++i)
    if (text == kMethodTexts[i]) return i;
  return 0;
}

fs::path fixtures() { return fs::path(KAVRO_FIXTURES_DIR); }

struct Checked {
  int members = 0;
  int methods_seen[8] = {};
};

// Every decoded member of an archive gives the bytes its header's CRC names.
void check_archive(const fs::path& path, Checked& checked, bool expect_crc = true) {
  auto bytes = test::read_file(path.string());
  for (const auto& m : test::list_members(bytes)) {
    unsigned index = method_index(m.method);
    if (index == 0) continue;
    SCOPED_TRACE(path.filename().string() + " " + m.name + " " + m.method);
    auto h = std::make_unique<DecoderHarness>(index, bytes, m.data_offset);
    auto out = h->decode(m.unpacked_size);
    ASSERT_EQ(out.size(), m.unpacked_size);
    if (expect_crc) {
      EXPECT_EQ(test::crc16_arc(out.data(), out.size()), m.crc);
    }
    ++checked.members;
    ++checked.methods_seen[index];
  }
}

TEST(DecodeMethods, EveryRowIsFilled) {
  for (unsigned i = 1; i < 8; ++i) {
    EXPECT_NE(decode_methods[i].read_code, nullptr) << i;
    EXPECT_NE(decode_methods[i].read_position, nullptr) << i;
    EXPECT_NE(decode_methods[i].start_method, nullptr) << i;
  }
}

TEST(DecodeMethods, RealArchivesDecodeToTheirCrc) {
  if (!fs::exists(fixtures() / "lzh/real")) GTEST_SKIP() << "fixtures absent";
  Checked checked;
  for (const auto& entry : fs::directory_iterator(fixtures() / "lzh/real")) {
    std::string name = entry.path().filename().string();
    if (name == "os2_208_h3_lh5.lzh") continue;  // level-3 header: not a member to the reader
    check_archive(entry.path(), checked, name != "regression_truncated.lzh");
  }
  for (unsigned i = 1; i < 8; ++i) EXPECT_GT(checked.methods_seen[i], 0) << kMethodTexts[i];
}

}  // namespace
}  // namespace kavro::lha

namespace kavro::lha {
namespace {

TEST(DecodeMethods, MadeArchivesDecodeToTheMusicFiles) {
  if (!fs::exists(fixtures() / "lzh/made")) GTEST_SKIP() << "fixtures absent";
  int members = 0;
  for (const auto& entry : fs::directory_iterator(fixtures() / "lzh/made")) {
    auto bytes = test::read_file(entry.path().string());
    for (const auto& m : test::list_members(bytes)) {
      unsigned index = method_index(m.method);
      if (index == 0) continue;
      SCOPED_TRACE(entry.path().filename().string() + " " + m.name);
      auto expected = test::read_file((fixtures() / "music" / m.name).string());
      ASSERT_EQ(expected.size(), m.unpacked_size);
      auto h = std::make_unique<DecoderHarness>(index, bytes, m.data_offset);
      EXPECT_EQ(h->decode(m.unpacked_size), expected);
      ++members;
    }
  }
  EXPECT_GE(members, 17 * 15);
}

TEST(DecodeMethods, SyntheticLh2ReachesTheWholePositionTree) {
  if (!fs::exists(fixtures() / "lzh/synthetic")) GTEST_SKIP() << "fixtures absent";
  auto bytes = test::read_file((fixtures() / "lzh/synthetic/LH2_SMALL.LZH").string());
  auto expected = test::read_file((fixtures() / "lzh/synthetic/LH2_SMALL.ORIG").string());
  auto members = test::list_members(bytes);
  ASSERT_EQ(members.size(), 1u);
  ASSERT_EQ(members[0].method, "-lh2-");
  auto h = std::make_unique<DecoderHarness>(2, bytes, members[0].data_offset);
  EXPECT_EQ(h->decode(members[0].unpacked_size), expected);
}

}  // namespace
}  // namespace kavro::lha
