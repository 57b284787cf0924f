// Files catalogued by eight workers give the bytes one worker gives: standard
// output, standard error, the exit status and the -O and --output files, for
// every listing form and the options that change what is written, over the
// whole test collection and containers of every kind made here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::test {
namespace {

const std::string kFixtures = KAVRO_FIXTURES_DIR;
const std::string kExamples = std::string(KAVRO_SOURCE_DIR) + "/examples";

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Containers of each kind, made from the fixtures by the Debian tools that
// are there (each command runs in the fixtures folder; OUT is the folder
// made for them). The names of those that could not be made come back.
std::vector<std::string> make_containers(const std::string& out) {
  struct Maker {
    const char* tool;
    const char* command;
  };
  const Maker makers[] = {
      {"zip", "zip -q -r OUT/music.zip music midi"},
      {"zip", "zip -q -j OUT/lzh_in.zip lzh/real/*.lzh"},
      {"7zz", "7zz a -bd -bso0 OUT/songs.7z music lzh/real"},
      {"tar", "tar czf OUT/songs.tar.gz music midi"},
      {"genisoimage", "genisoimage -quiet -J -o OUT/songs.iso music"},
      {"mformat",
       "mformat -C -i OUT/2hd.hdm -t 77 -h 2 -s 8 -S 3 -r 6 -c 1 -m 0xFE -v MUSIC :: && "
       "mcopy -i OUT/2hd.hdm music/*.MID music/*.RCP ::"},
  };
  std::vector<std::string> missing;
  for (const Maker& maker : makers) {
    std::string command = maker.command;
    for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, shell_quote(out));
    std::string ignored;
    if (!have_program(maker.tool) ||
        shell_run("cd " + shell_quote(kFixtures) + " && " + command + " >/dev/null 2>&1", ignored) != 0)
      missing.push_back(maker.tool);
  }
  return missing;
}

struct Outcome {
  RunResult run;
  std::string listing;  // the -O or --output file
};

Outcome run_with(const std::vector<std::string>& options, const std::string& jobs, const std::string& folder,
                 const TempDir& scratch) {
  const std::string listing = scratch.path() + "/listing" + jobs;
  ::unlink(listing.c_str());
  std::vector<std::string> arguments{"-j", jobs};
  for (const std::string& option : options) {
    if (option == "-O") {
      arguments.push_back("-O" + listing);
    } else if (option == "--output") {
      arguments.push_back("--output=" + listing);
    } else {
      arguments.push_back(option);
    }
  }
  arguments.push_back("-S");
  arguments.push_back(folder + "/");
  Outcome outcome;
  RunOptions run_options;
  run_options.time_limit_seconds = 120;
  outcome.run = run_program(KAVRO_BIN, arguments, run_options);
  struct stat st;
  if (stat(listing.c_str(), &st) == 0) outcome.listing = scratch.read("listing" + jobs);
  return outcome;
}

TEST(ParallelOutput, EightWorkersWriteWhatOneWritesForEveryFormAndOption) {
  if (!is_folder(kFixtures)) GTEST_SKIP() << "the fixtures folder " << kFixtures << " is absent";
  TempDir scratch;
  scratch.make_dir("containers");
  const std::vector<std::string> missing = make_containers(scratch.path() + "/containers");
  for (const std::string& tool : missing) std::cout << "[ note     ] no container made with " << tool << "\n";
  const std::vector<std::vector<std::string>> option_sets = {
      {},          {"-F2"},          {"-F3"},     {"--json"},     {"-C"},   {"-N"},
      {"-E", "-F3"}, {"-q"},         {"--utf8"},  {"-O"},         {"--output"},
      {"-F2", "-E", "-N", "-O"},     {"--json", "--output"},     {"--utf8", "-C", "-q", "-O"},
  };
  const std::string folders[] = {kFixtures, kExamples, scratch.path() + "/containers"};
  for (const std::string& folder : folders) {
    for (const std::vector<std::string>& options : option_sets) {
      std::string shown;
      for (const std::string& option : options) shown += option + " ";
      SCOPED_TRACE(shown + folder);
      Outcome one = run_with(options, "1", folder, scratch);
      Outcome eight = run_with(options, "8", folder, scratch);
      EXPECT_FALSE(one.run.killed);
      EXPECT_EQ(eight.run.status, one.run.status);
      EXPECT_EQ(eight.run.out, one.run.out);
      EXPECT_EQ(eight.run.err, one.run.err);
      EXPECT_EQ(eight.listing, one.listing);
      // The run did catalogue something: an empty comparison proves nothing.
      EXPECT_NE(one.run.out + one.listing, "");
    }
  }
}

// Every way of writing the option gives the same run; a count that is no
// number from 1 to 64 is a mistake the usage text answers.
TEST(ParallelOutput, TheWorkerOptionIsWrittenThreeWaysAndCheckedForANumber) {
  TempDir folder;
  const std::string song = example("Sakura.mid");
  if (song.empty()) GTEST_SKIP() << "examples/Sakura.mid is absent";
  folder.write("SAKURA.MID", song);
  folder.write("AGAIN.MID", song);
  RunResult serial = run_program(KAVRO_BIN, {"-j", "1", folder.path() + "/"});
  ASSERT_EQ(serial.status, 0) << serial.err;
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"-j4"}, {"-j", "4"}, {"--jobs=4"}, {"-J", "3"}, {"/j", "2"}, {"-j", "64"}}) {
    std::vector<std::string> arguments = form;
    arguments.push_back(folder.path() + "/");
    RunResult run = run_program(KAVRO_BIN, arguments);
    EXPECT_EQ(run.status, 0) << form[0];
    EXPECT_EQ(run.out, serial.out) << form[0];
    EXPECT_EQ(run.err, serial.err) << form[0];
  }
  // A listing that cannot be written ends the run from the worker that
  // writes it: the same message and status as one worker's.
  for (const char* full : {"-O/dev/full", "--output=/dev/full"}) {
    RunResult one = run_program(KAVRO_BIN, {"-j1", full, folder.path() + "/"});
    RunResult eight = run_program(KAVRO_BIN, {"-j8", full, folder.path() + "/"});
    EXPECT_EQ(one.status, 1) << full;
    EXPECT_EQ(eight.status, one.status) << full;
    EXPECT_EQ(eight.err, one.err) << full;
    EXPECT_NE(one.err.find("/dev/full"), std::string::npos) << one.err;
  }
  // Without the option: as many workers as the cores, the same bytes.
  RunResult usual = run_program(KAVRO_BIN, {folder.path() + "/"});
  EXPECT_EQ(usual.out, serial.out);
  EXPECT_EQ(usual.err, serial.err);
  RunResult usage = run_program(KAVRO_BIN, {"-H"});
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"-j0", folder.path() + "/"}, {"-j", "x", folder.path() + "/"}, {"--jobs=", folder.path()},
        {"-j65", folder.path()}, {"-j", "99999999999", folder.path()}, {"-j"}, {"--jobs=-1", folder.path()}}) {
    RunResult run = run_program(KAVRO_BIN, wrong);
    EXPECT_EQ(run.status, 1) << wrong[0];
    EXPECT_EQ(run.err, usage.err) << wrong[0];
    EXPECT_EQ(run.out, "") << wrong[0];
  }
}

}  // namespace
}  // namespace kavro::test
