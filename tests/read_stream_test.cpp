#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "support/bytes_file.h"

namespace kavro::platform {
namespace {

using MemoryFile = test::BytesFile;

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

TEST(ReadStream, GetcDeliversEveryByteThenEnd) {
  auto bytes = pattern(40000);
  ReadStream s(std::make_unique<MemoryFile>(bytes));
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(s.getc(), bytes[i]) << i;
  EXPECT_EQ(s.getc(), -1);
  EXPECT_EQ(s.getc(), -1);
}

TEST(ReadStream, SeekAndTellAcrossBuffers) {
  auto bytes = pattern(50000);
  ReadStream s(std::make_unique<MemoryFile>(bytes));
  for (uint64_t off : {0ull, 5ull, 16383ull, 16384ull, 49999ull, 3ull, 30000ull}) {
    ASSERT_TRUE(s.seek(off));
    EXPECT_EQ(s.tell(), off);
    EXPECT_EQ(s.getc(), bytes[off]);
    EXPECT_EQ(s.tell(), off + 1);
  }
  EXPECT_TRUE(s.seek(50000));
  EXPECT_EQ(s.getc(), -1);
  EXPECT_FALSE(s.seek(50001));
}

// A file that counts how often it is positioned.
class CountingFile final : public MemoryFile {
 public:
  using MemoryFile::MemoryFile;
  bool seek(uint64_t offset) override {
    ++seeks;
    return MemoryFile::seek(offset);
  }
  int seeks = 0;
};

// A step back of a few bytes across a refill is served from the buffer:
// for a decoded member a seek of the file would mean decoding it again.
TEST(ReadStream, AStepBackAcrossARefillStaysInTheBuffer) {
  auto bytes = pattern(200000);
  auto owned = std::make_unique<CountingFile>(bytes);
  CountingFile& file = *owned;
  ReadStream s(std::move(owned));
  uint64_t at = 0;
  for (int step = 0; step < 20000; ++step) {
    // Forward 17 bytes, back 16, as the title search over a failed match.
    for (int i = 0; i < 17; ++i, ++at) ASSERT_EQ(s.getc(), bytes[at]);
    at -= 16;
    ASSERT_TRUE(s.seek(at));
  }
  EXPECT_EQ(file.seeks, 0);
  // Further back than the buffer keeps, the file is positioned again.
  ASSERT_TRUE(s.seek(at - ReadStream::kBufferSize));
  EXPECT_EQ(s.getc(), bytes[at - ReadStream::kBufferSize]);
  EXPECT_EQ(file.seeks, 1);
}

TEST(ReadStream, BlockReadsMixWithGetc) {
  auto bytes = pattern(70000);
  ReadStream s(std::make_unique<MemoryFile>(bytes));
  std::vector<uint8_t> got;
  std::vector<uint8_t> block(20000);
  got.push_back(static_cast<uint8_t>(s.getc()));
  const size_t sizes[] = {10, 20000, 8192, 1, 16384, 3};
  for (size_t i = 0;; ++i) {
    size_t r = s.read(block.data(), sizes[i % 6]);
    if (r == 0) break;
    got.insert(got.end(), block.begin(), block.begin() + r);
  }
  EXPECT_EQ(got, bytes);
}

// A file that hands out at most 1000 bytes per read, as a pipe may.
class TricklingFile : public MemoryFile {
 public:
  using MemoryFile::MemoryFile;
  size_t read(uint8_t* buffer, size_t n) override { return MemoryFile::read(buffer, n < 1000 ? n : 1000); }
};

// Found by fuzzing: a large block read returned the first short read of the
// file as if the file had ended there.
TEST(ReadStream, LargeReadGoesOnAfterShortReads) {
  auto bytes = pattern(60000);
  ReadStream s(std::make_unique<TricklingFile>(bytes));
  std::vector<uint8_t> got(50000);
  ASSERT_EQ(s.getc(), bytes[0]);
  ASSERT_EQ(s.read(got.data(), got.size()), got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 1));
  EXPECT_EQ(s.tell(), 50001u);
  EXPECT_EQ(s.read(got.data(), got.size()), 9999u);
  EXPECT_EQ(s.getc(), -1);
}

// Found by fuzzing: a read of nothing with no buffer (the data of an empty
// vector) handed a null pointer to memcpy while bytes were buffered.
TEST(ReadStream, ReadOfNothingWithoutBuffer) {
  auto bytes = pattern(100);
  ReadStream s(std::make_unique<MemoryFile>(bytes));
  ASSERT_EQ(s.getc(), bytes[0]);
  EXPECT_EQ(s.read(nullptr, 0), 0u);
  EXPECT_EQ(s.tell(), 1u);
  EXPECT_EQ(s.getc(), bytes[1]);
}

}  // namespace
}  // namespace kavro::platform
