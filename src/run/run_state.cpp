/*
 * Defines the variables shared across a run, with current_dir_path separate for each thread.
 */
#include "run/run_state.h"

namespace kavro::run {

RunSettings run_settings;
std::string search_path;
std::string search_pattern;
std::string volume_label;
thread_local std::string current_dir_path;
int32_t total_files = 0;
bool some_unreadable = false;
int32_t unreadable_notes = 0;

}  // namespace kavro::run
