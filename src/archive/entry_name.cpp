#include "archive/entry_name.h"

#include <cstdint>

#include "platform/sjis.h"

namespace kavro::archive {

namespace {

// The bytes of a UTF-8 text whose code points are all below 100h; false
// when one is not.
bool latin1_bytes(std::string_view utf8, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      bytes.push_back(static_cast<char>(b));
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
      const uint8_t next = static_cast<uint8_t>(utf8[++i]);
      if ((next & 0xC0) != 0x80) return false;
      bytes.push_back(static_cast<char>(((b & 0x03) << 6) | (next & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

bool ends_with_case_blind(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != suffix[i]) return false;
  }
  return true;
}

struct Suffix {
  const char* text;         // upper case, with its dot
  const char* replacement;  // what takes its place
};

const Suffix compression_suffixes[] = {
    {".TGZ", ".TAR"}, {".TBZ2", ".TAR"}, {".TBZ", ".TAR"}, {".TXZ", ".TAR"}, {".GZ", ""},
    {".BZ2", ""},     {".XZ", ""},       {".LZMA", ""},    {".ZST", ""},     {".Z", ""},
};

}  // namespace

std::string shown_path(std::string_view path, bool raw_as_latin1) {
  // Raw name bytes (a ZIP name without the UTF-8 flag) are CP932 as the
  // PC-98 era wrote them, unless they read as UTF-8 with a byte beyond
  // ASCII: zip on Linux and macOS stores UTF-8 so, flag or no flag. Both
  // ways, and for the library's own UTF-8, the one naming rule of every
  // outside name makes them program text.
  std::string bytes;
  if (raw_as_latin1 && latin1_bytes(path, bytes)) return platform::name_to_program_text(bytes);
  return platform::name_to_program_text(path);
}

void split_path(std::string_view path, std::string& folder, std::string& name) {
  folder.clear();
  name.clear();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!name.empty()) folder += "/" + name;
      name.assign(part);
    }
    start = end + 1;
  }
  if (!folder.empty()) folder += "/";
}

std::string name_inside_compressed(std::string_view container_name) {
  for (const Suffix& suffix : compression_suffixes) {
    const std::string_view text = suffix.text;
    if (container_name.size() > text.size() && ends_with_case_blind(container_name, text)) {
      return std::string(container_name.substr(0, container_name.size() - text.size())) + suffix.replacement;
    }
  }
  return std::string(container_name);
}

}  // namespace kavro::archive
