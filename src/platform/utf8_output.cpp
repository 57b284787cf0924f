#include "platform/utf8_output.h"

namespace kavro::platform {

bool Utf8OutputFile::write(const char* data, size_t n, std::string& reason) {
  converted_.clear();
  converter_.convert(std::string_view(data, n), converted_);
  // A lone lead byte converts to nothing yet: there is nothing to write.
  if (converted_.empty()) return true;
  return target_->write(converted_.data(), converted_.size(), reason);
}

bool Utf8OutputFile::finish(std::string& reason) {
  if (!converter_.has_pending()) return true;
  converted_.clear();
  converter_.finish(converted_);
  return target_->write(converted_.data(), converted_.size(), reason);
}

bool Utf8OutputFile::close(std::string& reason) {
  bool finished = finish(reason);
  std::string close_reason;
  bool closed = target_->close(close_reason);
  if (finished && !closed) reason = close_reason;
  return finished && closed;
}

}  // namespace kavro::platform
