// Catalogue entries for the members of an LHA archive.
#pragma once

#include <cstdint>
#include <string>

#include "formats/byte_source.h"
#include "lha/member_stream.h"

namespace kavro::formats {

// An archive in current_dir_path: the number of entries written for its members.
int catalogue_archive(const std::string& label, const std::string& name);

// The decoded bytes of the selected member as a ByteSource. A seek that the
// member stream refuses (beyond the member's end, or past the end of its
// data) leaves every next_byte at -1 until a seek succeeds, so that nothing
// is read behind a failed seek, as over a plain file.
class MemberByteSource final : public ByteSource {
 public:
  explicit MemberByteSource(lha::MemberStream& stream) : stream_(stream) {}

  // For a member just selected: it stands at offset 0.
  void restart() { beyond_end_ = false; }

  int next_byte() override { return beyond_end_ ? -1 : lha::member_getc(stream_); }
  void seek_to(uint32_t offset) override {
    // Origin 0 takes the offset as unsigned, so the whole 32-bit range is meant.
    beyond_end_ = lha::member_seek(stream_, static_cast<int32_t>(offset), 0) != 0;
  }
  uint32_t tell() override { return lha::member_tell(stream_); }
  size_t view(const uint8_t*& bytes) override { return beyond_end_ ? 0 : lha::member_view(stream_, bytes); }
  void skip(size_t n) override { lha::member_skip(stream_, n); }

 private:
  lha::MemberStream& stream_;
  bool beyond_end_ = false;
};

}  // namespace kavro::formats
