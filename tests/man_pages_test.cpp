// The manual pages under man/: they render without a warning, and the
// kavro page documents every option and the listing forms.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/shell_run.h"

namespace kavro::test {
namespace {

const std::string kManDir = std::string(KAVRO_SOURCE_DIR) + "/man/";

// The page as man shows it, wide enough that no option is broken across
// lines, with the hyphens of the UTF-8 output turned back into '-'.
std::string render(const std::string& page) {
  std::string out;
  int status = shell_run("MANWIDTH=250 LC_ALL=C.UTF-8 man -l " + shell_quote(kManDir + page) + " 2>&1", out);
  EXPECT_EQ(status, 0) << out;
  for (const char* dash : {"\xE2\x80\x90", "\xE2\x88\x92"}) {
    for (size_t at; (at = out.find(dash)) != std::string::npos;) out.replace(at, 3, "-");
  }
  return out;
}

TEST(ManPages, RenderWithoutWarnings) {
  if (!have_program("groff")) GTEST_SKIP() << "groff is not installed";
  for (const char* page : {"kavro.1", "lzhdump.1"}) {
    std::string out;
    int status = shell_run("groff -k -t -man -Tutf8 -ww -z " + shell_quote(kManDir + page) + " 2>&1", out);
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(out, "") << page;
  }
}

TEST(ManPages, KavroDocumentsEveryOptionAndListingForm) {
  if (!have_program("man")) GTEST_SKIP() << "man is not installed";
  std::string text = render("kavro.1");
  for (const char* part : {"NAME", "SYNOPSIS", "OPTIONS", "LISTING FORMS", "EXIT STATUS", "HOST NOTES",
                           "--utf8", "-Ofile", "-Fn", "-C ", "-N ", "-E ", "-S ", "-H, -?", "-Tfrom=to",
                           "| SONG    .MID |     1234 |", "│ SONG    .MID│     1234│",
                           "SONG\\tMID\\t1234", "\"SONG\",\"MID\",1234,", "芸達者"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// The statuses the page names are the program's.
TEST(ManPages, KavroExitStatusesAreTheProgramsOwn) {
  if (!have_program("man")) GTEST_SKIP() << "man is not installed";
  std::string text = render("kavro.1");
  size_t section = text.find("EXIT STATUS");
  ASSERT_NE(section, std::string::npos);
  const std::string abort_line = "       " + std::to_string(platform::kAbortExitStatus) + "      The user answered Abort";
  EXPECT_NE(text.find(abort_line, section), std::string::npos) << text.substr(section, 900);
}

TEST(ManPages, LzhdumpDocumentsItsTwoForms) {
  if (!have_program("man")) GTEST_SKIP() << "man is not installed";
  std::string text = render("lzhdump.1");
  for (const char* part : {"SYNOPSIS", "lzhdump archive n [offset]", "EXIT STATUS", "packed size", "(from 1)"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// The example listing is what lzhdump writes for the example archive.
TEST(ManPages, LzhdumpExampleIsItsOutput) {
  if (!have_program("man")) GTEST_SKIP() << "man is not installed";
  std::string listing;
  ASSERT_EQ(shell_run(shell_quote(LZHDUMP_BIN) + " " + shell_quote(std::string(KAVRO_SOURCE_DIR) + "/examples/Minyo.lzh"),
                      listing),
            0);
  std::string text = render("lzhdump.1");
  size_t start = 0;
  for (size_t end; (end = listing.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = listing.substr(start, end - start);
    EXPECT_NE(text.find("       " + line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(start, listing.size());
}

}  // namespace
}  // namespace kavro::test
