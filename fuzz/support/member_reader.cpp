#include "support/member_reader.h"

#include "support/fuzz_check.h"

namespace kavro::fuzz {

bool read_member_to_end(lha::MemberStream& stream, const lha::ArchiveMember& member,
                        std::vector<uint8_t>& bytes) {
  bytes.clear();
  FUZZ_CHECK(lha::member_tell(stream) == 0);
  // However damaged its data, a member never delivers more than its size.
  const uint64_t most = member.unpacked_size;
  for (;;) {
    int c = lha::member_getc(stream);
    if (c < 0) break;
    FUZZ_CHECK(c <= 0xFF);
    bytes.push_back(static_cast<uint8_t>(c));
    FUZZ_CHECK(bytes.size() <= most);
    FUZZ_CHECK(lha::member_tell(stream) == bytes.size());
    if (bytes.size() >= kMemberReadLimit) return false;
  }
  FUZZ_CHECK(lha::member_getc(stream) == -1);
  FUZZ_CHECK(lha::member_tell(stream) == bytes.size());
  // A member ends with its size, or before it where its data ends: a stored
  // member's bytes, a decoded member's packed data used up.
  FUZZ_CHECK(bytes.size() <= member.unpacked_size);
  return true;
}

std::vector<SeekStep> seek_steps(const uint8_t* controls, size_t control_count, size_t bytes_read,
                                 uint32_t member_size) {
  std::vector<SeekStep> steps;
  for (size_t i = 0; i + 1 < control_count; i += 2) {
    const unsigned control = controls[i] | (controls[i + 1] << 8);
    SeekStep step{static_cast<int>(control & 3), (control >> 2) % (bytes_read + 3), 1 + (control >> 12)};
    if ((control & 0x1C) == 0x1C) step.target = static_cast<uint64_t>(member_size) + 1 + (control >> 8);
    steps.push_back(step);
  }
  return steps;
}

void seek_and_compare(lha::MemberStream& stream, const lha::ArchiveMember& member,
                      const std::vector<uint8_t>& bytes, bool reached_end,
                      const std::vector<SeekStep>& steps) {
  const uint32_t size = member.unpacked_size;
  for (const SeekStep& step : steps) {
    const uint32_t before = lha::member_tell(stream);
    const uint32_t base = step.origin == 1 ? before : step.origin == 2 ? size : 0;
    const int64_t offset = static_cast<int64_t>(step.target) - base;
    if (offset < INT32_MIN || offset > INT32_MAX) continue;
    const int result = lha::member_seek(stream, static_cast<int32_t>(offset), step.origin);
    // The stream adds the offset in 32 bits, so a target past 4 GiB (one
    // byte past the end of a member of 4 GiB - 1) wraps round to the start.
    const uint32_t target = static_cast<uint32_t>(base + static_cast<uint32_t>(offset));
    if (target > size) {
      FUZZ_CHECK(result == -1);
      FUZZ_CHECK(lha::member_tell(stream) == before);
      continue;
    }
    // A target within the member is missed only when the member's data
    // ends before it.
    if (reached_end) FUZZ_CHECK((result == 0) == (target <= bytes.size()));
    if (result != 0) {
      FUZZ_CHECK(result == -1);
      continue;
    }
    FUZZ_CHECK(lha::member_tell(stream) == target);
    // The same bytes as the first reading, whether served from the window,
    // read forward or decoded again from the start.
    for (uint64_t at = target; at < uint64_t{target} + step.reads; ++at) {
      int c = lha::member_getc(stream);
      if (at < bytes.size()) {
        FUZZ_CHECK(c == bytes[at]);
      } else {
        if (reached_end) FUZZ_CHECK(c == -1);
        if (c < 0) break;
      }
    }
  }
}

}  // namespace kavro::fuzz
