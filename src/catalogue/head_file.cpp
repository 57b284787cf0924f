#include "catalogue/head_file.h"

#include <cstring>

namespace kavro::catalogue {

void HeadFile::fill() {
  filled_ = true;
  if (!file_.seek(0)) return;
  while (length_ < kHeadBytes) {
    const size_t got = file_.read(head_ + length_, kHeadBytes - length_);
    if (got == 0) break;
    length_ += got;
  }
  // A read that failed (retried, then ignored or failed) ends the head
  // where it stopped: the probes and the rows after it are not asked about
  // the same bad place again. Beyond the head, the file reads on.
  whole_ = length_ < kHeadBytes;
}

size_t HeadFile::read(uint8_t* buffer, size_t n) {
  if (!filled_ && position_ < kHeadBytes) fill();
  if (position_ < length_) {
    size_t from_head = length_ - static_cast<size_t>(position_);
    if (from_head > n) from_head = n;
    std::memcpy(buffer, head_ + position_, from_head);
    position_ += from_head;
    return from_head;
  }
  if (whole_ && position_ < kHeadBytes) return 0;
  if (!file_.seek(position_)) return 0;
  const size_t got = file_.read(buffer, n);
  position_ += got;
  return got;
}

size_t HeadFile::held(uint64_t offset, const uint8_t*& bytes) {
  if (!filled_ && offset < kHeadBytes) fill();
  if (offset >= length_) return 0;
  bytes = head_ + offset;
  return length_ - static_cast<size_t>(offset);
}

}  // namespace kavro::catalogue
