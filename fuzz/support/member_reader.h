// Reading a selected archive member the way a suspicious reader would: to
// its end, then back and forth, checking the member stream's promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lha/directory.h"
#include "lha/member_stream.h"

namespace kavro::fuzz {

// Bytes a target reads of one member at most: enough for every block path,
// little enough to keep the executions fast.
constexpr uint32_t kMemberReadLimit = 1u << 17;

// Reads the selected member through member_getc up to its end (or the
// limit) into `bytes`, checking that the stream ends within one window of
// the member's size, that member_tell follows every byte and that the end
// stays the end. Returns true when the end was reached.
bool read_member_to_end(lha::MemberStream& stream, const lha::ArchiveMember& member,
                        std::vector<uint8_t>& bytes);

// One seek: to a member offset, written from the start (origin 0), the
// position (1), the end (2) or with an origin that counts from the start
// (3), followed by `reads` bytes.
struct SeekStep {
  int origin;
  uint64_t target;
  unsigned reads;
};

// Seeks driven by `controls`, two bytes each: backward and forward, from
// every origin, one in eight beyond the member's end.
std::vector<SeekStep> seek_steps(const uint8_t* controls, size_t control_count, size_t bytes_read,
                                 uint32_t member_size);

// Makes each seek and checks its result, the position and the bytes that
// follow against the bytes that the first reading delivered.
void seek_and_compare(lha::MemberStream& stream, const lha::ArchiveMember& member,
                      const std::vector<uint8_t>& bytes, bool reached_end,
                      const std::vector<SeekStep>& steps);

}  // namespace kavro::fuzz
