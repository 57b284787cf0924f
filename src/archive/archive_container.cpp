#include "archive/archive_container.h"

#include <cstring>
#include <new>
#include <string>

#include "archive/archive_reader.h"
#include "archive/entry_name.h"
#include "archive/libarchive.h"

namespace kavro::archive {

namespace {

class ArchiveContainer;

// The entry last returned by next(), read forward through the library into
// the container's window; valid until the next call of next().
class EntryFile final : public platform::File {
 public:
  EntryFile(ArchiveContainer& container, uint64_t generation) : container_(container), generation_(generation) {}
  size_t read(uint8_t* buffer, size_t n) override;
  bool seek(uint64_t offset) override;
  uint64_t size() override;
  bool failed(std::string& reason) const override;

 private:
  ArchiveContainer& container_;
  uint64_t generation_;
  uint64_t position_ = 0;
};

class ArchiveContainer final : public container::Container {
 public:
  ArchiveContainer(std::unique_ptr<platform::File> file, std::unique_ptr<Source> source, Family family)
      : file_(std::move(file)), source_(std::move(source)), family_(family) {
    source_->file = file_.get();
  }

  bool start(std::string& reason) {
    LocaleScope locale;
    reader_ = open_reader(*source_, family_, reason);
    return reader_ != nullptr;
  }

  bool next(container::Entry& entry) override;
  std::unique_ptr<platform::File> open(std::string& reason) override;
  const std::string& error() const override { return error_; }

  // For the entry file: bytes of the current entry at `offset`, reading on
  // or restarting as needed; 0 at its end or after a failure.
  size_t read_at(uint64_t generation, uint64_t offset, uint8_t* out, size_t n);
  uint64_t generation() const { return generation_; }
  uint64_t entry_size() const { return entry_size_; }
  const std::string& entry_failure() const { return entry_failure_; }

 private:
  bool read_header(struct archive_entry*& header);
  void fill_entry(struct archive_entry* header, container::Entry& entry);
  bool count_entry(uint64_t& size);
  bool restart();
  bool advance();
  void reset_window() {
    window_start_ = 0;
    window_length_ = 0;
    at_end_ = false;
  }

