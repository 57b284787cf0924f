// Saves the run's global state (settings, format table, -T pairs, the
// directory being walked) and puts it back, so tests that change it leave
// no trace for the next.
#pragma once

#include <string>

#include "driver/extension_remap.h"
#include "formats/catalogue.h"
#include "formats/format_table.h"
#include "listing/writers.h"
#include "run/run_state.h"

namespace kavro::test {

class SavedRunState {
 public:
  SavedRunState()
      : settings_(run::run_settings),
        table_(formats::format_table),
        remap_(driver::extension_remap),
        remap_count_(driver::remap_count),
        dir_(run::current_dir_path) {}
  ~SavedRunState() {
    run::run_settings = settings_;
    formats::format_table = table_;
    driver::extension_remap = remap_;
    driver::remap_count = remap_count_;
    run::current_dir_path = dir_;
    formats::set_work_allocator(nullptr);
    listing::drop_listing_file();
  }

 private:
  run::RunSettings settings_;
  formats::FormatTable table_;
  driver::ExtensionRemap remap_;
  int remap_count_;
  std::string dir_;
};

}  // namespace kavro::test
