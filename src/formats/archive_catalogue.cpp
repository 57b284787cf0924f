#include "formats/archive_catalogue.h"

#include <memory>

#include "driver/messages.h"
#include "driver/text.h"
#include "formats/catalogue.h"
#include "lha/directory.h"
#include "platform/text_stream.h"
#include "scan/walk.h"

namespace kavro::formats {

namespace {

// One member is decoded at a time and every selection resets the stream, so
// one instance serves the whole run without being allocated per archive.
lha::MemberStream member_stream;

struct WorkRelease {
  void operator()(CatalogueWork* work) const noexcept { release_catalogue_work(work); }
};

}  // namespace

int catalogue_archive(const std::string& label, const std::string& name) {
  // The entry and its texts serve every member of the archive: a member's
  // magic reads start from what the member before it left in the field.
  // Released on every way out, a run that ends inside a test included.
  std::unique_ptr<CatalogueWork, WorkRelease> work(create_catalogue_work());
  if (work == nullptr) {
    driver::show_message(driver::kOutOfMemory, driver::kFatal);
    return 0;
  }

  // The walk found an archive here a moment ago, but the file may have
  // changed since: the members are those that can still be read, none when
  // it no longer opens or no header is found any more. A directory that
  // fails on the way keeps the members read before the failure.
  const std::string path = scan::current_dir_path + name;
  lha::ArchiveDirectory directory;
  std::string reason;
  int opened = lha::archive_open(path, directory, &reason);
  if (opened == lha::kArchiveOk) {
    lha::archive_read_directory(directory);
  } else if (opened == lha::kArchiveCannotOpen) {
    note_cannot_read(path, reason);
  }

  MemberByteSource source(member_stream);
  int written = 0;
  for (uint32_t n = 1; n <= directory.member_count; ++n) {
    // A member that cannot be selected (a method not decoded, data out of
    // reach) is passed over without a word.
    if (lha::archive_select_member(member_stream, directory, n) != 0) continue;
    source.restart();
    const lha::ArchiveMember& member = *directory.current_member;
    written += catalogue_source(*work, source, member.name, name, member.unpacked_size, true, label);
  }
  // The directory and the members are read from the one file: a read of
  // either that failed leaves the archive noted once.
  if (directory.file && directory.file->failed(reason)) note_cannot_read(path, reason);
  lha::archive_close(directory);
  return written;
}

}  // namespace kavro::formats
