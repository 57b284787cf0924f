// The listing writers: a framed box of nine lines, a tab-separated line, a
// comma-separated line, a JSON object (json_listing.cpp). Each writes one
// catalogue entry to standard output, or to the -O (--output) file, opened
// once for the run.
#pragma once

#include <string>
#include <string_view>

#include "listing/entry.h"

namespace kavro::listing {

// Each returns 0. A listing that cannot be written ends the run: a message
// naming the file and the system's reason, the cursor turned on, exit status
// 1; entries written before stay.
int write_box_listing(const CatalogueEntry& entry);
int write_tab_listing(const CatalogueEntry& entry);
int write_comma_listing(const CatalogueEntry& entry);
int write_json_listing(const CatalogueEntry& entry);

using ListingWriter = int (*)(const CatalogueEntry& entry);
constexpr int kListingFormats = 4;
// Indexed by listing_format: 0 box, 1 tab, 2 comma, 3 JSON.
extern const ListingWriter listing_writers[kListingFormats];

// Writes one whole entry whose bytes are final (the JSON listing's UTF-8
// with LF line ends): no conversion stands between them and the listing.
void emit_final_bytes(std::string_view bytes);

// Writes for real one entry a job's record held: to standard output or the
// listing file, as the run's options say.
void write_held_entry(std::string_view bytes);

// Writes the entry with the writer of the run's listing_format.
int write_listing(const CatalogueEntry& entry);

// The end of the -O file for the run: closes it when it was opened; false
// with the system's reason when the close failed.
bool close_listing_file(std::string& reason);
// Lets the -O file go without a word (a run that ends otherwise).
void drop_listing_file();

// Where the entry lies, as the cataloguer composed it.
std::string listing_location(const CatalogueEntry& entry);

}  // namespace kavro::listing
