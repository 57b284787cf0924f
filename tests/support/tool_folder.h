// A test's own folder where Debian's tools make archives and images at test
// time and the built kavro is run over them: the fixture the end-to-end
// tests of containers share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::test {

class ToolFolder : public ::testing::Test {
 protected:
  // Runs a shell command line in the folder; the test fails when it fails.
  void run(const std::string& command) {
    std::string out, err;
    ASSERT_EQ(shell_run("cd " + shell_quote(dir_.path()) + " && " + command, out, err), 0)
        << command << ": " << err;
  }

  // kavro in the folder, with the tab listing over `pattern`.
  RunResult kavro(const std::string& pattern) { return kavro_with({"-F2", pattern}); }

  RunResult kavro_with(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.directory = dir_.path();
    options.time_limit_seconds = 120;
    return run_program(KAVRO_BIN, arguments, options);
  }

  TempDir dir_;
};

}  // namespace kavro::test
