#include "formats/file_byte_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/bytes_file.h"

namespace kavro::formats {
namespace {

std::vector<uint8_t> bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return v;
}

// Counts the reads that reach the file.
class CountingFile : public test::BytesFile {
 public:
  CountingFile(std::vector<uint8_t> data, int& reads) : BytesFile(std::move(data)), reads_(reads) {}
  size_t read(uint8_t* buffer, size_t n) override {
    ++reads_;
    return BytesFile::read(buffer, n);
  }

 private:
  int& reads_;
};

TEST(FileByteSource, EveryByteThenTheEnd) {
  std::vector<uint8_t> data = bytes(40000);
  FileByteSource source(std::make_unique<test::BytesFile>(data));
  for (size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(source.tell(), i);
    ASSERT_EQ(source.next_byte(), data[i]) << i;
  }
  EXPECT_EQ(source.next_byte(), -1);
  EXPECT_EQ(source.next_byte(), -1);
}

TEST(FileByteSource, NothingIsReadBehindASeekBeyondTheEnd) {
  std::vector<uint8_t> data = bytes(100);
  FileByteSource source(std::make_unique<test::BytesFile>(data));
  source.seek_to(5000);
  EXPECT_EQ(source.tell(), 5000u);
  EXPECT_EQ(source.next_byte(), -1);
  EXPECT_EQ(source.next_byte(), -1);
  source.seek_to(9);
  EXPECT_EQ(source.tell(), 9u);
  EXPECT_EQ(source.next_byte(), data[9]);
  source.seek_to(100);  // the end itself: accepted, nothing to read
  EXPECT_EQ(source.next_byte(), -1);
  source.seek_to(99);
  EXPECT_EQ(source.next_byte(), data[99]);
}

TEST(FileByteSource, BytesComeInBlocks) {
  // The title search walks whole MIDI files: one read of the file per
  // buffer, not one per byte.
  int reads = 0;
  FileByteSource source(std::make_unique<CountingFile>(bytes(100000), reads));
  while (source.next_byte() >= 0) {
  }
  EXPECT_LE(reads, 8);
}

}  // namespace
}  // namespace kavro::formats
