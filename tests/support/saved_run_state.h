// Saves the run's global state (settings, format table, -T pairs, the
// directory being walked) and puts it back, so tests that change it leave
// no trace for the next.
#pragma once

#include <string>

#include "driver/command_line.h"
#include "driver/extension_remap.h"
#include "formats/catalogue.h"
#include "formats/format_table.h"
#include "listing/writers.h"
#include "scan/walk.h"

namespace kavro::test {

class SavedRunState {
 public:
  SavedRunState()
      : settings_(driver::run_settings),
        table_(formats::format_table),
        remap_(driver::extension_remap),
        remap_count_(driver::remap_count),
        dir_(scan::current_dir_path) {}
  ~SavedRunState() {
    driver::run_settings = settings_;
    formats::format_table = table_;
    driver::extension_remap = remap_;
    driver::remap_count = remap_count_;
    scan::current_dir_path = dir_;
    formats::set_work_allocator(nullptr);
    listing::drop_listing_file();
  }

 private:
  driver::RunSettings settings_;
  formats::FormatTable table_;
  driver::ExtensionRemap remap_;
  int remap_count_;
  std::string dir_;
};

}  // namespace kavro::test
