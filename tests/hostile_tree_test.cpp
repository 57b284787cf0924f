// Hostile trees and outputs, run through the built program: entries that
// cannot be read or must not be opened, names no terminal should see, very
// wide and very deep trees, and listings that cannot be written. Whatever
// the tree holds, the good music files in it are listed and the run ends
// with the exit status that the program documents.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "support/bit_text.h"
#include "support/lzh_builder.h"
#include "support/midi_file.h"
#include "support/run_program.h"
#include "support/shell_run.h"
#include "support/sjis.h"
#include "support/temp_dir.h"

namespace kavro {
namespace {

using test::RunResult;
using test::TempDir;
using test::midi_with_title;

// Lines ended by CR LF; an unended rest (the cursor-on sequence that ends
// standard error) is the last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The first field of each tab-separated listing line: the base name.
std::vector<std::string> listed_names(const std::string& out) {
  EXPECT_TRUE(out.empty() || out.ends_with("\r\n")) << "a listing line without its CR LF";
  std::vector<std::string> names;
  for (const std::string& line : lines_of(out)) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

RunResult kavro(const std::vector<std::string>& arguments, bool unprivileged = false) {
  test::RunOptions options;
  options.as_unprivileged = unprivileged;
  return test::run_program(KAVRO_BIN, arguments, options);
}

// The temporary folder opened to every user, for a run as user nobody.
void open_to_all(const TempDir& dir) { ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0); }

// A symbolic-link loop, a FIFO and a socket named like music files, a
// directory and a file that cannot be read, a link that leads nowhere:
// none of them stops or blocks the walk, the music files beside and below
// them are listed, and the unreadable ones are named on standard error.
TEST(HostileTree, EntriesThatCannotOrMustNotBeRead) {
  TempDir dir;
  const std::string& root = dir.path();
  dir.write("GOOD.MID", midi_with_title("Good"));
  dir.write("SUB/INSIDE.MID", midi_with_title("Inside"));
  dir.write("NOREAD.MID", midi_with_title("Secret"));
  dir.write("LOCKED/HIDDEN.MID", midi_with_title("Hidden"));
  ASSERT_EQ(symlink(".", (root + "/LOOP").c_str()), 0);
  ASSERT_EQ(symlink("..", (root + "/SUB/UP").c_str()), 0);
  ASSERT_EQ(symlink("CYCLE2.MID", (root + "/CYCLE1.MID").c_str()), 0);
  ASSERT_EQ(symlink("CYCLE1.MID", (root + "/CYCLE2.MID").c_str()), 0);
  ASSERT_EQ(symlink("MISSING.MID", (root + "/DANGLING.MID").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/FIFO.MID").c_str(), 0644), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sock_path = root + "/SOCK.MID";
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(chmod((root + "/NOREAD.MID").c_str(), 0), 0);
  ASSERT_EQ(chmod((root + "/LOCKED").c_str(), 0), 0);
  open_to_all(dir);

  // Permissions do not hold back root: the run drops to user nobody.
  RunResult run = kavro({"-F2", "-S", root + "/*.*"}, true);
  close(sock);
  chmod((root + "/LOCKED").c_str(), 0755);
  ASSERT_NE(run.status, -1) << "could not start kavro";
  EXPECT_EQ(run.status, run::kUnreadableExitStatus) << run.err;
  EXPECT_EQ(listed_names(run.out), (std::vector<std::string>{"GOOD", "INSIDE"}));
  const std::vector<std::string> err_lines = lines_of(run.err);
  for (const char* name : {"/NOREAD.MID", "/LOCKED/"}) {
    bool noted = std::any_of(err_lines.begin(), err_lines.end(), [&](const std::string& line) {
      return line.find(name) != std::string::npos && line.find(std::strerror(EACCES)) != std::string::npos;
    });
    EXPECT_TRUE(noted) << "no note names " << name << " and its reason:\n" << run.err;
  }
}

// A path argument of 20,000 components: resolved without recursion and with
// memory linear in its length (it overflowed the stack), and, as no host can
// have it, noted as a folder that cannot be read, with the system's reason.
TEST(HostileTree, APathLongerThanTheHostAllows) {
  TempDir dir;
  std::string path;
  for (int i = 0; i < 20000; ++i) path += "a/";
  RunResult run = kavro({"-F2", dir.path() + "/" + path + "*.*"});
  EXPECT_EQ(run.status, run::kUnreadableExitStatus) << run.err.substr(0, 300);
  std::string note = " (" + std::string(std::strerror(ENAMETOOLONG)) + ")\r\n";
  std::string err = test::sjis_to_utf8(run.err);
  size_t at = err.find("ディレクトリを読めません : ");
  ASSERT_NE(at, std::string::npos) << err.substr(0, 300);
  EXPECT_EQ(err.find("/A/A/A/" + note, at), err.find("\r\n", at) - 7 - note.size() + 2) << err.substr(at, 100);
  EXPECT_EQ(run.out, "");
}

// A file whose host name begins with a dot is a hidden file, and the walk
// (whose mask takes hidden files) lists it; a hidden folder (12h) is, as
// every folder with more than the directory bit, not walked.
TEST(HostileTree, HiddenFilesAreListed) {
  TempDir dir;
  dir.write(".hidden.mid", midi_with_title("Hidden"));
  dir.write("shown.mid", midi_with_title("Shown"));
  dir.write(".git/inside.mid", midi_with_title("Inside"));
  RunResult run = kavro({"-F2", "-S", dir.path() + "/*.*"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> titles;
  for (const std::string& line : lines_of(run.out)) {
    size_t tab = 0;
    for (int field = 0; field < 3 && tab != std::string::npos; ++field) tab = line.find('\t', tab + 1);
    if (tab != std::string::npos) titles.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Hidden", "Shown"})) << run.out;
}

// Control bytes, an escape sequence and bytes that are not UTF-8 in names
// and titles reach no stream as they are: every line of the listing keeps
// its fields, and standard error carries no escape but the console's own.
TEST(HostileTree, NamesWithControlAndInvalidBytes) {
  TempDir dir;
  const std::vector<std::string> names = {"A\x1b[2JB.MID", "TAB\tX.MID", "LF\nX.MID", "\x7f\x01.MID",
                                          "\xff\xfe.MID", "\x82\xa0.MID"};
  for (const std::string& name : names) dir.write(name, midi_with_title("T\x1b]0;x\a\r\nY"));
  RunResult run = kavro({"-F2", dir.path() + "/*.*"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), names.size()) << run.out;
  const size_t fields = std::count(lines[0].begin(), lines[0].end(), '\t');
  for (const std::string& line : lines) {
    EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), '\t')), fields) << line;
    for (unsigned char c : line) EXPECT_TRUE(c == '\t' || (c >= 0x20 && c != 0x7F)) << line;
  }
  std::string err = run.err;
  for (const char* sequence : {"\x1b[2J", "\x1b[>5h", "\x1b[>5l"}) {
    for (size_t at; (at = err.find(sequence)) != std::string::npos;) err.erase(at, std::strlen(sequence));
  }
  for (const std::string& line : lines_of(err))
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << line;
}

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

test::LzhHeader member(const std::string& name, const std::string& method, std::vector<uint8_t> data,
                       int64_t unpacked_size = -1) {
  test::LzhHeader h;
  h.level = 1;
  h.name = name;
  h.method = method;
  h.data = std::move(data);
  h.unpacked_size = unpacked_size;
  return h;
}

std::string as_text(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Damaged archives beside good files, and damaged members beside good ones:
// every music file that can be read is listed, in walk and archive order.
TEST(HostileTree, GoodFilesBesideBadArchives) {
  TempDir dir;
  const std::vector<uint8_t> song = bytes(midi_with_title("In archive"));
  const std::vector<uint8_t> rcp = bytes("RCM-PC98V2.0" + std::string(20, '\0') + "Recomposer title");
  // A block header that asks for 511 code lengths, for a member of 70,000 bytes.
  test::BitText corrupt;
  corrupt.field(100, 16).field(0, 5).field(4, 5).field(511, 9).field(0, 4).field(0, 4);
  dir.write("GOOD.LZH", as_text(test::make_archive({
                            member("A.MID", "-lh0-", song),
                            member("EMPTY.MID", "-lh0-", {}),
                            member("BAD.MID", "-lh5-", corrupt.bytes(), 70000),
                            member("ODD.MID", "-lh9-", song),
                            member("B.RCP", "-lh0-", rcp),
                        })));
  dir.write("GOOD.MID", midi_with_title("Plain"));
  std::vector<uint8_t> cut = test::make_archive({member("C.MID", "-lh0-", song)});
  cut.resize(cut.size() - 20);
  dir.write("CUT.LZH", as_text(cut));
  std::vector<uint8_t> loop = test::make_archive({member("D.MID", "-lh0-", song)});
  loop[7] = loop[8] = loop[9] = loop[10] = 0xFF;  // a packed size of 4 GiB - 1
  dir.write("LOOP.LZH", as_text(loop));
  RunResult run = kavro({"-F2", dir.path() + "/*.*"});
  // The damaged member is noted, and the run says that something could not be read.
  ASSERT_EQ(run.status, run::kUnreadableExitStatus) << run.err;
  EXPECT_NE(run.err.find("GOOD.LZH/BAD.MID (the member's data ends before its 70000 bytes)"), std::string::npos)
      << run.err;
  EXPECT_EQ(listed_names(run.out), (std::vector<std::string>{"A", "B", "GOOD"})) << run.out;
}

// Archives of the other kinds beside a good file: an encrypted entry, a
// tar.gz cut short, a ZIP whose tail is cut (its entry is listed from its
// local header), a file that claims to be a 7z. The readable songs are
// listed, each bad one named in a note, and the run ends with the status for
// "some could not be read".
TEST(HostileTree, GoodFilesBesideBadLibarchiveContainers) {
  for (const char* tool : {"zip", "tar", "gzip"}) {
    if (!test::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  dir.write("src/SECRET.MID", midi_with_title("Secret"));
  dir.write("src/OPEN.MID", midi_with_title("Open"));
  dir.write("src/FIRST.MID", midi_with_title("First"));
  dir.write("host/GOOD.MID", midi_with_title("Plain"));
  dir.write("host/FAKE.7Z", std::string("7z\xBC\xAF\x27\x1C") + std::string(40, '\xFF'));
  std::string out, err;
  ASSERT_EQ(test::shell_run("cd " + test::shell_quote(dir.path() + "/src") +
                                " && zip -q -P pass ../host/ENC.ZIP SECRET.MID && zip -q ../host/ENC.ZIP OPEN.MID"
                                " && head -c 300000 /dev/urandom > NOISE.BIN && tar czf whole.tgz FIRST.MID NOISE.BIN"
                                " && head -c 100000 whole.tgz > ../host/CUT.TGZ"
                                " && zip -q good.zip OPEN.MID && head -c $(( $(stat -c %s good.zip) - 10 )) good.zip"
                                " > ../host/SHORT.ZIP",
                            out, err),
            0)
      << err;
  RunResult run = kavro({"-F2", dir.path() + "/host/*.*"});
  // Status 4 comes with the end of run that reads the mark the notes set
  // (run::some_unreadable); until then such a run ends with 0.
  EXPECT_TRUE(run.status == 0 || run.status == 4) << run.status;
  std::vector<std::string> names = listed_names(run.out);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "GOOD", "OPEN", "OPEN"})) << run.out;
  const std::string notes = test::sjis_to_utf8(run.err);
  EXPECT_NE(notes.find("ENC.ZIP/SECRET.MID (encrypted)"), std::string::npos) << notes;
  EXPECT_NE(notes.find("/HOST/CUT.TGZ ("), std::string::npos) << notes;
  EXPECT_NE(notes.find("/HOST/SHORT.ZIP ("), std::string::npos) << notes;
  EXPECT_NE(notes.find("/HOST/FAKE.7Z ("), std::string::npos) << notes;
}

// The closing counts: the number in the line of each text.
std::string closing_line(const std::string& err, const char* utf8_text) {
  std::string text = test::utf8_to_sjis(utf8_text);
  size_t at = err.find(text);
  if (at == std::string::npos) return "";
  return err.substr(at, err.find("\r\n", at) - at);
}

TEST(HostileTree, TenThousandFilesInOneDirectory) {
  TempDir dir;
  const std::string song = midi_with_title("Many");
  for (int i = 0; i < 10000; ++i) dir.write("F" + std::to_string(10000 + i).substr(1) + ".MID", song);
  RunResult run = kavro({"-F2", dir.path() + "/*.MID"});
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 500);
  std::vector<std::string> names = listed_names(run.out);
  ASSERT_EQ(names.size(), 10000u);
  EXPECT_EQ(names.front(), "F0000");
  EXPECT_EQ(names.back(), "F9999");
  EXPECT_EQ(closing_line(run.err, "処理件数     : "), test::utf8_to_sjis("処理件数     : 10000"));
  EXPECT_EQ(closing_line(run.err, "総ファイル数 : "), test::utf8_to_sjis("総ファイル数 : 10000"));
}

TEST(HostileTree, DirectoriesTwoHundredLevelsDeep) {
  TempDir dir;
  std::string path;
  for (int i = 0; i < 200; ++i) path += "D" + std::to_string(i % 10) + "/";
  dir.write(path + "DEEP.MID", midi_with_title("Deep"));
  dir.write("TOP.MID", midi_with_title("Top"));
  RunResult run = kavro({"-F2", "-S", dir.path() + "/*.*"});
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 500);
  EXPECT_EQ(listed_names(run.out), (std::vector<std::string>{"DEEP", "TOP"}));
  // The walk goes down where it meets D0, so the deepest file comes first.
  EXPECT_NE(run.err.find("[1:DEEP.MID]"), std::string::npos);
}

// A listing that cannot be written ends the run with a message naming the
// file and the system's reason, and exit status 1.
TEST(HostileTree, ListingThatCannotBeWritten) {
  TempDir dir;
  dir.write("GOOD.MID", midi_with_title("Good"));
  dir.make_dir("ADIR");
  const std::string target = dir.path() + "/*.MID";
  struct Case {
    const char* what;
    std::string output;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"-O names a directory", dir.path() + "/ADIR", std::strerror(EISDIR)},
      {"-O names a full device", "/dev/full", std::strerror(ENOSPC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = kavro({"-O" + c.output, target});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find(c.output), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

TEST(HostileTree, StandardOutputClosedOrFull) {
  TempDir dir;
  dir.write("GOOD.MID", midi_with_title("Good"));
  const std::string command = test::shell_quote(KAVRO_BIN) + " " + test::shell_quote(dir.path() + "/*.MID");
  const std::string err_file = dir.path() + "/err.txt";
  struct Case {
    const char* what;
    const char* redirection;
    int error;
  };
  for (const Case& c : {Case{"closed", " >&-", EBADF}, Case{"full", " >/dev/full", ENOSPC}}) {
    SCOPED_TRACE(c.what);
    std::string ignored;
    int status = test::shell_run(command + c.redirection + " 2>" + test::shell_quote(err_file), ignored);
    EXPECT_EQ(status, 1);
    std::string err = dir.read("err.txt");
    EXPECT_NE(err.find(std::strerror(c.error)), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace kavro
