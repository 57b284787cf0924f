#include "formats/file_byte_source.h"

#include <cstring>

namespace kavro::formats {

namespace {

// Offsets are 32-bit, so a source shows at most the first 4 GiB - 1 bytes of
// a file: past that, a match offset would wrap round to the start of the file
// and the pattern search would never end.
constexpr uint64_t kSourceLimit = UINT32_MAX;

}  // namespace

bool FileByteSource::refill() {
  if (beyond_end_) return false;
  const uint64_t at = buffer_offset_ + end_;
  if ((size_at_start_ > 0 && at >= size_at_start_) || at >= kSourceLimit) return false;
  const uint8_t* held = nullptr;
  if (size_t n = file_.held(at, held); n > 0) {
    data_ = held;
    buffer_offset_ = at;
    next_ = 0;
    end_ = n < kSourceLimit - at ? n : static_cast<size_t>(kSourceLimit - at);
    file_behind_ = true;
    first_fill_ = false;
    return true;
  }
  // The last bytes read stay in front of the new ones: the title search
  // steps back over a failed match at every candidate, and finds them here,
  // not in the file, which for a decoded entry would mean decoding it again
  // from its start.
  const size_t keep = end_ < kKeepBehind ? end_ : kKeepBehind;
  std::memmove(buffer_, data_ + end_ - keep, keep);
  data_ = buffer_;
  buffer_offset_ += end_ - keep;
  next_ = end_ = keep;
  if (file_behind_) {
    file_behind_ = false;
    if (!file_.seek(at)) return false;
  }
  size_t want = (first_fill_ ? kFirstFillSize : kBufferSize) - keep;
  if (want > kSourceLimit - at) want = static_cast<size_t>(kSourceLimit - at);
  end_ += file_.read(buffer_ + keep, want);
  first_fill_ = false;
  return end_ > next_;
}

size_t FileByteSource::view(const uint8_t*& bytes) {
  if (next_ == end_ && !refill()) {
    bytes = nullptr;
    return 0;
  }
  bytes = data_ + next_;
  return end_ - next_;
}

void FileByteSource::seek_to(uint32_t offset) {
  requested_ = offset;
  // A seek inside the buffer keeps it: the rows seek back and forth within
  // a few bytes (pointers, the step back of the search).
  if (!beyond_end_ && offset >= buffer_offset_ && offset <= buffer_offset_ + end_) {
    next_ = static_cast<size_t>(offset - buffer_offset_);
    return;
  }
  beyond_end_ = !file_.seek(offset);
  buffer_offset_ = offset;
  next_ = end_ = 0;
  first_fill_ = true;
  file_behind_ = false;
}

}  // namespace kavro::formats
