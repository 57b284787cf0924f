// Cataloguing one recognised music file or archive member: the shared
// steps that test the format rows and fill the listing's entry record from
// the row that accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/byte_source.h"
#include "formats/format_table.h"
#include "formats/title.h"
#include "listing/entry.h"
#include "platform/platform.h"

namespace kavro::formats {

using listing::CatalogueEntry;

// The entry record and the working texts of one plain file, or of one whole
// archive (shared by its members: the field text is not emptied between
// them).
struct CatalogueWork {
  CatalogueEntry entry;
  char field[kFieldSize];   // each magic read, then the accepted row's title
  char detail[kFieldSize];  // "Format %d,", then "Version %s,"
  char info[2 * kFieldSize];
};

// Null when the memory cannot be had (the caller reports message kind 3).
CatalogueWork* create_catalogue_work() noexcept;
void release_catalogue_work(CatalogueWork* work) noexcept;

struct WorkRelease {
  void operator()(CatalogueWork* work) const noexcept { release_catalogue_work(work); }
};
// Released on every way out, a run that ends inside a test included.
using WorkPointer = std::unique_ptr<CatalogueWork, WorkRelease>;

// Where create_catalogue_work takes its memory: std::malloc (what null
// restores) unless a test makes it fail; released with std::free.
using WorkAllocator = void* (*)(size_t size);
void set_work_allocator(WorkAllocator allocator) noexcept;

// Tests the format rows in order against one file or member whose decoded
// bytes `source` gives. When a row accepts, fills the entry, hands it to the
// listing writer of the run's format and returns 1; otherwise returns 0.
int catalogue_source(CatalogueWork& work, ByteSource& source, const std::string& name,
                     const std::string& location, uint64_t size, bool in_archive,
                     const std::string& label);

// The first format row that accepts the file or member whose bytes `source`
// gives, by its name and magic; null when none does.
const FormatEntry* accepting_row(CatalogueWork& work, ByteSource& source, std::string_view name);

// Fills work.entry from the accepting row, reading its title from `source`
// (the steps every cataloguer shares).
void fill_entry(CatalogueWork& work, ByteSource& source, const FormatEntry& row,
                std::string_view name, std::string_view location, uint64_t size,
                bool in_archive, std::string_view label);

// The location of a file in the directory being walked (run::current_dir_path
// as far as its last separator: a relative one stays as it was resolved,
// MUSIC/, never a lone separator).
std::string host_location();
// `location` followed by `name`, with a "/" between them unless the location
// is empty or already ends with one: the location of a container, or the
// path shown for a file inside one.
std::string join_location(const std::string& location, const std::string& name);

// The one-line note for a file, archive, image or member that cannot be
// read: `shown` is the path as the listing would show it. Marks the run, so
// that it ends with run::kUnreadableExitStatus.
void note_cannot_read(const std::string& shown, const std::string& reason);

// The fixed texts of this module.
enum CatalogueText {
  kNoTitle,
  kNoInformation,
  kVersionDetail,
  kCannotOpen,
  kCatalogueTextCount
};
extern const char* const catalogue_texts[kCatalogueTextCount];

}  // namespace kavro::formats