  std::unique_ptr<platform::File> file_;
  std::unique_ptr<Source> source_;
  Family family_;
  Reader reader_;
  std::string error_;
  // Headers the reader has passed, the current one included: a restart
  // skips to the same count.
  uint64_t headers_ = 0;
  uint64_t generation_ = 0;  // of the current entry, so a stale file reads nothing
  bool entry_readable_ = false;
  uint64_t entry_size_ = 0;
  std::string entry_failure_;
  // The window: bytes [window_start_, window_start_ + window_length_) of the
  // current entry; the reader stands at its end.
  uint8_t window_[kEntryWindow];
  uint64_t window_start_ = 0;
  size_t window_length_ = 0;
  bool at_end_ = false;
};

size_t EntryFile::read(uint8_t* buffer, size_t n) {
  const size_t got = container_.read_at(generation_, position_, buffer, n);
  position_ += got;
  return got;
}

// Positions are only remembered: the read that follows reads on or restarts.
bool EntryFile::seek(uint64_t offset) {
  if (generation_ != container_.generation() || offset > container_.entry_size()) return false;
  position_ = offset;
  return true;
}

uint64_t EntryFile::size() { return container_.entry_size(); }

bool EntryFile::failed(std::string& reason) const {
  if (generation_ != container_.generation()) {
    reason = "the archive has moved on to another entry";
    return true;
  }
  if (container_.entry_failure().empty()) return false;
  reason = container_.entry_failure();
  return true;
}

bool ArchiveContainer::read_header(struct archive_entry*& header) {
  const int result = la().archive_read_next_header(reader_.get(), &header);
  if (result == ARCHIVE_EOF) return false;
  if (result < ARCHIVE_WARN) {
    error_ = reader_error(reader_.get(), "the archive cannot be read further");
    reader_.reset();
    return false;
  }
  ++headers_;
  return true;
}

void ArchiveContainer::fill_entry(struct archive_entry* header, container::Entry& entry) {
  entry = container::Entry{};
  if (la().archive_format(reader_.get()) != ARCHIVE_FORMAT_RAW) {
    const char* path = la().archive_entry_pathname(header);
    if (path == nullptr) path = la().archive_entry_pathname_utf8(header);
    const bool raw = family_ == Family::kZip || family_ == Family::kRar;
    split_path(shown_path(path ? path : "", raw), entry.folder, entry.name);
    // An empty name stands for the one file of a compressed file: a path of
    // nothing but separators (or one the library could not give) is no name.
    if (entry.name.empty()) {
      entry.name = "(no name)";
      entry.note = container::EntryNote::kPassedOver;
      entry.reason = "an entry without a name";
      return;
    }
  }
  entry_size_ = la().archive_entry_size_is_set(header) ? static_cast<uint64_t>(la().archive_entry_size(header)) : 0;
  entry.size = entry_size_;
  entry_readable_ = false;
  if (la().archive_entry_is_encrypted(header)) {
    entry.note = container::EntryNote::kUnreadable;
    entry.reason = "encrypted";
    return;
  }
  if (!la().archive_entry_size_is_set(header)) {
    uint64_t size = 0;
    if (!count_entry(size)) {
      entry.note = entry_failure_.empty() ? container::EntryNote::kPassedOver : container::EntryNote::kUnreadable;
      entry.reason = entry_failure_.empty() ? "expands beyond 1 GiB" : entry_failure_;
      return;
    }
    entry_size_ = size;
    entry.size = size;
  }
  entry_readable_ = true;
}

// Reads the current entry through to learn its size, then restarts it.
bool ArchiveContainer::count_entry(uint64_t& size) {
  size = 0;
  for (;;) {
    const la_ssize_t got = la().archive_read_data(reader_.get(), window_, sizeof window_);
    if (got == 0) break;
    if (got < 0) {
      entry_failure_ = reader_error(reader_.get(), "the entry cannot be read");
      return false;
    }
    size += static_cast<uint64_t>(got);
    if (size > kCountLimit) return false;
  }
  return restart();
}

bool ArchiveContainer::next(container::Entry& entry) {
  LocaleScope locale;
  ++generation_;
  reset_window();
  entry_failure_.clear();
  entry_readable_ = false;
  const uint64_t limit = file_->size() + 1;  // every header takes at least a byte
  for (uint64_t guard = 0; reader_ && guard < limit; ++guard) {
    struct archive_entry* header = nullptr;
    if (!read_header(header)) return false;
    if (la().archive_entry_filetype(header) != AE_IFREG || la().archive_entry_hardlink(header) != nullptr) continue;
    fill_entry(header, entry);
    return true;
  }
  return false;
}

std::unique_ptr<platform::File> ArchiveContainer::open(std::string& reason) {
  if (!entry_readable_ || !reader_) {
    reason = entry_failure_.empty() ? "the entry cannot be read" : entry_failure_;
    return nullptr;
  }
  std::unique_ptr<platform::File> file(new (std::nothrow) EntryFile(*this, generation_));
  if (!file) reason = "not enough memory";
  return file;
}

// A new reader from the container's first byte, moved on to the same entry.
bool ArchiveContainer::restart() {
  const uint64_t wanted = headers_;
  std::string reason;
  reader_ = open_reader(*source_, family_, reason);
  headers_ = 0;
  reset_window();
  if (!reader_) {
    entry_failure_ = reason;
    error_ = reason;
    return false;
  }
  struct archive_entry* header = nullptr;
  while (headers_ < wanted) {
    if (!read_header(header)) {
      entry_failure_ = error_.empty() ? "the archive ended before the entry" : error_;
      if (error_.empty()) error_ = entry_failure_;
      reader_.reset();
      return false;
    }
  }
  return true;
}

// Reads the next bytes of the entry into the window, keeping its later half
// when it is full; false at the end of the entry or on a failure.
bool ArchiveContainer::advance() {
  if (at_end_ || !reader_) return false;
  if (window_length_ == sizeof window_) {
    constexpr size_t kKept = sizeof window_ / 2;
    std::memmove(window_, window_ + sizeof window_ - kKept, kKept);
    window_start_ += sizeof window_ - kKept;
    window_length_ = kKept;
  }
  // Only a step at a time: most readers want the first bytes of an entry.
  size_t step = sizeof window_ - window_length_;
  if (step > kFillStep) step = kFillStep;
  const la_ssize_t got = la().archive_read_data(reader_.get(), window_ + window_length_, step);
  if (got <= 0) {
    at_end_ = true;
    if (got < 0) entry_failure_ = reader_error(reader_.get(), "the entry cannot be read");
    return false;
  }
  window_length_ += static_cast<size_t>(got);
  return true;
}

size_t ArchiveContainer::read_at(uint64_t generation, uint64_t offset, uint8_t* out, size_t n) {
  if (generation != generation_ || !entry_readable_ || !entry_failure_.empty() || offset >= entry_size_) return 0;
  // A decoder that gives more than the header said is not believed.
  if (n > entry_size_ - offset) n = static_cast<size_t>(entry_size_ - offset);
  LocaleScope locale;
  if (offset < window_start_ && !restart()) return 0;
  // A far seek forward passes whole windows without keeping them.
  while (offset >= window_start_ + sizeof window_ + window_length_ && !at_end_) {
    window_start_ += window_length_;
    window_length_ = 0;
    if (!advance()) break;
  }
  size_t delivered = 0;
  while (delivered < n) {
    const uint64_t at = offset + delivered;
    const uint64_t window_end = window_start_ + window_length_;
    if (at >= window_start_ && at < window_end) {
      const size_t from = static_cast<size_t>(at - window_start_);
      size_t take = window_length_ - from;
      if (take > n - delivered) take = n - delivered;
      std::memcpy(out + delivered, window_ + from, take);
      delivered += take;
      continue;
    }
    if (!advance()) break;
  }
  return delivered;
}

// The probes: each family's mark in the first bytes.
struct Mark {
  uint32_t offset;
  const char* bytes;
  size_t length;
};

bool has_mark(platform::File& file, const Mark& mark) {
  uint8_t buffer[8];
  // A mark beyond the end is not there: nothing is read (a file of the host
  // whose reads fail, such as one of /proc, tells a size of 0).
  if (mark.length > sizeof buffer || file.size() < mark.offset + mark.length || !file.seek(mark.offset)) return false;
  // A read may deliver fewer bytes than asked (the host serves the head of
  // a file from what it read first).
  size_t got = 0;
  while (got < mark.length) {
    const size_t n = file.read(buffer + got, mark.length - got);
    if (n == 0) return false;
    got += n;
  }
  return std::memcmp(buffer, mark.bytes, mark.length) == 0;
}

template <size_t N>
bool has_any_mark(platform::File& file, const Mark (&marks)[N]) {
  // A file whose reads have failed is read no more for a probe, so that one
  // bad place asks the user once, not once for each kind.
  std::string reason;
  if (file.failed(reason)) return false;
  for (const Mark& mark : marks) {
    if (has_mark(file, mark)) return true;
  }
  return false;
}

const Mark zip_marks[] = {{0, "PK\x03\x04", 4}, {0, "PK\x05\x06", 4}, {0, "PK\x07\x08PK\x03\x04", 8}};
const Mark sevenzip_marks[] = {{0, "7z\xBC\xAF\x27\x1C", 6}};
const Mark cab_marks[] = {{0, "MSCF\0\0\0\0", 8}};
const Mark rar_marks[] = {{0, "Rar!\x1A\x07\x00", 7}, {0, "Rar!\x1A\x07\x01\x00", 8}};
const Mark tar_marks[] = {{257, "ustar", 5}};
const Mark iso_marks[] = {{0x8001, "CD001", 5}};
const Mark cpio_marks[] = {{0, "070701", 6}, {0, "070702", 6}, {0, "070707", 6}, {0, "\xC7\x71", 2}, {0, "\x71\xC7", 2}};
// gzip (deflate), bzip2, xz, zstd, compress.
const Mark compressed_marks[] = {{0, "\x1F\x8B\x08", 3},
                                 {0, "BZh", 3},
                                 {0, "\xFD" "7zXZ\0", 6},
                                 {0, "\x28\xB5\x2F\xFD", 4},
                                 {0, "\x1F\x9D", 2}};

bool probe_zip(platform::File& file) { return has_any_mark(file, zip_marks); }
bool probe_7zip(platform::File& file) { return has_any_mark(file, sevenzip_marks); }
bool probe_cab(platform::File& file) { return has_any_mark(file, cab_marks); }
bool probe_rar(platform::File& file) { return has_any_mark(file, rar_marks); }
bool probe_tar(platform::File& file) { return has_any_mark(file, tar_marks); }
bool probe_iso(platform::File& file) { return has_any_mark(file, iso_marks); }
bool probe_cpio(platform::File& file) { return has_any_mark(file, cpio_marks); }
bool probe_compressed(platform::File& file) { return has_any_mark(file, compressed_marks); }

std::unique_ptr<container::Container> open_family(std::unique_ptr<platform::File> file, Family family,
                                                  std::string& reason) {
  std::unique_ptr<Source> source(new (std::nothrow) Source);
  std::unique_ptr<ArchiveContainer> archive;
  if (source) archive.reset(new (std::nothrow) ArchiveContainer(std::move(file), std::move(source), family));
  if (!archive) {
    reason = "not enough memory";
    return nullptr;
  }
  if (!archive->start(reason)) return nullptr;
  return archive;
}

template <Family family>
std::unique_ptr<container::Container> open_as(std::unique_ptr<platform::File> file, std::string& reason) {
  return open_family(std::move(file), family, reason);
}

}  // namespace

// A family's probe is its definite signature, a mark where the family puts
// it; cpio's two-byte binary marks are too weak to be one. ISO 9660's mark
// lies 32 KiB in, past the LHA stub scan, and reaching it in every archive
// member would cost a decode each: it is probed after the format rows.
const container::Kind archive_kinds[archive_kind_count] = {
    {"ZIP", probe_zip, open_as<Family::kZip>, probe_zip},
    {"7Z", probe_7zip, open_as<Family::kSevenZip>, probe_7zip},
    {"CAB", probe_cab, open_as<Family::kCab>, probe_cab},
    {"RAR", probe_rar, open_as<Family::kRar>, probe_rar},
    {"TAR", probe_tar, open_as<Family::kTar>, probe_tar},
    {"ISO", probe_iso, open_as<Family::kIso>},
    {"CPIO", probe_cpio, open_as<Family::kCpio>},
    {"compressed file", probe_compressed, open_as<Family::kCompressed>, probe_compressed},
};

}  // namespace kavro::archive
