#include "lha/lha_container.h"

#include <new>

#include "lha/directory.h"
#include "lha/member_stream.h"

namespace kavro::lha {

namespace {

// The decoded bytes of the member that the container selected last.
class MemberFile final : public platform::File {
 public:
  MemberFile(MemberStream& stream, const ArchiveMember& member, const platform::File& archive)
      : stream_(stream), size_(member.unpacked_size), archive_(archive) {}

  size_t read(uint8_t* buffer, size_t n) override {
    size_t got = member_read(stream_, buffer, n);
    if (got < n && member_tell(stream_) < size_) short_ = true;
    return got;
  }
  bool seek(uint64_t offset) override {
    // Origin 0 takes the offset as unsigned: the whole 32-bit range is meant.
    if (offset > size_) return false;
    if (member_seek(stream_, static_cast<int32_t>(static_cast<uint32_t>(offset)), 0) == 0) return true;
    short_ = true;  // within the size, yet the data does not reach that far
    return false;
  }
  uint64_t size() override { return size_; }
  bool failed(std::string& reason) const override {
    if (archive_.failed(reason)) return true;
    if (!short_) return false;
    reason = "the member's data ends before its " + std::to_string(size_) + " bytes";
    return true;
  }

 private:
  MemberStream& stream_;
  uint32_t size_;
  const platform::File& archive_;
  bool short_ = false;
};

class LhaContainer final : public container::Container {
 public:
  // Finds the first header; false with `reason` when the archive cannot be read.
  bool open(std::unique_ptr<platform::File> file, std::string& reason) {
    stream_.reset(new (std::nothrow) MemberStream);
    if (!stream_) {
      reason = "not enough memory";
      return false;
    }
    archive_file_ = file.get();
    return archive_open(std::move(file), "", directory_, &reason) == kArchiveOk;
  }

  bool next(container::Entry& entry) override {
    // A member that cannot be selected (a method not decoded, data out of
    // reach) is passed over without a word; one of a known method whose
    // name cannot be catalogued (none, or too long) is named with a note.
    selected_ = false;
    while (read_next_header()) {
      const ArchiveMember& member = *directory_.current_member;
      const bool noted = member.flaw != nullptr && find_method(member.method) != kUnknownMethod;
      if (!noted && archive_select_member(*stream_, directory_, directory_.member_number) != 0) continue;
      selected_ = !noted;
      entry = container::Entry{};
      entry.name = member.name;
      // A folder inside the archive follows the archive's name: "/SONGS/".
      if (member.folder[0] != '\0') entry.folder = std::string("/") + member.folder;
      entry.size = member.unpacked_size;
      if (noted) {
        entry.note = container::EntryNote::kUnreadable;
        entry.reason = member.flaw;
      }
      return true;
    }
    return false;
  }

  std::unique_ptr<platform::File> open(std::string& reason) override {
    const ArchiveMember* member = directory_.current_member;
    std::unique_ptr<platform::File> file;
    if (member != nullptr && !selected_) {
      reason = member->flaw != nullptr ? member->flaw : "no member selected";
      return nullptr;
    }
    if (member != nullptr && stream_->ready()) {
      // Read from the member's start, whatever came before.
      if (member_seek(*stream_, 0, 0) == 0) file.reset(new (std::nothrow) MemberFile(*stream_, *member, *archive_file_));
    }
    if (!file) reason = member == nullptr ? "no member selected" : "not enough memory";
    return file;
  }

  const std::string& error() const override { return error_; }

 private:
  // The members are read one header at a time, in archive order, into the
  // directory's one record. False at the end of the archive or at a header that
  // fails (error_ then says why; the members before it stay listed).
  bool read_next_header() {
    if (ended_) return false;
    const int result = read_next_member(directory_);
    if (result == kArchiveOk) return true;
    ended_ = true;
    // An archive that ends where a header would begin merely lacks its end mark.
    if (result != kHeaderEndOfArchive && (result == kArchiveNoStorage || directory_.header_offset < directory_.file_size))
      error_ = directory_failure(result, directory_.member_number + 1);
    return false;
  }

  ArchiveDirectory directory_;
  std::unique_ptr<MemberStream> stream_;
  const platform::File* archive_file_ = nullptr;  // owned by the directory's stream
  bool ended_ = false;
  bool selected_ = false;  // the stream holds the member that next() returned
  std::string error_;
};

}  // namespace

bool probe_lha_at_start(platform::File& file) { return archive_probe(file, FirstHeader::kAtStart) == kArchiveOk; }

bool probe_lha_stub(platform::File& file) { return archive_probe(file, FirstHeader::kScan) == kArchiveOk; }

// The scan's first candidate is a header at offset 0: the scan alone is both.
bool probe_lha(platform::File& file) { return probe_lha_stub(file); }

std::unique_ptr<container::Container> open_lha(std::unique_ptr<platform::File> file, std::string& reason) {
  std::unique_ptr<LhaContainer> archive(new (std::nothrow) LhaContainer);
  if (!archive) {
    reason = "not enough memory";
    return nullptr;
  }
  if (!archive->open(std::move(file), reason)) return nullptr;
  return archive;
}

}  // namespace kavro::lha
