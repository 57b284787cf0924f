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
  // Reads the directory; false with `reason` when the archive cannot be read.
  bool open(std::unique_ptr<platform::File> file, std::string& reason) {
    stream_.reset(new (std::nothrow) MemberStream);
    if (!stream_) {
      reason = "not enough memory";
      return false;
    }
    archive_file_ = file.get();
    if (archive_open(std::move(file), "", directory_, &reason) != kArchiveOk) return false;
    int result = archive_read_directory(directory_);
    // A directory that fails on the way keeps the members read before the failure.
    if (result == kArchiveNoStorage) {
      error_ = "not enough memory for the member list";
    } else if (result == kArchiveBad && directory_.header_offset < directory_.file_size) {
      error_ = "member header " + std::to_string(directory_.member_count + 1) + " is damaged, or the archive is cut short";
    }
    return true;
  }

  bool next(container::Entry& entry) override {
    // A member that cannot be selected (a method not decoded, data out of
    // reach) is passed over without a word.
    while (number_ < directory_.member_count) {
      ++number_;
      if (archive_select_member(*stream_, directory_, number_) != 0) continue;
      const ArchiveMember& member = *directory_.current_member;
      entry = container::Entry{};
      entry.name = member.name;
      entry.size = member.unpacked_size;
      return true;
    }
    return false;
  }

  std::unique_ptr<platform::File> open(std::string& reason) override {
    const ArchiveMember* member = directory_.current_member;
    std::unique_ptr<platform::File> file;
    if (member != nullptr && stream_->ready()) {
      // Read from the member's start, whatever came before.
      if (member_seek(*stream_, 0, 0) == 0) file.reset(new (std::nothrow) MemberFile(*stream_, *member, *archive_file_));
    }
    if (!file) reason = member == nullptr ? "no member selected" : "not enough memory";
    return file;
  }

  const std::string& error() const override { return error_; }

 private:
  ArchiveDirectory directory_;
  std::unique_ptr<MemberStream> stream_;
  const platform::File* archive_file_ = nullptr;  // owned by the directory's stream
  int64_t number_ = 0;
  std::string error_;
};

}  // namespace

bool probe_lha(platform::File& file) { return archive_probe(file) == kArchiveOk; }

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
