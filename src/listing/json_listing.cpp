// The JSON listing (--json): one JSON object per entry on a line of its
// own (JSON Lines), in UTF-8 whatever the encoding options say, for programs
// that read the catalogue.
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/writers.h"
#include "platform/dos_name.h"
#include "platform/platform.h"
#include "platform/sjis.h"
#include "run/run_state.h"
#include "text/text.h"

namespace kavro::listing {

namespace {

// What the cataloguer writes for a missing title; under -N it leaves the
// field empty. Either way the JSON listing says null.
constexpr std::string_view kNoTitle = "(no title)";
constexpr std::string_view kNoLabel = "(no label)";

constexpr char kHexDigits[] = "0123456789abcdef";

// A JSON string of UTF-8 text: quotes, backslashes and control characters
// escaped.
void append_string(std::string& out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out += c;
    }
  }
  out += '"';
}

// A text of the program (Shift_JIS) as the listing shows it, in UTF-8.
std::string shown_utf8(std::string_view sjis) { return platform::sjis_to_utf8(text::outside_text(sjis, true)); }

void append_field(std::string& out, std::string_view key, std::string_view sjis) {
  append_string(out, key);
  out += ':';
  append_string(out, shown_utf8(sjis));
  out += ',';
}

// A text that the listing shows as a "missing" mark is null.
void append_field_or_null(std::string& out, std::string_view key, std::string_view sjis, std::string_view missing) {
  if (sjis.empty() || sjis == missing) {
    append_string(out, key);
    out += ":null,";
    return;
  }
  append_field(out, key, sjis);
}

void append_number(std::string& out, std::string_view key, uint64_t value) {
  append_string(out, key);
  out += ':';
  out += std::to_string(value);
  out += ',';
}

// The length of the valid UTF-8 sequence at the start of `bytes`, 0 when
// it is none (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
size_t utf8_sequence_length(std::string_view bytes) {
  unsigned char lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return 0;
  }
  unsigned char second = static_cast<unsigned char>(bytes[1]);
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // a surrogate
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
  return length;
}

// Host bytes as valid UTF-8: kept where they are, U+FFFD for each byte that
// begins no valid sequence.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    size_t length = utf8_sequence_length(bytes);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      length = 1;
    } else {
      out.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return out;
}

// The host file: the one the walk names for an entry inside containers;
// an entry without one is itself a file of the folder being walked.
std::string host_file(const CatalogueEntry& entry) {
  if (!entry.host_file.empty()) return std::string(entry.host_file);
  return run::current_dir_path + std::string(entry.name);
}

void append_chain(std::string& out, const CatalogueEntry& entry) {
  append_string(out, "chain");
  out += ":[";
  const char* comma = "";
  for (const ChainLink& link : entry.chain) {
    out += comma;
    comma = ",";
    out += '{';
    append_field(out, "name", link.name);
    append_string(out, "kind");
    out += ':';
    append_string(out, valid_utf8(link.kind));
    if (link.volume > 0) {
      out += ',';
      append_string(out, "volume");
      out += ':' + std::to_string(link.volume);
    }
    if (link.partition > 0) {
      out += ',';
      append_string(out, "partition");
      out += ':' + std::to_string(link.partition);
    }
    out += '}';
  }
  out += "],";
}

}  // namespace

int write_json_listing(const CatalogueEntry& entry) {
  platform::NameParts name = platform::split_at_last_dot(entry.name);
  std::string_view extension = name.extension.empty() ? std::string_view() : std::string_view(name.extension).substr(1);
  std::string out = "{";
  append_field(out, "name", entry.name);
  append_field(out, "base", name.base);
  append_field(out, "ext", extension);
  append_number(out, "size", entry.size);
  append_field_or_null(out, "title", entry.title, kNoTitle);
  append_field(out, "family", entry.family_name);
  append_field(out, "info", entry.info);
  append_field_or_null(out, "label", entry.label, kNoLabel);
  append_field(out, "location", listing_location(entry));
  append_chain(out, entry);
  append_string(out, "path");
  out += ':';
  append_string(out, valid_utf8(platform::file_system().host_path(host_file(entry))));
  out += "}\n";
  emit_final_bytes(out);
  return 0;
}

}  // namespace kavro::listing
