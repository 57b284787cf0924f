// The input as an LHA archive file: the probes, the directory, every member
// selected and read to its end through member_getc, then sought back and
// forth as the last bytes of the input say; the members as the container
// yields them; and the whole archive handed to the archive cataloguer, as
// the walk would.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "lha/directory.h"
#include "lha/lha_container.h"
#include "lha/member_stream.h"
#include "run/run_state.h"
#include "support/fuzz_check.h"
#include "support/fuzz_platform.h"
#include "support/member_reader.h"

namespace {

constexpr char kDirectory[] = "/fuzz/";
constexpr char kName[] = "ARCHIVE.LZH";
// The last bytes of the input steer the seeks; behind the end-of-archive
// byte they are never part of a header.
constexpr size_t kControlBytes = 8;
constexpr int kEntryLimit = 4096;  // entries the container yields, at most

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavro;
  static fuzz::MemoryPlatform* platform = new fuzz::MemoryPlatform;
  static lha::MemberStream* stream = new lha::MemberStream;
  const std::string path = std::string(kDirectory) + kName;
  platform->add_file(path, data, size);

  lha::archive_probe(path);
  {
    std::string reason;
    std::unique_ptr<platform::File> file = platform::file_system().open_read(path, reason);
    FUZZ_CHECK(file != nullptr);
    const bool at_start = lha::probe_lha_at_start(*file);
    const bool stub = lha::probe_lha_stub(*file);
    FUZZ_CHECK(lha::probe_lha(*file) == (at_start || stub));
    FUZZ_CHECK(!at_start || stub);  // the stub scan's first candidate is offset 0
    std::unique_ptr<container::Container> archive = lha::open_lha(std::move(file), reason);
    container::Entry entry;
    for (int n = 0; archive && n < kEntryLimit && archive->next(entry); ++n) {
      if (entry.note == container::EntryNote::kNone) continue;
      // A noted member is named, and never opened as the member before it.
      FUZZ_CHECK(!entry.reason.empty());
      FUZZ_CHECK(archive->open(reason) == nullptr);
    }
  }

  const size_t control_count = size < kControlBytes ? size : kControlBytes;
  const uint8_t* controls = data + size - control_count;
  std::vector<uint8_t> bytes;
  bool fits_read_limit = true;
  {
    lha::ArchiveDirectory directory;
    if (lha::archive_open(path, directory) == lha::kArchiveOk) lha::archive_read_directory(directory);
    FUZZ_CHECK((directory.member_count == 0) == (lha::find_member(directory, 1) == nullptr));
    // Numbers outside 1..member_count must be refused, not followed.
    FUZZ_CHECK(lha::archive_select_member(*stream, directory, 0) != 0);
    FUZZ_CHECK(lha::archive_select_member(*stream, directory, int64_t{directory.member_count} + 1) != 0);
    for (int64_t n = 1; n <= directory.member_count; ++n) {
      const lha::ArchiveMember* m = lha::find_member(directory, n);
      FUZZ_CHECK(m != nullptr);
      if (m->unpacked_size > fuzz::kMemberReadLimit) fits_read_limit = false;
    }
    for (int64_t n = 1; n <= directory.member_count; ++n) {
      if (lha::archive_select_member(*stream, directory, n) != 0) continue;
      const lha::ArchiveMember& member = *directory.current_member;
      bool reached_end = fuzz::read_member_to_end(*stream, member, bytes);
      fuzz::seek_and_compare(*stream, member, bytes, reached_end,
                             fuzz::seek_steps(controls, control_count, bytes.size(), member.unpacked_size));
    }
    lha::archive_close(directory);
  }

  // A member may rightly claim gigabytes that a few packed bytes produce
  // (a code of no bits repeated); the cataloguer's title search would read
  // them all. Such archives are read above within the limit only.
  if (!fits_read_limit) return 0;
  run::current_dir_path = kDirectory;
  run::run_settings.set_listing_format(size % 3);
  catalogue::catalogue_archive("(no label)", kName);
  return 0;
}
