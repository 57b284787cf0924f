#include "lha/member_stream.h"

#include <cstring>

namespace kavro::lha {

int find_method(const char* method) {
  int index = 0;
  while (index < kMethodCount && std::memcmp(method_names[index].text, method, kMethodChars) != 0) ++index;
  return index;
}

MemberStream::MemberStream(const DecodeMethod* const* methods) : methods_(methods) {
  std::memset(window_ + kWindowBytes, 0, kWindowSlack);
  decoder_.window = window_;
  run_.decoder = &decoder_;
  run_.window = window_;
}

// Nothing may be read until a selection succeeds: the stream reports its end.
void MemberStream::unselect() {
  ready_ = false;
  available_ = 0;
  at_end_ = true;
}

int member_prepare(MemberStream& stream, ArchiveDirectory& directory) {
  MemberStream& s = stream;
  s.directory_ = &directory;
  const ArchiveMember* member = directory.current_member;
  int index = member ? find_method(member->method) : kUnknownMethod;
  s.method_index_ = index;
  if (index == kUnknownMethod) {
    s.unselect();
    return kPrepareUnknownMethod;
  }

  const MethodName& method = method_names[index];
  s.archive_file_ = directory.file.get();
  if (s.archive_file_ == nullptr || !s.archive_file_->seek(member->data_offset)) {
    s.unselect();
    return kPrepareCannotPosition;
  }
  const uint32_t window_size = 1u << method.dictionary_bits;
  s.stored_ = method.decode == nullptr;
  s.decode_method_ = s.stored_ ? nullptr : s.methods_[index];
  // The bytes before the member: the first half of the ring, the first
  // block being the second.
  std::memset(s.window_, kWindowFill, window_size);
  s.at_end_ = false;
  if (s.decode_method_) {
    Decoder& decoder = s.decoder_;
    decoder.archive_file = s.archive_file_;
    decoder.packed_size = member->packed_size;
    decoder.window_size = window_size;
    decoder.dictionary_bits = method.dictionary_bits;
    s.decode_method_->start_method(decoder);
  }
  // Set only after the start: a method must not rely on these.
  CodeRun& run = s.run_;
  run.window_size = window_size;
  run.ring_size = 2 * window_size;
  run.ring_mask = run.ring_size - 1;
  run.member_size = member->unpacked_size;
  run.length_offset = method.length_offset;
  run.available = window_size;
  run.block_end = window_size;
  run.decoded = 0;
  run.match_to_copy = false;
  run.match_length = 0;
  run.data_used_up = false;
  // No block yet: the one "before the first" is the bytes before the member.
  s.block_index_ = 0;
  s.block_position_ = 0;
  s.read_index_ = window_size;
  s.position_ = 0;
  s.available_ = 0;
  s.replay_ = false;
  s.data_ended_ = false;
  s.ready_ = true;
  return kPrepareOk;
}

int archive_select_member(MemberStream& stream, ArchiveDirectory& directory, int64_t n) {
  directory.current_member = find_member(directory, n);
  if (directory.current_member == nullptr) {
    stream.directory_ = &directory;
    stream.unselect();
    return -1;
  }
  return member_prepare(stream, directory) == kPrepareOk ? 0 : -1;
}

// Copies the rest of the current match one byte at a time through the ring,
// so a source that overlaps the destination repeats the bytes just written.
// False when the block fills up first: the rest waits for the next block.
bool MemberStream::copy_match() {
  CodeRun& r = run_;
  while (r.match_length > 0) {
    if (r.available == r.block_end) return false;
    --r.match_length;
    ++r.decoded;
    window_[r.available++] = window_[r.match_source++ & r.ring_mask];
  }
  r.match_to_copy = false;
  return true;
}

// The codes of one block through the method's loop; the matches that the
// loop leaves (at the ring's edge or the end of the block) take the ring
// copy. The last match of damaged data may reach past the member's size:
// the loop copies it only up to the size, so no member passes its unpacked
// size. A member whose packed data is used up first ends there.
void MemberStream::decode_codes() {
  CodeRun& r = run_;
  for (;;) {
    if (r.match_to_copy && !copy_match()) return;
    if (r.available == r.block_end || r.decoded >= r.member_size) return;
    decode_method_->run_codes(r);
    if (r.data_used_up) {
      data_ended_ = true;
      return;
    }
    if (!r.match_to_copy) return;
  }
}

// The one block step: the next block of the member into the other half of
// the ring, delivered from its start.
void MemberStream::next_block() {
  available_ = 0;
  if (run_.decoded >= run_.member_size || data_ended_) {
    at_end_ = true;
    return;
  }
  block_index_ = (block_index_ + run_.window_size) & run_.ring_mask;
  block_position_ = run_.decoded;
  read_index_ = block_index_;
  if (stored_) {
    uint32_t wanted = run_.member_size - run_.decoded;
    if (wanted > run_.window_size) wanted = run_.window_size;
    uint32_t got = static_cast<uint32_t>(archive_file_->read(window_ + block_index_, wanted));
    available_ = got;
    run_.decoded += got;
    // Data that stops short of the member's size ends the member here;
    // reading on could only wait for bytes that never come.
    if (got < wanted) data_ended_ = true;
    return;
  }
  run_.available = block_index_;
  run_.block_end = block_index_ + run_.window_size;
  decode_codes();
  available_ = run_.available - block_index_;
}

int MemberStream::getc_after_block() {
  if (!fill_block()) return -1;
  int byte = window_[read_index_];
  advance(1);
  return byte;
}

size_t member_read(MemberStream& stream, uint8_t* out, size_t n) {
  MemberStream& s = stream;
  size_t done = 0;
  while (done < n && s.fill_block()) {
    size_t take = n - done < s.available_ ? n - done : s.available_;
    std::memcpy(out + done, s.window_ + s.read_index_, take);
    s.advance(static_cast<uint32_t>(take));
    done += take;
  }
  return done;
}

int member_seek(MemberStream& stream, int32_t offset, int origin) {
  MemberStream& s = stream;
  if (!s.ready_) return -1;
  const CodeRun& r = s.run_;
  uint32_t base = origin == 1 ? s.position_ : origin == 2 ? r.member_size : 0;
  // 32-bit arithmetic: a target before the start wraps to a huge one and fails.
  uint32_t target = base + static_cast<uint32_t>(offset);
  if (target > r.member_size) return -1;

  // Still in the ring: in the current block, or in the whole block before
  // it, which is delivered up to its end and then the current one again.
  const uint32_t block_start = s.block_position_;
  const uint32_t held_from = block_start >= r.window_size ? block_start - r.window_size : 0;
  if (held_from <= target && target < r.decoded) {
    if (target >= block_start) {
      s.read_index_ = s.block_index_ + (target - block_start);
      s.available_ = r.decoded - target;
      s.replay_ = false;
    } else {
      s.read_index_ = ((s.block_index_ + r.window_size) & r.ring_mask) + (r.window_size - (block_start - target));
      s.available_ = block_start - target;
      s.replay_ = true;
    }
    s.position_ = target;
    s.at_end_ = false;
    return 0;
  }
  // Behind the window: decode again from the member's start. A restart that
  // cannot reach the data leaves the stream unselected.
  if (target < s.position_ && member_prepare(s, *s.directory_) != kPrepareOk) return -1;

  // Forward: the bytes on the way are passed over a block at a time, exactly
  // as reading them would.
  while (s.position_ < target) {
    if (!s.fill_block()) return -1;
    uint32_t step = target - s.position_;
    if (step > s.available_) step = s.available_;
    s.advance(step);
  }
  s.at_end_ = false;
  return 0;
}

}  // namespace kavro::lha
