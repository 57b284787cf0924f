#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lha/decoder.h"
#include "lha/member_stream.h"
#include "support/crc16.h"
#include "support/decoder_harness.h"
#include "support/host_files.h"
#include "support/lzh_members.h"

namespace kavro::lha {
namespace {

namespace fs = std::filesystem;
using test::DecoderHarness;

// The program's index of a decoded method, 0 for the others.
unsigned method_index(const std::string& text) {
  int i = text.size() == kMethodChars ? find_method(text.c_str()) : kUnknownMethod;
  return i != kUnknownMethod && decode_methods[i] != nullptr ? static_cast<unsigned>(i) : 0;
}

fs::path fixtures() { return fs::path(KAVRO_FIXTURES_DIR); }

struct Checked {
  int members = 0;
  int methods_seen[kMethodCount] = {};
};

// Every decoded member of an archive gives the bytes its header's CRC names.
void check_archive(const fs::path& path, Checked& checked, bool expect_crc = true) {
  auto bytes = test::read_host_file(path.string());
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

TEST(DecodeMethods, EveryDecodedMethodHasAWholeRow) {
  for (int i = 0; i < kMethodCount; ++i) {
    SCOPED_TRACE(method_names[i].text);
    EXPECT_EQ(decode_methods[i], method_names[i].decode);
    if (decode_methods[i] == nullptr) continue;
    EXPECT_NE(decode_methods[i]->start_method, nullptr);
    EXPECT_NE(decode_methods[i]->run_codes, nullptr);
    EXPECT_NE(decode_methods[i]->read_code, nullptr);
    EXPECT_NE(decode_methods[i]->read_position, nullptr);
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
  for (unsigned i = 1; i < 8; ++i) EXPECT_GT(checked.methods_seen[i], 0) << method_names[i].text;
}

}  // namespace
}  // namespace kavro::lha

namespace kavro::lha {
namespace {

TEST(DecodeMethods, MadeArchivesDecodeToTheMusicFiles) {
  if (!fs::exists(fixtures() / "lzh/made")) GTEST_SKIP() << "fixtures absent";
  int members = 0;
  for (const auto& entry : fs::directory_iterator(fixtures() / "lzh/made")) {
    auto bytes = test::read_host_file(entry.path().string());
    for (const auto& m : test::list_members(bytes)) {
      unsigned index = method_index(m.method);
      if (index == 0) continue;
      SCOPED_TRACE(entry.path().filename().string() + " " + m.name);
      auto expected = test::read_host_file((fixtures() / "music" / m.name).string());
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
  auto bytes = test::read_host_file((fixtures() / "lzh/synthetic/LH2_SMALL.LZH").string());
  auto expected = test::read_host_file((fixtures() / "lzh/synthetic/LH2_SMALL.ORIG").string());
  auto members = test::list_members(bytes);
  ASSERT_EQ(members.size(), 1u);
  ASSERT_EQ(members[0].method, "-lh2-");
  auto h = std::make_unique<DecoderHarness>(2, bytes, members[0].data_offset);
  EXPECT_EQ(h->decode(members[0].unpacked_size), expected);
}

}  // namespace
}  // namespace kavro::lha

// Through the member stream, as the catalogue reads members.
#include "lha/directory.h"
#include "lha/member_stream.h"
#include "support/lzh_builder.h"
#include "support/lzh_fixtures.h"
#include "support/file_platform.h"

namespace kavro::lha {
namespace {

std::vector<uint8_t> read_member(MemberStream& s) {
  std::vector<uint8_t> bytes;
  for (int c; (c = member_getc(s)) >= 0;) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}

TEST(DecodeMethodsThroughTheMemberStream, EveryDecodedFixtureMember) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  test::FilePlatform platform;
  platform.allow_host_files(true);
  auto stream = std::make_unique<MemberStream>();
  Checked checked;
  for (const std::string& path : test::fixture_archives()) {
    SCOPED_TRACE(path);
    const bool made = path.find("/lzh/made/") != std::string::npos;
    const bool truncated = path.find("regression_truncated") != std::string::npos;
    const auto file = test::read_host_file(path);
    const auto headers = test::list_members(file);
    ArchiveDirectory directory;
    if (archive_open(path, directory) != kArchiveOk) continue;
    archive_read_directory(directory);
    for (uint32_t n = 1; n <= directory.member_count; ++n) {
      const ArchiveMember& m = *find_member(directory, n);
      unsigned index = method_index(m.method);
      if (index == 0) continue;
      SCOPED_TRACE(m.name);
      ASSERT_EQ(archive_select_member(*stream, directory, n), 0);
      auto bytes = read_member(*stream);
      if (truncated) {
        // The file ends inside the packed data: the member ends where the
        // data is used up, with the bytes decoded until then (those the
        // method gives when it reads on into filler, up to that point).
        ASSERT_GT(bytes.size(), 0u);
        ASSERT_LT(bytes.size(), m.unpacked_size);
        auto h = std::make_unique<DecoderHarness>(index, file, m.data_offset);
        auto filled = h->decode(m.unpacked_size);
        EXPECT_EQ(bytes, std::vector<uint8_t>(filled.begin(), filled.begin() + static_cast<std::ptrdiff_t>(bytes.size())));
      } else {
        ASSERT_EQ(bytes.size(), m.unpacked_size);
        EXPECT_EQ(test::crc16_arc(bytes.data(), bytes.size()), headers.at(n - 1).crc);
      }
      if (made) {
        EXPECT_EQ(bytes, test::read_host_file(test::fixtures_dir() + "/music/" + m.name));
      }
      ++checked.members;
      ++checked.methods_seen[index];
    }
    archive_close(directory);
  }
  for (int i = 0; i < kMethodCount; ++i) {
    if (decode_methods[i] == nullptr) continue;
    EXPECT_GT(checked.methods_seen[i], 0) << method_names[i].text;
  }
}

// Reading back and forth gives the bytes of one straight read: a seek
// behind the window restarts the method, and the restart must give the same
// bytes. Damaged data (random bytes) decodes the same way every time too.
void check_seeks(MemberStream& stream, ArchiveDirectory& directory, int64_t n, bool damaged = false) {
  ASSERT_EQ(archive_select_member(stream, directory, n), 0);
  const auto whole = read_member(stream);
  // A member ends exactly at its size; damaged data may be used up first,
  // and the member then ends there.
  const uint32_t claimed = find_member(directory, n)->unpacked_size;
  if (damaged) {
    ASSERT_LE(whole.size(), claimed);
  } else {
    ASSERT_EQ(whole.size(), claimed);
  }
  const uint32_t size = static_cast<uint32_t>(whole.size());
  ASSERT_GT(size, 2u * stream.window_size());
  const uint32_t targets[] = {size - 1, 5, size / 2, 0, size - stream.window_size() - 7, 1, size / 3};
  for (uint32_t target : targets) {
    ASSERT_EQ(member_seek(stream, static_cast<int32_t>(target), 0), 0) << target;
    for (uint32_t k = 0; k < 300; ++k) {
      int expected = target + k < whole.size() ? whole[target + k] : -1;
      ASSERT_EQ(member_getc(stream), expected) << target + k;
    }
  }
}

TEST(DecodeMethodsThroughTheMemberStream, BackwardSeeksRestartToTheSameBytes) {
  if (test::fixtures_dir().empty()) GTEST_SKIP() << "fixtures folder absent";
  test::FilePlatform platform;
  platform.allow_host_files(true);
  auto stream = std::make_unique<MemberStream>();
  const char* archives[] = {"real/lharc113_lh1.lzh", "synthetic/LH2_SMALL.LZH", "real/amiga122_lh4.lzh",
                            "real/lha213_lh5.lzh", "real/generated_lzs.lzs", "real/larc333_lz5.lzs"};
  for (const char* name : archives) {
    SCOPED_TRACE(name);
    ArchiveDirectory directory;
    ASSERT_EQ(archive_open(test::fixtures_dir() + "/lzh/" + name, directory), kArchiveOk);
    archive_read_directory(directory);
    check_seeks(*stream, directory, 1);
    archive_close(directory);
  }
}

TEST(DecodeMethodsThroughTheMemberStream, DamagedDataOfEveryMethodRestartsToTheSameBytes) {
  test::FilePlatform platform;
  std::vector<test::LzhHeader> headers;
  for (unsigned index = 1; index < 8; ++index) {
    test::LzhHeader h;
    h.level = 1;
    h.name = "DAMAGED.BIN";
    h.method = method_names[index].text;
    h.data = test::pattern_bytes(30000, static_cast<uint8_t>(index * 31));
    h.unpacked_size = 60000;
    headers.push_back(h);
  }
  // A member after a partly read one starts afresh: read them twice, the
  // second time in the reverse order.
  platform.add_file("/DAMAGED.LZH", test::make_archive(headers));
  ArchiveDirectory directory;
  ASSERT_EQ(archive_open("/DAMAGED.LZH", directory), kArchiveOk);
  ASSERT_EQ(archive_read_directory(directory), kArchiveOk);
  auto stream = std::make_unique<MemberStream>();
  std::vector<std::vector<uint8_t>> first(8);
  for (unsigned n = 1; n < 8; ++n) {
    SCOPED_TRACE(method_names[n].text);
    check_seeks(*stream, directory, n, true);
    ASSERT_EQ(archive_select_member(*stream, directory, n), 0);
    first[n] = read_member(*stream);
  }
  for (unsigned n = 7; n >= 1; --n) {
    ASSERT_EQ(archive_select_member(*stream, directory, n), 0);
    for (int k = 0; k < 100; ++k) member_getc(*stream);
    ASSERT_EQ(archive_select_member(*stream, directory, 8 - n), 0);
    EXPECT_EQ(read_member(*stream), first[8 - n]) << method_names[8 - n].text;
  }
  archive_close(directory);
}

}  // namespace
}  // namespace kavro::lha

#include <random>

namespace kavro::lha {
namespace {

// Random packed data: for the block methods mostly corrupt headers of every
// kind. Every code and distance stays in the range the member stream
// relies on, and decoding always comes to the wanted size.
TEST(DecodeMethods, RandomDataGivesUsableCodesForEveryMethod) {
  const int max_code[8] = {0, 313, 540, 540, 509, 509, 271, 271};
  for (unsigned index = 1; index < 8; ++index) {
    SCOPED_TRACE(method_names[index].text);
    for (unsigned seed = 0; seed < 20; ++seed) {
      std::mt19937 random(seed * 8 + index);
      std::vector<uint8_t> bytes(1 + random() % 3000);
      // Sparse bits now and then, so that zero runs and small counts occur.
      bool sparse = seed % 3 == 0;
      for (auto& b : bytes) b = static_cast<uint8_t>(sparse ? random() & random() & random() : random());
      DecoderHarness h(index, bytes);
      for (int i = 0; i < 20000; ++i) {
        int code = h.read_code();
        ASSERT_GE(code, index == 7 ? -1 : 0);
        ASSERT_LE(code, max_code[index]);
        if (code > 255) {
          ASSERT_LT(h.read_position(h.decoded_count & h.mask()), h.decoder.window_size);
          h.decoded_count += static_cast<unsigned>(code) - h.length_offset;
        } else {
          ++h.decoded_count;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavro::lha
