#include "lha/member_stream.h"

#include <cstring>

#include "lha/code_loop.h"

namespace kavro::lha {

const MethodName method_names[kMethodCount] = {
    {"-lh0-", 13, kLengthOffset, true},
    {"-lh1-", 12, kLengthOffset, false},
    {"-lh2-", 13, kLengthOffset, false},
    {"-lh3-", 13, kLengthOffset, false},
    {"-lh4-", 12, kLengthOffset, false},
    {"-lh5-", 13, kLengthOffset, false},
    {"-lzs-", 11, kLengthOffset + 1, false},  // its shortest match is 2 bytes
    {"-lz5-", 12, kLengthOffset, false},
    {"-lz4-", 13, kLengthOffset, true},
};

int find_method(const char* method) {
  int index = 0;
  while (index < kMethodCount && std::memcmp(method_names[index].text, method, kMethodChars) != 0) ++index;
  return index;
}

namespace {

// A decoded method whose row is still empty cannot be read yet; its members
// are passed over like those of an unknown method.
bool has_operations(const DecodeMethod& row) {
  return row.read_code != nullptr && row.read_position != nullptr && row.start_method != nullptr;
}

}  // namespace

MemberStream::MemberStream(const DecodeMethod* methods) : methods_(methods) {
  decoder_.window = window_;
  decoder_.decoded_count = &decoded_count_;
}

// Nothing may be read until a selection succeeds: the stream reports its end.
void MemberStream::unselect() {
  ready_ = false;
  available_ = 0;
  at_end_ = true;
}

int member_prepare(MemberStream& stream, ArchiveDirectory& directory) {
  stream.directory_ = &directory;
  const ArchiveMember* member = directory.current_member;
  int index = member ? find_method(member->method) : kUnknownMethod;
  stream.method_index_ = index;
  if (index == kUnknownMethod || (!method_names[index].stored && !has_operations(stream.methods_[index]))) {
    stream.unselect();
    return kPrepareUnknownMethod;
  }

  const MethodName& method = method_names[index];
  stream.archive_file_ = directory.file.get();
  stream.member_size_ = member->unpacked_size;
  if (stream.archive_file_ == nullptr || !stream.archive_file_->seek(member->data_offset)) {
    stream.unselect();
    return kPrepareCannotPosition;
  }
  stream.dictionary_bits_ = method.dictionary_bits;
  stream.stored_ = method.stored;
  stream.decode_method_ = method.stored ? nullptr : &stream.methods_[index];
  stream.window_size_ = static_cast<uint16_t>(1u << method.dictionary_bits);
  std::memset(stream.window_, kWindowFill, stream.window_size_);
  stream.at_end_ = false;
  if (stream.decode_method_) {
    Decoder& decoder = stream.decoder_;
    decoder.archive_file = stream.archive_file_;
    decoder.window_size = stream.window_size_;
    decoder.dictionary_bits = stream.dictionary_bits_;
    stream.decode_method_->start_method(decoder);
  }
  // Reset only after the start: a method must not rely on these.
  stream.window_mask_ = static_cast<uint16_t>(stream.window_size_ - 1);
  stream.read_index_ = 0;
  stream.position_ = 0;
  stream.length_offset_ = method.length_offset;
  stream.decoded_count_ = 0;
  stream.available_ = 0;
  stream.match_length_ = 0;
  stream.match_pending_ = false;
  stream.data_ended_ = false;
  stream.ready_ = true;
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
// When the block fills up first, the rest waits for the next block.
void MemberStream::copy_match() {
  while (match_length_ > 0) {
    --match_length_;
    ++decoded_count_;
    window_[available_] = window_[match_source_ & window_mask_];
    ++match_source_;
    if (++available_ == window_size_) {
      match_pending_ = true;
      return;
    }
  }
}

// Decodes the next block into the window from index 0. The last match of
// damaged data may reach past the member's size: the block loop copies it
// only up to the size, so every member ends exactly at its unpacked size.
void decode_block(MemberStream& stream) {
  MemberStream& s = stream;
  s.available_ = 0;
  if (s.decoded_count_ >= s.member_size_ || s.data_ended_) {
    s.at_end_ = true;
    return;
  }
  if (s.stored_) {
    uint32_t wanted = s.member_size_ - s.decoded_count_;
    if (wanted > s.window_size_) wanted = s.window_size_;
    uint32_t got = static_cast<uint32_t>(s.archive_file_->read(s.window_, wanted));
    s.available_ = got;
    s.decoded_count_ += got;
    // Data that stops short of the member's size ends the member here;
    // reading on could only wait for bytes that never come.
    if (got < wanted) s.data_ended_ = true;
    return;
  }
  if (s.match_pending_) {
    s.match_pending_ = false;
    s.copy_match();
  }
  if (!s.match_pending_ && s.decoded_count_ < s.member_size_) decode_codes(s);
}

// The codes of one block, through the method's own loop when its row has
// one; the matches that the loop leaves (at the ring's edge or the end of
// the block) take the ring copy.
void decode_codes(MemberStream& s) {
  const DecodeMethod& method = *s.decode_method_;
  CodeRun run;
  run.decoder = &s.decoder_;
  run.window = s.window_;
  run.window_size = s.window_size_;
  run.window_mask = s.window_mask_;
  run.member_size = s.member_size_;
  run.length_offset = s.length_offset_;
  run.decoded_count = &s.decoded_count_;
  run.available = s.available_;
  run.decoded = s.decoded_count_;
  for (;;) {
    if (method.run_codes != nullptr) {
      method.run_codes(run);
    } else {
      run_codes_with(run, RowReaders{&method});
    }
    s.available_ = run.available;
    s.decoded_count_ = run.decoded;
    if (!run.match_left) return;
    s.match_length_ = run.match_length;
    s.match_source_ = run.match_source;
    s.copy_match();
    if (s.match_pending_ || s.available_ == s.window_size_) return;
    run.available = s.available_;
    run.decoded = s.decoded_count_;
  }
}

int MemberStream::getc_after_block() {
  while (available_ == 0) {
    if (at_end_) return -1;
    decode_block(*this);
    read_index_ = 0;
  }
  --available_;
  ++position_;
  return window_[read_index_++];
}

size_t member_read(MemberStream& stream, uint8_t* out, size_t n) {
  MemberStream& s = stream;
  size_t done = 0;
  while (done < n) {
    if (s.available_ == 0) {
      if (s.at_end_) break;
      decode_block(s);
      s.read_index_ = 0;
      continue;
    }
    size_t take = n - done < s.available_ ? n - done : s.available_;
    std::memcpy(out + done, s.window_ + s.read_index_, take);
    s.available_ -= static_cast<uint32_t>(take);
    s.position_ += static_cast<uint32_t>(take);
    s.read_index_ += static_cast<uint32_t>(take);
    done += take;
  }
  return done;
}

int member_seek(MemberStream& stream, int32_t offset, int origin) {
  MemberStream& s = stream;
  if (!s.ready_) return -1;
  uint32_t base = origin == 1 ? s.position_ : origin == 2 ? s.member_size_ : 0;
  // 32-bit arithmetic: a target before the start wraps to a huge one and fails.
  uint32_t target = base + static_cast<uint32_t>(offset);
  if (target > s.member_size_) return -1;

  // Still in the window: the current block began at the largest multiple of
  // the window size below decoded_count.
  if (s.decoded_count_ > 0) {
    uint32_t block_start = (s.decoded_count_ - 1) / s.window_size_ * s.window_size_;
    if (block_start <= target && target < s.decoded_count_) {
      s.read_index_ = target - block_start;
      s.available_ = s.decoded_count_ - target;
      s.position_ = target;
      s.at_end_ = false;
      return 0;
    }
  }
  // Behind the window: decode again from the member's start. A restart that
  // cannot reach the data leaves the stream unselected.
  if (target < s.position_ && member_prepare(s, *s.directory_) != kPrepareOk) return -1;

  // Forward: the bytes on the way are passed over a block at a time, exactly
  // as reading them would.
  while (s.position_ < target) {
    if (s.available_ == 0) {
      if (s.at_end_) return -1;
      decode_block(s);
      s.read_index_ = 0;
      continue;
    }
    uint32_t step = target - s.position_;
    if (step > s.available_) step = s.available_;
    s.available_ -= step;
    s.position_ += step;
    s.read_index_ += step;
  }
  s.at_end_ = false;
  return 0;
}

}  // namespace kavro::lha
