// The input as the packed data of one member packed with the method
// KAVRO_FUZZ_METHOD: its first two bytes give the member's unpacked size,
// the rest is the packed data. The member is read to its end, then sought
// back (which restarts the decoder) and read again: the bytes must be the
// same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lha/directory.h"
#include "lha/member_stream.h"
#include "support/fuzz_check.h"
#include "support/fuzz_platform.h"
#include "support/member_reader.h"

#ifndef KAVRO_FUZZ_METHOD
#error "define KAVRO_FUZZ_METHOD as the method text, e.g. \"-lh5-\""
#endif

namespace {

constexpr size_t kSizeBytes = 2;
// What is read again after the restart: a few windows, where a state that
// the start left stale would show.
constexpr size_t kRereadBytes = 4 * kavro::lha::kWindowBytes;
constexpr char kPath[] = "/fuzz/MEMBER.LZH";

void put_le32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A level-0 header for one member named X, its packed data, and the
// end-of-archive byte.
std::vector<uint8_t> one_member_archive(uint32_t unpacked_size, const uint8_t* packed, size_t packed_size) {
  constexpr size_t kNameLength = 1;
  constexpr size_t kHeaderSize = 22 + kNameLength + 2;  // base fields, name, data CRC
  std::vector<uint8_t> archive(kHeaderSize, 0);
  archive[0] = static_cast<uint8_t>(kHeaderSize - 2);
  std::memcpy(&archive[2], KAVRO_FUZZ_METHOD, 5);
  put_le32(archive, 7, static_cast<uint32_t>(packed_size));
  put_le32(archive, 11, unpacked_size);
  archive[19] = 0x20;  // attribute
  archive[20] = 0;     // level
  archive[21] = kNameLength;
  archive[22] = 'X';
  archive.insert(archive.end(), packed, packed + packed_size);
  archive.push_back(0);
  return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavro;
  if (size < kSizeBytes) return 0;
  static fuzz::MemoryPlatform* platform = new fuzz::MemoryPlatform;
  static lha::MemberStream* stream = new lha::MemberStream;
  const uint32_t unpacked_size = data[0] | (data[1] << 8);
  std::vector<uint8_t> archive = one_member_archive(unpacked_size, data + kSizeBytes, size - kSizeBytes);
  platform->add_file(kPath, archive.data(), archive.size());

  lha::ArchiveDirectory directory;
  FUZZ_CHECK(lha::archive_open(kPath, directory) == lha::kArchiveOk);
  FUZZ_CHECK(lha::archive_read_directory(directory) == lha::kArchiveOk);
  FUZZ_CHECK(directory.member_count == 1);
  FUZZ_CHECK(lha::archive_select_member(*stream, directory, 1) == 0);
  const lha::ArchiveMember& member = *directory.current_member;
  std::vector<uint8_t> bytes;
  FUZZ_CHECK(fuzz::read_member_to_end(*stream, member, bytes));

  // A seek back from the end to the middle, followed by some bytes, then
  // back to the start (a restart of the decoder once the member is longer
  // than its window) and the first windows again: the same bytes each time.
  fuzz::seek_and_compare(*stream, member, bytes, true,
                         {{2, bytes.size() / 2, 300}, {0, 0, static_cast<unsigned>(kRereadBytes)}});
  lha::archive_close(directory);
  return 0;
}
