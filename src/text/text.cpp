#include "text/text.h"

#include <cstring>

#include "platform/sjis.h"
#include "platform/utf8_output.h"

namespace kavro::text {

namespace {
constexpr int kCopyEndLimit = 255;
}  // namespace

int has_other_char(int code, const char* text) {
  for (; *text != '\0'; ++text) {
    if (static_cast<signed char>(*text) != code) return 1;
  }
  return 0;
}

char* copy_from(const char* source, char* destination, int start, int count) {
  int end = start + count;
  if (end > kCopyEndLimit) end = kCopyEndLimit;
  if (start < 0 || start >= end) return destination;
  // A source that ends before `start` is copied as the empty text: nothing
  // behind its terminator is ever read.
  for (int i = 0; i < start; ++i) {
    if (source[i] == '\0') {
      destination[0] = '\0';
      return destination;
    }
  }
  for (int i = start; i < end; ++i) {
    if (source[i] == '\0') {
      destination[i - start] = '\0';
      break;
    }
    destination[i - start] = source[i];
    destination[i - start + 1] = '\0';
  }
  return destination;
}

char* trim_right(char* text) {
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') --length;
  text[length] = '\0';
  return text;
}

// Messages and progress lines go to standard error.
std::string outside_text(std::string_view text) { return outside_text(text, platform::utf8_choice().error); }

std::string outside_text(std::string_view text, bool keep_marks) {
  // A character CP932 lacks (a mark) goes to a converting output whole,
  // and shows as "?" in Shift_JIS.
  std::string written;
  written.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t n = platform::sjis_char_length(text, at);
    if (!platform::mark_character(text, at).empty()) {
      written.append(keep_marks ? text.substr(at, n) : std::string_view("?"));
    } else {
      for (char c : text.substr(at, n)) {
        unsigned char b = static_cast<unsigned char>(c);
        written.push_back(b < 0x20 || b == 0x7F ? ' ' : c);
      }
    }
    at += n;
  }
  return written;
}

std::string format_text(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string text;
  const std::string_view* value = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    bool placeholder = format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
    if (placeholder && value != values.end()) {
      text += *value++;
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

}  // namespace kavro::text
