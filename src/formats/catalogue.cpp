#include "formats/catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "listing/writers.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "run/run_state.h"
#include "text/messages.h"
#include "text/text.h"

namespace kavro::formats {

const char* const catalogue_texts[kCatalogueTextCount] = {
    "(no title)",           // (no title)
    "(no information)",     // (no information)
    "Version %s,",          // Version %s,
    // ファイルを開けません : %s (%s)\n
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1 : %s (%s)\n",
};

namespace {

WorkAllocator work_allocator = std::malloc;

// Copies at most `limit` bytes of `text` into `out` (limit + 1 bytes).
void copy_capped(char* out, std::string_view text, size_t limit) {
  size_t n = text.size() < limit ? text.size() : limit;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

void append_text(char* text, size_t size, const char* more) {
  size_t used = std::strlen(text);
  copy_capped(text + used, more, size - 1 - used);
}

bool blank_missing() { return run::run_settings.has(run::kBlankMissing); }

const char* missing_text(CatalogueText text) { return blank_missing() ? "" : catalogue_texts[text]; }

void read_title(CatalogueWork& work, ByteSource& source, const FormatEntry& row) {
  read_row_title(source, work.field, row, work.detail);
  append_text(work.info, sizeof work.info, work.detail);
}

// The title as listed: a missing or blank title is "(no title)" (or empty
// under -N); trailing spaces go, leading ones stay.
void settle_title(CatalogueWork& work) {
  char* title = work.field;
  if (title[0] == '\0') copy_capped(title, missing_text(kNoTitle), kFieldChars);
  if (text::has_other_char(' ', title) == 0) copy_capped(title, missing_text(kNoTitle), kFieldChars);
  text::trim_right(title);
  copy_capped(work.entry.title, title, listing::kTitleChars);
}

// Format and version details, without the comma that ends the last one.
void settle_info(CatalogueWork& work, const FormatEntry& row) {
  if (row.version_text[0] != '\0') {
    std::snprintf(work.detail, sizeof work.detail, catalogue_texts[kVersionDetail], row.version_text);
    append_text(work.info, sizeof work.info, work.detail);
  }
  if (work.info[0] == '\0') copy_capped(work.info, missing_text(kNoInformation), sizeof work.info - 1);
  if (char* comma = std::strrchr(work.info, ','); comma != nullptr) *comma = '\0';
  copy_capped(work.entry.info, work.info, listing::kInfoChars);
}

// The name comes first: a file whose name no row considers is never read.
// Rows that compare their magic as bytes (the rows after the first sixteen)
// read it apart from the field text, so that the spare rows, which look at
// that text, see what the first sixteen left in it, member after member.
bool row_accepts(CatalogueWork& work, ByteSource& source, const RowName& name,
                 const FormatEntry& row) {
  if (!row_considers(row, name)) return false;
  char apart[kFieldSize];
  char* field = row.magic_match == MagicMatch::kBytes ? apart : work.field;
  if (read_row_field(source, field, row, RowField::kMagic) != kFieldRead) return false;
  if (!magic_equals(row, field)) return false;
  char detail[kFieldSize];
  return !row.needs_title || read_row_title(source, apart, row, detail) == kTitleFound;
}

}  // namespace

CatalogueWork* create_catalogue_work() noexcept {
  void* memory = work_allocator(sizeof(CatalogueWork));
  if (memory == nullptr) return nullptr;
  return new (memory) CatalogueWork{};
}

static_assert(std::is_trivially_destructible_v<CatalogueWork>, "released with std::free");

void release_catalogue_work(CatalogueWork* work) noexcept { std::free(work); }

void set_work_allocator(WorkAllocator allocator) noexcept {
  work_allocator = allocator != nullptr ? allocator : std::malloc;
}

void fill_entry(CatalogueWork& work, ByteSource& source, const FormatEntry& row,
                std::string_view name, std::string_view location, uint64_t size,
                bool in_archive, std::string_view label) {
  CatalogueEntry& entry = work.entry;
  entry = CatalogueEntry{};
  entry.name = name;
  entry.location = location;
  entry.size = size;
  entry.in_archive = in_archive ? 1 : 0;
  copy_capped(entry.family_name, family_names[row.family % kFamilyCount], listing::kFamilyChars);
  work.info[0] = '\0';
  read_title(work, source, row);
  settle_title(work);
  settle_info(work, row);
  copy_capped(entry.label, label, listing::kLabelChars);
}

const FormatEntry* accepting_row(CatalogueWork& work, ByteSource& source, std::string_view name) {
  const RowName row_name = row_name_of(name);
  for (const FormatEntry& row : format_table) {
    if (row_accepts(work, source, row_name, row)) return &row;
  }
  return nullptr;
}

int catalogue_source(CatalogueWork& work, ByteSource& source, const std::string& name,
                     const std::string& location, uint64_t size, bool in_archive,
                     const std::string& label) {
  const FormatEntry* row = accepting_row(work, source, name);
  if (row == nullptr) return 0;
  fill_entry(work, source, *row, name, location, size, in_archive, label);
  listing::write_listing(work.entry);
  return 1;
}

std::string host_location() {
  const std::string& directory = run::current_dir_path;
  size_t last = directory.rfind('/');
  return last == std::string::npos ? directory : directory.substr(0, last + 1);
}

std::string join_location(const std::string& location, const std::string& name) {
  if (location.empty() || location.back() == '/') return location + name;
  return location + "/" + name;
}

void note_cannot_read(const std::string& shown, const std::string& reason) {
  platform::write_stderr(
      text::format_text(catalogue_texts[kCannotOpen], {text::outside_text(shown), reason}));
  text::count_unreadable_note();
}

}  // namespace kavro::formats
