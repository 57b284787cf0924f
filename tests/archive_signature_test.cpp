// has_definite_signature() over files that Debian's archivers write at test
// time, with a stored LZH inside where a stub scan would find it, and over
// files that carry no such mark (an LZH, a self-extracting LZH, a cpio, a
// plain file).
#include "archive/archive_signature.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/lzh_builder.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace kavro::archive {
namespace {

struct Case {
  const char* tool;  // the program the command needs
  const char* file;
  const char* command;  // run in the folder that holds PACK.LZH and ZZ.RCP
  bool definite;
};

// PACK.LZH (a stored LZH) first, where a container that stores it keeps
// its header within the first 2048 bytes; ZZ.RCP after it.
const Case cases[] = {
    {"zip", "stored.zip", "zip -q -0 stored.zip PACK.LZH ZZ.RCP", true},
    {"zip", "deflate.zip", "zip -q deflate.zip PACK.LZH ZZ.RCP", true},
    // A ZIP behind a program: only its end record marks it.
    {"zip", "prefixed.zip", "head -c 3000 /dev/zero > prefixed.zip && zip -q -0 - PACK.LZH >> prefixed.zip", true},
    {"zip", "commented.zip",
     "zip -q -0 commented.zip PACK.LZH && echo 'a comment' | zip -q -z commented.zip"
     " && head -c 500 /dev/zero > commented2.zip && cat commented.zip >> commented2.zip"
     " && mv commented2.zip commented.zip",
     true},
    {"7zz", "songs.7z", "7zz a -bd -m0=Copy songs.7z PACK.LZH ZZ.RCP >/dev/null", true},
    {"tar", "songs.tar", "tar cf songs.tar PACK.LZH ZZ.RCP", true},
    {"gzip", "songs.tar.gz", "tar czf songs.tar.gz PACK.LZH ZZ.RCP", true},
    {"gzip", "pack.gz", "gzip -c PACK.LZH > pack.gz", true},
    {"bzip2", "pack.bz2", "bzip2 -c PACK.LZH > pack.bz2", true},
    {"xz", "pack.xz", "xz -c PACK.LZH > pack.xz", true},
    {"zstd", "pack.zst", "zstd -q -c PACK.LZH > pack.zst", true},
    {"gcab", "songs.cab", "gcab -c songs.cab PACK.LZH ZZ.RCP", true},
    {"genisoimage", "songs.iso", "genisoimage -quiet -o songs.iso PACK.LZH ZZ.RCP", true},
    {"bsdtar", "songs.cpio", "bsdtar --format newc -cf songs.cpio PACK.LZH ZZ.RCP", false},
    {"cp", "PACK.LZH", "true", false},
    {"cp", "sfx.exe", "printf 'MZ' > sfx.exe && head -c 1500 /dev/zero >> sfx.exe && cat PACK.LZH >> sfx.exe", false},
    {"cp", "ZZ.RCP", "true", false},
    {"cp", "tiny.bin", "printf 'PK' > tiny.bin", false},
    {"cp", "empty.bin", ": > empty.bin", false},
};

TEST(ArchiveSignature, DefiniteMarksOfTheArchiversAndNoneElsewhere) {
  test::TempDir dir;
  std::vector<uint8_t> lzh = test::make_archive({test::named_header(1, "SONG.MID", test::bytes_of("MThd song"))});
  dir.write("PACK.LZH", std::string(lzh.begin(), lzh.end()));
  dir.write("ZZ.RCP", "RCM-PC98V2.0(C)COME ON MUSIC\r\n" + std::string(300, ' '));
  for (const Case& c : cases) {
    if (!test::have_program(c.tool)) {
      std::cout << "skipped " << c.file << ": " << c.tool << " is not installed\n";
      continue;
    }
    std::string out, err;
    ASSERT_EQ(test::shell_run("cd " + test::shell_quote(dir.path()) + " && " + c.command, out, err), 0)
        << c.command << ": " << err;
    std::string reason;
    std::unique_ptr<platform::File> file = platform::host_file_system().open_read(dir.path() + "/" + c.file, reason);
    ASSERT_TRUE(file) << c.file << ": " << reason;
    EXPECT_EQ(has_definite_signature(*file), c.definite) << c.file;
  }
}

// A ZIP end record counts only where its comment reaches the end exactly:
// one with a byte after it (the end mark of an LZH that stores the ZIP as
// its last member) is none.
TEST(ArchiveSignature, EndRecordMustEndTheFile) {
  if (!test::have_program("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir dir;
  dir.write("A.MID", "MThd");
  std::string out, err;
  // behind.bin: the ZIP with its first two bytes changed; trailing.bin:
  // that and one byte more.
  const std::string command = "cd " + test::shell_quote(dir.path()) +
                              " && zip -q -0 a.zip A.MID && printf 'xx' > behind.bin"
                              " && tail -c +3 a.zip >> behind.bin && cp behind.bin trailing.bin"
                              " && printf '\\0' >> trailing.bin";
  ASSERT_EQ(test::shell_run(command, out, err), 0) << err;
  for (const auto& [name, definite] : {std::pair{"behind.bin", true}, std::pair{"trailing.bin", false}}) {
    std::string reason;
    std::unique_ptr<platform::File> file = platform::host_file_system().open_read(dir.path() + "/" + name, reason);
    ASSERT_TRUE(file) << reason;
    EXPECT_EQ(has_definite_signature(*file), definite) << name;
  }
}

}  // namespace
}  // namespace kavro::archive
