// Catalogue entries: one recognised music file or archive member, and the
// shared steps that test the format rows and fill an entry from the row
// that accepts.
#pragma once

#include <cstdint>
#include <string>

#include "formats/byte_source.h"

namespace kavro::formats {

// The entry record and the field and detail texts of one plain file, or of
// one whole archive (shared by its members). Defined in catalogue.cpp.
struct CatalogueWork;

// Null when the memory cannot be had (the caller reports message kind 3).
CatalogueWork* create_catalogue_work() noexcept;
void release_catalogue_work(CatalogueWork* work) noexcept;

// Tests the format rows in order against one file or member whose decoded
// bytes `source` gives. When a row accepts, fills the entry, hands it to the
// listing writer of the run's format and returns 1; otherwise returns 0.
int catalogue_source(CatalogueWork& work, ByteSource& source, const std::string& name,
                     const std::string& archive_name, uint32_t size, bool in_archive,
                     const std::string& label);

// A plain file in current_dir_path: the number of entries written (0 or 1).
int catalogue_plain_file(const std::string& label, const std::string& name);

}  // namespace kavro::formats
