#include "listing/writers.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos_name.h"
#include "platform/platform.h"
#include "platform/sjis.h"
#include "platform/text_stream.h"
#include "platform/utf8_output.h"
#include "run/run_state.h"
#include "sequence/file_record.h"
#include "text/messages.h"
#include "text/text.h"

namespace kavro::listing {

const ListingWriter listing_writers[kListingFormats] = {
    write_box_listing,
    write_tab_listing,
    write_comma_listing,
    write_json_listing,
};

namespace {

constexpr size_t kBaseChars = 8;       // the columns of an 8.3 name
constexpr size_t kExtensionChars = 4;  // the dot and three characters
constexpr size_t kSizeColumns = 8;
constexpr size_t kTitleColumns = 74;
constexpr size_t kFamilyColumns = 26;
constexpr size_t kLabelColumns = 12;

// NEC PC-98 ruled-line codes, high byte first.
constexpr char kRuledHorizontal[] = "\x86\xA3";  // ─
constexpr char kRuledVertical[] = "\x86\xA5";    // │
constexpr char kRuledTopLeft[] = "\x86\xB1";     // ┌
constexpr char kRuledTopRight[] = "\x86\xB5";    // ┐
constexpr char kRuledBottomLeft[] = "\x86\xB9";  // └
constexpr char kRuledBottomRight[] = "\x86\xBD"; // ┘
constexpr char kRuledLeftTee[] = "\x86\xC5";     // ├
constexpr char kRuledRightTee[] = "\x86\xCD";    // ┤
constexpr char kRuledDownTee[] = "\x86\xD5";     // ┬
constexpr char kRuledUpTee[] = "\x86\xDD";       // ┴

// A piece of a frame line repeated count times; a line ends at count 0.
struct FrameRun {
  const char* piece;
  int count;
};
constexpr int kRuleLines = 5;  // lines 1, 3, 5, 7 and 9 of the box
constexpr int kRunsPerLine = 8;

struct BoxFrame {
  FrameRun rules[kRuleLines][kRunsPerLine];
  const char* open;   // left edge of a value line
  const char* mid;    // between two values
  const char* close;  // right edge
  // A ruled code is two columns wide, so the two frames part the 78
  // columns differently and the ruled one has room for one more.
  size_t info_columns;
  size_t location_columns;
};

const BoxFrame kAsciiFrame = {
    {
        {{"+", 1}, {"-", 14}, {"+", 1}, {"-", 10}, {"+", 1}, {nullptr, 0}},
        {{"+", 1}, {"-", 14}, {"+", 1}, {"-", 10}, {"+", 1}, {"-", 50}, {"+", 1}, {nullptr, 0}},
        {{"+", 1}, {"-", 28}, {"+", 1}, {"-", 47}, {"+", 1}, {nullptr, 0}},
        {{"+", 1}, {"-", 14}, {"+", 1}, {"-", 13}, {"+", 1}, {"-", 47}, {"+", 1}, {nullptr, 0}},
        {{"+", 1}, {"-", 14}, {"+", 1}, {"-", 61}, {"+", 1}, {nullptr, 0}},
    },
    "| ", " | ", " |", 45, 59};

const BoxFrame kRuledFrame = {
    {
        {{kRuledTopLeft, 1}, {kRuledHorizontal, 6}, {kRuledDownTee, 1}, {kRuledHorizontal, 4},
         {kRuledTopRight, 1}, {nullptr, 0}},
        {{kRuledLeftTee, 1}, {kRuledHorizontal, 6}, {kRuledUpTee, 1}, {kRuledHorizontal, 4},
         {kRuledUpTee, 1}, {kRuledHorizontal, 25}, {kRuledTopRight, 1}, {nullptr, 0}},
        {{kRuledLeftTee, 1}, {kRuledHorizontal, 13}, {kRuledDownTee, 1}, {kRuledHorizontal, 23},
         {kRuledRightTee, 1}, {nullptr, 0}},
        {{kRuledLeftTee, 1}, {kRuledHorizontal, 6}, {kRuledDownTee, 1}, {kRuledHorizontal, 6},
         {kRuledUpTee, 1}, {kRuledHorizontal, 23}, {kRuledRightTee, 1}, {nullptr, 0}},
        {{kRuledBottomLeft, 1}, {kRuledHorizontal, 6}, {kRuledUpTee, 1}, {kRuledHorizontal, 30},
         {kRuledBottomRight, 1}, {nullptr, 0}},
    },
    kRuledVertical, kRuledVertical, kRuledVertical, 46, 60};

bool setting(uint16_t flag) { return run::run_settings.has(flag); }

// The -O file, opened for appending at the first entry and kept open to the
// end of the run: a FIFO's reader sees one stream with every entry, not an
// end after each.
std::unique_ptr<platform::OutputFile> listing_file;

// The listing file of the run, opened at the first entry: appended to
// (-O), or a new file that replaces the old one at the end (--output).
platform::OutputFile& listing_file_for(const std::string& name) {
  std::string reason;
  if (listing_file == nullptr) {
    platform::Streams& streams = platform::streams();
    listing_file = setting(run::kReplaceOutput) ? streams.open_replacement(name, reason)
                                                : streams.open_append(name, reason);
    if (listing_file == nullptr) text::end_with_write_failure(name, reason);
  }
  return *listing_file;
}

// Writes one whole entry in one write, so that each is out before the next
// file is read; a failure ends the run with a message naming the file and
// the system's reason (entries written before stay in the file, and the
// platform cuts a regular file back to where the failed entry began).
// `text` is the program's own (line ends become CR LF, and the encoding
// follows the options); `final_bytes` are written as they are.
void write_entry(std::string_view text, bool final_bytes) {
  auto write = [&](platform::OutputFile& out, std::string& reason) {
    if (!final_bytes) return platform::write_text(out, text, reason);
    return out.unconverted().write(text.data(), text.size(), reason);
  };
  std::string reason;
  if (!setting(run::kOutputToFile)) {
    // The empty name stands for standard output.
    if (!write(platform::streams().standard_output(), reason)) text::end_with_write_failure("", reason);
    return;
  }
  const std::string& name = run::run_settings.output_file_name;
  if (!write(listing_file_for(name), reason)) {
    drop_listing_file();
    text::end_with_write_failure(name, reason);
  }
}

// In a worker's job the entry joins the file's record, and reaches the
// listing through write_held_entry in its turn.
void emit_entry(std::string_view text, bool final_bytes) {
  const sequence::Stream stream = setting(run::kOutputToFile) ? sequence::kListingFile : sequence::kStandardOutput;
  if (sequence::append_to_current(stream, text)) return;
  write_entry(text, final_bytes);
}

void emit(std::string_view text) { emit_entry(text, false); }

// A mark (a character CP932 lacks, kept for the UTF-8 output) takes one
// column, whatever its bytes.
void pad_right(std::string& out, std::string_view text, size_t columns) {
  out += text;
  size_t used = platform::sjis_columns(text);
  if (used < columns) out.append(columns - used, ' ');
}

void pad_left(std::string& out, std::string_view text, size_t columns) {
  size_t used = platform::sjis_columns(text);
  if (used < columns) out.append(columns - used, ' ');
  out += text;
}

void append_rule(std::string& out, const FrameRun* runs) {
  for (; runs->count > 0; ++runs) {
    for (int i = 0; i < runs->count; ++i) out += runs->piece;
  }
  out += '\n';
}

// A name as the listing shows it: the base name before the last dot and the
// extension from the dot on, each whole (a name that fits 8.3 is written as
// it always was; a longer one moves the box's frame out of line).
struct ListedName {
  std::string base;
  std::string extension;
};

// What the listing shows of an entry, in its written form.
struct ListedEntry {
  ListedName name;
  std::string size;
  std::string title;
  std::string family;
  std::string info;
  std::string label;
  std::string location;
};

// A mark reaches the listing's stream whole only where that stream is
// converted to UTF-8.
bool listing_keeps_marks() {
  const platform::Utf8Choice choice = platform::utf8_choice();
  return run::run_settings.has(run::kOutputToFile) ? choice.files : choice.output;
}

ListedEntry listed(const CatalogueEntry& entry) {
  const bool marks = listing_keeps_marks();
  auto shown = [marks](std::string_view text) { return text::outside_text(text, marks); };
  ListedEntry e;
  platform::NameParts name = platform::split_at_last_dot(entry.name);
  e.name.base = shown(name.base);
  e.name.extension = shown(name.extension);
  e.size = std::to_string(entry.size);
  e.title = shown(entry.title);
  e.family = shown(entry.family_name);
  e.info = shown(entry.info);
  e.label = shown(entry.label);
  e.location = shown(listing_location(entry));
  return e;
}

// The name fields of the tab and comma lines: joined under -E, otherwise
// the base name and the extension without its dot.
std::string joined_name(const ListedName& name) { return name.base + name.extension; }

std::string bare_extension(const ListedName& name) {
  return name.extension.empty() ? std::string() : name.extension.substr(1);
}

// A quoted text of the comma line: a quote inside it is doubled, as CSV
// readers expect.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

void emit_final_bytes(std::string_view bytes) { emit_entry(bytes, true); }

// Only the JSON listing's entries are final bytes, and a run has one form.
void write_held_entry(std::string_view bytes) {
  write_entry(bytes, run::run_settings.listing_format() == run::kJsonListing);
}

bool close_listing_file(std::string& reason) {
  // A run that listed nothing still makes its new file: the catalogue of
  // nothing found replaces the old one.
  if (setting(run::kOutputToFile) && setting(run::kReplaceOutput)) listing_file_for(run::run_settings.output_file_name);
  if (listing_file == nullptr) return true;
  std::unique_ptr<platform::OutputFile> file = std::move(listing_file);
  return file->close(reason);
}

void drop_listing_file() {
  // A replacement dropped unclosed leaves the old file whole.
  std::string ignored;
  if (listing_file != nullptr && !setting(run::kReplaceOutput)) listing_file->close(ignored);
  listing_file.reset();
}

std::string listing_location(const CatalogueEntry& entry) { return std::string(entry.location); }

// One column of a value line; the size is the one value aligned right.
struct BoxCell {
  std::string_view text;
  size_t columns;
  bool right_aligned = false;
};

// A value line: the left edge, its fields with the divider between them
// (a field may span cells, as name and extension do), the right edge.
void append_values(std::string& out, const BoxFrame& frame,
                   std::initializer_list<std::initializer_list<BoxCell>> fields) {
  out += frame.open;
  const char* divider = "";
  for (const auto& field : fields) {
    out += divider;
    divider = frame.mid;
    for (const BoxCell& cell : field) (cell.right_aligned ? pad_left : pad_right)(out, cell.text, cell.columns);
  }
  out += frame.close;
  out += '\n';
}

int write_box_listing(const CatalogueEntry& entry) {
  const BoxFrame& frame = setting(run::kRuledBox) ? kRuledFrame : kAsciiFrame;
  ListedEntry e = listed(entry);
  std::string out;
  append_rule(out, frame.rules[0]);
  append_values(out, frame, {{{e.name.base, kBaseChars}, {e.name.extension, kExtensionChars}},
                             {{e.size, kSizeColumns, true}}});
  append_rule(out, frame.rules[1]);
  append_values(out, frame, {{{e.title, kTitleColumns}}});
  append_rule(out, frame.rules[2]);
  append_values(out, frame, {{{e.family, kFamilyColumns}}, {{e.info, frame.info_columns}}});
  append_rule(out, frame.rules[3]);
  append_values(out, frame, {{{e.label, kLabelColumns}}, {{e.location, frame.location_columns}}});
  append_rule(out, frame.rules[4]);
  out += '\n';
  emit(out);
  return 0;
}

int write_tab_listing(const CatalogueEntry& entry) {
  ListedEntry e = listed(entry);
  std::string out;
  if (setting(run::kJoinExtension)) {
    out += joined_name(e.name);
  } else {
    out += e.name.base + "\t" + bare_extension(e.name);
  }
  for (const std::string* field : {&e.size, &e.title, &e.family, &e.info, &e.label, &e.location}) {
    out += '\t';
    out += *field;
  }
  out += '\n';
  emit(out);
  return 0;
}

int write_comma_listing(const CatalogueEntry& entry) {
  ListedEntry e = listed(entry);
  std::string out;
  if (setting(run::kJoinExtension)) {
    out += quoted(joined_name(e.name));
  } else {
    out += quoted(e.name.base) + "," + quoted(bare_extension(e.name));
  }
  out += "," + e.size;
  for (const std::string* field : {&e.title, &e.family, &e.info, &e.label, &e.location}) {
    out += ',';
    out += quoted(*field);
  }
  out += '\n';
  emit(out);
  return 0;
}

int write_listing(const CatalogueEntry& entry) {
  int format = run::run_settings.listing_format();
  if (format < 0 || format >= kListingFormats) format = 0;
  return listing_writers[format](entry);
}

}  // namespace kavro::listing
