// The manual pages under man/: they render without a warning, and the
// kavro page documents every option and the listing forms.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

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
  for (const char* page : {"kavro.1", "lzhdump.1", "imgdump.1"}) {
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
                           "ENCODING", "--utf8", "--sjis", "--help", "--version", "--json", "--output=file", "-q, --quiet",
                           "-jn, -j n, --jobs=n",
                           "-Ofile", "-Fn", "-C ", "-N ", "-E ", "-S ", "-H, -?", "-Tfrom=to",
                           "| SONG    .MID |     1234 |", "│ SONG    .MID│     1234│",
                           "SONG\\tMID\\t1234", "\"SONG\",\"MID\",1234,", "芸達者"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// A Standard MIDI File of format 1, 1234 bytes, whose first text event is ABC.
std::string example_midi() {
  std::string track("\x00\xFF\x03\x03" "ABC", 7);
  std::string header("MThd\x00\x00\x00\x06\x00\x01\x00\x01\x01\xE0", 14);
  const size_t track_length = 1234 - header.size() - 8;
  track.resize(track_length - 4, '\0');
  track += std::string("\x00\xFF\x2F\x00", 4);
  std::string length = {'\0', '\0', static_cast<char>(track_length >> 8), static_cast<char>(track_length & 0xFF)};
  return header + "MTrk" + length + track;
}

// The page's listing examples are what kavro writes for the file it describes.
TEST(ManPages, KavroListingExamplesAreItsOutput) {
  if (!have_program("man")) GTEST_SKIP() << "man is not installed";
  TempDir temp;
  temp.write("music/song.mid", example_midi());
  std::string text = render("kavro.1");
  for (const char* args : {"", "--utf8 -C", "-F2", "-F3"}) {
    std::string out, err;
    ASSERT_EQ(shell_run("cd " + shell_quote(temp.path()) + " && " + shell_quote(KAVRO_BIN) + " " + args +
                            " 'music/*.*'", out, err),
              0);
    int lines = 0;
    for (size_t start = 0, end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = out.substr(start, end - start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line.empty()) continue;
      for (size_t tab; (tab = line.find('\t')) != std::string::npos;) line.replace(tab, 1, "\\t");
      EXPECT_NE(text.find("       " + line + "\n"), std::string::npos) << args << ": " << line;
      ++lines;
    }
    EXPECT_GT(lines, 0) << args;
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
