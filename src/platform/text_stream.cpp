#include "platform/text_stream.h"

namespace kavro::platform {

bool write_text(OutputFile& out, std::string_view text, std::string& reason) {
  // A short text goes out in one write: a progress line on the unbuffered
  // standard error costs one system call, not one for its text and another
  // for its line end.
  constexpr size_t kShortText = 512;
  if (text.size() <= kShortText) {
    char converted[2 * kShortText];
    size_t used = 0;
    for (char c : text) {
      if (c == '\n') converted[used++] = '\r';
      converted[used++] = c;
    }
    return used == 0 || out.write(converted, used, reason);
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t stop = lf == std::string_view::npos ? text.size() : lf;
    if (stop > start && !out.write(text.data() + start, stop - start, reason)) return false;
    if (lf == std::string_view::npos) break;
    if (!out.write("\r\n", 2, reason)) return false;
    start = lf + 1;
  }
  return true;
}

void write_stderr(std::string_view text) {
  std::string ignored;
  write_text(streams().standard_error(), text, ignored);
}

}  // namespace kavro::platform
