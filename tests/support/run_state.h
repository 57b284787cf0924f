// In-process runs of the command line and the walk on the fake volume.
#pragma once

#include <string>
#include <vector>

namespace kavro::test {

// Clears the state a run leaves behind (settings, path texts, counters).
void reset_run_state();

// parse_command_line over "KAVRO" followed by the arguments; returns its
// result, or the exit status when it ended the run.
int parse_arguments(const std::vector<std::string>& arguments);

// The whole run (driver::run_program) over "KAVRO" followed by the
// arguments; returns its status, or the exit status when it ended the run.
int run_in_process(const std::vector<std::string>& arguments);

}  // namespace kavro::test
