#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

#include "sequence/file_record.h"

namespace kavro::platform {

namespace {
Platform parts;
}  // namespace

FileSystem& file_system() { return parts.file_system != nullptr ? *parts.file_system : host_file_system(); }
Console& console() { return parts.console != nullptr ? *parts.console : host_console(); }
Streams& streams() { return parts.streams != nullptr ? *parts.streams : host_streams(); }

Platform install(const Platform& wanted) {
  Platform previous = parts;
  parts = wanted;
  return previous;
}

Platform installed() { return parts; }

void exit_process(int status) {
  // A file's job that ends the run (a fatal message, an aborted prompt)
  // first lets the records before its file out, and its own, so that the
  // run ends with exactly the bytes one worker would have written. (A job
  // whose turn never comes, the run ended before it, writes nothing more.)
  if (sequence::FileRecord* record = sequence::current_record()) record->wait_for_head();
  streams().exit_process(status);
  std::abort();  // an exit_process that returned would break its contract
}

ErrorAction FileSystem::report_device_error(int error_code, uint16_t device_status) {
  CriticalErrorHandler handler = critical_error_handler_.load();
  if (handler == nullptr) return ErrorAction::kFail;
  ErrorAction action = handler(error_code, device_status);
  if (action == ErrorAction::kAbort) {
    // What the end still writes (buffered standard output) may meet the
    // same failing disk; it then simply fails.
    critical_error_handler_ = nullptr;
    platform::exit_process(kAbortExitStatus);
  }
  return action;
}

bool ReadStream::catch_up(uint64_t offset) {
  if (!file_behind_) return true;
  file_behind_ = false;
  return file_->seek(offset);
}

int ReadStream::refill_and_getc() {
  const uint64_t at = buffer_offset_ + end_;
  // At the size the file had, it has ended: the window stays as it is.
  if (size_at_open_ > 0 && at >= size_at_open_) return -1;
  const uint8_t* held = nullptr;
  if (const size_t n = file_->held(at, held); n > 0) {
    data_ = held;
    buffer_offset_ = at;
    next_ = 1;
    end_ = n;
    file_behind_ = true;
    first_fill_ = false;
    return held[0];
  }
  // Without nothrow, as the stream itself was had: a reader that found no
  // memory for it would take the file for one without bytes.
  if (!buffer_) buffer_.reset(new uint8_t[kBufferSize]);
  // The last bytes read stay in front of the new ones: a reader that steps
  // back a little across the refill (the title search steps back over a
  // failed match at every candidate) finds them here, not in the file, which
  // for a decoded member would mean decoding it again from its start.
  const size_t keep = end_ < kKeepBehind ? end_ : kKeepBehind;
  if (keep > 0) std::memmove(buffer_.get(), data_ + end_ - keep, keep);
  data_ = buffer_.get();
  buffer_offset_ += end_ - keep;
  next_ = end_ = keep;
  if (!catch_up(at)) return -1;
  end_ += file_->read(buffer_.get() + keep, (first_fill_ ? kFirstFillSize : kBufferSize) - keep);
  first_fill_ = false;
  if (end_ == next_) return -1;
  return data_[next_++];
}

size_t ReadStream::read(uint8_t* out, size_t n) {
  // A read of nothing may come with no buffer at all (an empty vector's data).
  if (n == 0) return 0;
  size_t done = 0;
  size_t buffered = end_ - next_;
  if (buffered > 0) {
    done = buffered < n ? buffered : n;
    std::memcpy(out, data_ + next_, done);
    next_ += done;
  }
  if (done == n) return done;
  // Large remainders go straight to the caller's buffer; small ones refill.
  // A file may deliver fewer bytes than asked before its end (a pipe, a
  // network file system), so both ways read on until n bytes or the end.
  if (n - done >= kBufferSize) {
    buffer_offset_ += end_;
    next_ = end_ = 0;
    if (!catch_up(buffer_offset_)) return done;
    while (done < n) {
      size_t got = file_->read(out + done, n - done);
      if (got == 0) break;
      buffer_offset_ += got;
      done += got;
    }
    return done;
  }
  while (done < n) {
    int c = refill_and_getc();
    if (c < 0) break;
    out[done++] = static_cast<uint8_t>(c);
    size_t more = end_ - next_;
    if (more > n - done) more = n - done;
    std::memcpy(out + done, data_ + next_, more);
    next_ += more;
    done += more;
  }
  return done;
}

bool ReadStream::seek(uint64_t offset) {
  // A seek inside the window keeps it: the readers seek back and forth
  // within a few bytes (headers, magic texts).
  if (offset >= buffer_offset_ && offset <= buffer_offset_ + end_) {
    next_ = static_cast<size_t>(offset - buffer_offset_);
    return true;
  }
  if (!file_->seek(offset)) return false;
  buffer_offset_ = offset;
  next_ = end_ = 0;
  first_fill_ = true;
  file_behind_ = false;
  return true;
}

}  // namespace kavro::platform
