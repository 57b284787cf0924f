#include "formats/archive_catalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lha/directory.h"
#include "support/file_platform.h"
#include "support/lzh_builder.h"

namespace kavro::formats {
namespace {

class MemberByteSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LzhHeader whole;
    whole.name = "WHOLE.MID";
    whole.data = data_;
    test::LzhHeader cut;  // its data ends 4,900 bytes before its size
    cut.name = "CUT.MID";
    cut.data = test::pattern_bytes(100, 5);
    cut.unpacked_size = 5000;
    std::vector<uint8_t> bytes = test::make_archive({whole, cut});
    bytes.pop_back();
    platform_.add_file("A.LZH", bytes);
    ASSERT_EQ(lha::archive_open("A.LZH", directory_), lha::kArchiveOk);
    lha::archive_read_directory(directory_);
    ASSERT_EQ(directory_.member_count, 2u);
  }
  void TearDown() override { lha::archive_close(directory_); }

  test::FilePlatform platform_;
  lha::ArchiveDirectory directory_;
  std::unique_ptr<lha::MemberStream> stream_ = std::make_unique<lha::MemberStream>();
  const std::vector<uint8_t> data_ = test::pattern_bytes(50, 1);
};

TEST_F(MemberByteSourceTest, NothingIsReadBehindASeekBeyondTheEnd) {
  MemberByteSource source(*stream_);
  ASSERT_EQ(lha::archive_select_member(*stream_, directory_, 1), 0);
  source.restart();
  source.seek_to(10);
  EXPECT_EQ(source.next_byte(), data_[10]);
  source.seek_to(51);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(source.next_byte(), -1);
  EXPECT_EQ(source.tell(), 11u);  // the stream did not move
  source.seek_to(0x80000000u);
  EXPECT_EQ(source.next_byte(), -1);
  source.seek_to(50);  // the end itself is a valid place
  EXPECT_EQ(source.next_byte(), -1);
  source.seek_to(49);
  EXPECT_EQ(source.next_byte(), data_[49]);
  EXPECT_EQ(source.tell(), 50u);
  source.seek_to(0);
  EXPECT_EQ(source.next_byte(), data_[0]);
}

TEST_F(MemberByteSourceTest, ASeekPastTheEndOfTheDataFailsToo) {
  MemberByteSource source(*stream_);
  ASSERT_EQ(lha::archive_select_member(*stream_, directory_, 2), 0);
  source.restart();
  source.seek_to(200);
  EXPECT_EQ(source.next_byte(), -1);
  source.seek_to(99);
  EXPECT_EQ(source.next_byte(), test::pattern_bytes(100, 5)[99]);
  EXPECT_EQ(source.next_byte(), -1);
}

TEST_F(MemberByteSourceTest, ASelectionStartsAfresh) {
  MemberByteSource source(*stream_);
  ASSERT_EQ(lha::archive_select_member(*stream_, directory_, 1), 0);
  source.seek_to(60);
  ASSERT_EQ(lha::archive_select_member(*stream_, directory_, 1), 0);
  source.restart();
  EXPECT_EQ(source.tell(), 0u);
  EXPECT_EQ(source.next_byte(), data_[0]);
}

}  // namespace
}  // namespace kavro::formats
