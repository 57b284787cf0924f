// `cmake --install` lays out a tree that works: both programs in bin/, the
// manual pages where man finds them, and the installed kavro behaves as the
// one in the build tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/shell_run.h"

namespace kavro::test {
namespace {

// Each test installs into a new directory of its own under /tmp and removes it afterwards; prefix_
// stays empty until that directory exists.
class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/kavro-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    prefix_ = pattern;
    std::string out;
    int status = shell_run(shell_quote(KAVRO_CMAKE) + " --install " + shell_quote(KAVRO_BUILD_DIR) +
                               " --prefix " + shell_quote(prefix_) + " 2>&1",
                           out);
    ASSERT_EQ(status, 0) << out;
  }
  // gtest calls this even after a fatal failure in SetUp, so prefix_ may still be empty; rm is run
  // only once there is a directory to remove.
  void TearDown() override {
    std::string ignored;
    if (!prefix_.empty()) shell_run("rm -rf " + shell_quote(prefix_), ignored);
  }
  std::string prefix_;
};

TEST_F(InstalledTree, HoldsTheProgramsAndTheirManualPages) {
  for (const char* file : {"/bin/kavro", "/bin/lzhdump", "/bin/imgdump"}) {
    EXPECT_EQ(access((prefix_ + file).c_str(), X_OK), 0) << file;
  }
  for (const char* file : {"/share/man/man1/kavro.1", "/share/man/man1/lzhdump.1", "/share/man/man1/imgdump.1"}) {
    EXPECT_EQ(access((prefix_ + file).c_str(), R_OK), 0) << file;
  }
  // The skip comes after the file checks, so those still run on a machine without man.
  if (!have_program("man")) GTEST_SKIP() << "man is not installed";
  for (const char* page : {"kavro", "lzhdump", "imgdump"}) {
    std::string out;
    // -M makes man search only the installed tree, so a page of the same name elsewhere on the
    // system cannot satisfy the test.
    int status = shell_run("MANWIDTH=80 man -M " + shell_quote(prefix_ + "/share/man") + " " + page + " 2>&1", out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("SYNOPSIS"), std::string::npos) << page;
  }
}

// Same arguments, same bytes on both streams, same exit status.
TEST_F(InstalledTree, RunsLikeTheBuiltProgram) {
  const std::string fixtures = KAVRO_FIXTURES_DIR;
  // The pattern is quoted, so the shell leaves *.* alone and both programs receive it unexpanded.
  for (const std::string& args : {std::string(""), std::string("-H"), "-F2 " + shell_quote(fixtures + "/music/*.*")}) {
    std::string built_out, built_err, installed_out, installed_err;
    int built = shell_run(shell_quote(KAVRO_BIN) + " " + args, built_out, built_err);
    int installed = shell_run(shell_quote(prefix_ + "/bin/kavro") + " " + args, installed_out, installed_err);
    EXPECT_EQ(installed, built) << args;
    EXPECT_EQ(installed_out, built_out) << args;
    EXPECT_EQ(installed_err, built_err) << args;
  }
  const std::string archive = shell_quote(std::string(KAVRO_SOURCE_DIR) + "/examples/Minyo.lzh");
  std::string built, installed;
  EXPECT_EQ(shell_run(shell_quote(LZHDUMP_BIN) + " " + archive, built), 0);
  EXPECT_EQ(shell_run(shell_quote(prefix_ + "/bin/lzhdump") + " " + archive, installed), 0);
  EXPECT_EQ(installed, built);
  // Two outputs that agree could both lack the listing; a member name known to be in the archive
  // rules that out.
  EXPECT_NE(installed.find("KOKIRIKO.MID"), std::string::npos);
}

}  // namespace
}  // namespace kavro::test
