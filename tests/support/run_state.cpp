/*
 * Calls the command line's entry points inside the test process and clears the global state they
 * leave. An entry gets an argv built like main's, and a ProcessExit thrown on the way becomes the
 * returned status. The calls do not reset anything themselves, so reset_run_state belongs between
 * runs that must not affect each other.
 */
#include "support/run_state.h"

#include "driver/command_line.h"
#include "driver/run.h"
#include "listing/writers.h"
#include "run/run_state.h"
#include "support/fake_volume.h"

namespace kavro::test {

void reset_run_state() {
  run::run_settings = run::RunSettings{};
  run::search_path.clear();
  run::search_pattern.clear();
  run::volume_label.clear();
  run::current_dir_path.clear();
  run::total_files = 0;
  run::some_unreadable = false;
  listing::drop_listing_file();
}

namespace {

// Calls `entry` as main would be called, with "KAVRO" as the program name.
int call_with_arguments(int (*entry)(int, char**), const std::vector<std::string>& arguments) {
  std::vector<std::string> storage = {"KAVRO"};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into storage, which must not grow from here until entry has returned.
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    return entry(static_cast<int>(storage.size()), argv.data());
  } catch (const ProcessExit& end) {
    return end.status;
  }
}

}  // namespace

int parse_arguments(const std::vector<std::string>& arguments) {
  return call_with_arguments(driver::parse_command_line, arguments);
}

int run_in_process(const std::vector<std::string>& arguments) {
  return call_with_arguments(driver::run_program, arguments);
}

}  // namespace kavro::test
