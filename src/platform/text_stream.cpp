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
  // A longer one (a box entry with long values) too: an entry reaches the
  // listing whole or, when the write fails, not at all.
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return out.write(converted.data(), converted.size(), reason);
}

void write_stderr(std::string_view text) {
  std::string ignored;
  write_text(streams().standard_error(), text, ignored);
}

namespace {
std::string held_line;
bool held = false;
bool held_written = false;
}  // namespace

void hold_line(std::string text) {
  held_line = std::move(text);
  held = true;
  held_written = false;
}

void release_held_line() {
  if (!held || held_written) return;
  held_written = true;
  write_stderr(held_line);
}

bool drop_held_line() {
  bool written = held && held_written;
  held = false;
  held_written = false;
  held_line.clear();
  return written;
}

}  // namespace kavro::platform
