#include "archive/archive_container.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "archive/archive_reader.h"
#include "archive/archive_signature.h"
#include "archive/entry_name.h"
#include "archive/libarchive.h"

namespace kavro::archive {

namespace {

// The notes of a ZIP read from its local headers.
constexpr const char* kUnreadableDirectory =
    "the central directory cannot be read: the entries are listed from their local headers";
constexpr const char* kEmptyDirectory =
    "the central directory lists no entries: the entries are listed from their local headers";
// The bytes before a ZIP entry's data searched for its local header: the
// name and extra field of any archiver fit many times over.
constexpr size_t kLocalHeaderSpan = 4096;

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
  // `zip`: the family is ZIP, whose entries are read again from their local
  // headers, and whose local headers are read forward when its central
  // directory cannot be read.
  ArchiveContainer(std::unique_ptr<platform::File> file, std::unique_ptr<Source> source, const Family& family,
                   bool zip)
      : file_(std::move(file)), source_(std::move(source)), family_(&family), zip_(zip) {
    source_->file = file_.get();
  }

  bool start(std::string& reason) {
    LocaleScope locale;
    reader_ = open_reader(*source_, *family_, reason);
    if (reader_ != nullptr) return true;
    std::string ignored;
    return through_directory() && read_local_headers(kUnreadableDirectory, ignored);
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
  bool read_local_headers(const char* damage, std::string& reason);
  void fill_entry(struct archive_entry* header, container::Entry& entry);
  void note_local_header(struct archive_entry* header);
  bool count_entry(uint64_t& size);
  bool restart();
  bool restart_from_local_header();
  bool advance();
  void keep_head(uint64_t at, const uint8_t* bytes, size_t n);
  size_t copy_kept(uint64_t at, uint8_t* out, size_t n) const;
  // The reader that delivers the current entry's bytes.
  struct ::archive* data_reader() const { return entry_reader_ ? entry_reader_.get() : reader_.get(); }
  bool is_zip() const { return zip_; }
  // A ZIP read through its central directory, not yet from its local headers.
  bool through_directory() const { return zip_ && family_ != &kZipLocal; }
  void reset_window() {
    window_start_ = 0;
    window_length_ = 0;
    at_end_ = false;
  }

  std::unique_ptr<platform::File> file_;
  std::unique_ptr<Source> source_;
  const Family* family_;  // kZipLocal once a ZIP's central directory failed
  bool zip_;
  Reader reader_;
  std::string error_;
  // A ZIP entry is read again from its own local header by a reader of its
  // own, while the container's reader waits in the entry: restarting the
  // container would pass every entry before it again.
  bool local_header_known_ = false;
  uint64_t local_header_ = 0;
  uint64_t data_offset_ = 0;  // where the entry's data begin in the file
  std::string entry_path_;    // as the library gave it, to know the entry again
  std::unique_ptr<Source> entry_source_;
  Reader entry_reader_;
  // Headers the reader has passed, the current one included: a restart
  // skips to the same count.
  uint64_t headers_ = 0;
  uint64_t generation_ = 0;  // of the current entry, so a stale file reads nothing
  bool entry_readable_ = false;
  uint64_t entry_size_ = 0;
  std::string entry_failure_;
  // The first bytes of the current entry, kept once the reader has passed
  // them: the title search returns to its start, the probes after the rows
  // read the head again after the rows read on, and a probe at the end of
  // the entry (the window then holds it) is followed by others at its head.
  // None of these sends the entry back to its start.
  uint8_t head_[kEntryHead];
  size_t head_length_ = 0;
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
    // A central directory found damaged before says more than where the
    // local headers then end.
    if (error_.empty()) error_ = reader_error(reader_.get(), "the archive cannot be read further");
    reader_.reset();
    return false;
  }
  ++headers_;
  return true;
}

// A ZIP whose central directory cannot be read (its tail is cut) or lists
// nothing: its local headers are read forward instead, from the first
// byte, and the damage is the container's error. Where they give nothing
// either (an empty ZIP is only its end record) the reader is left null and
// nothing is noted. False when the library cannot read the file that way.
bool ArchiveContainer::read_local_headers(const char* damage, std::string& reason) {
  family_ = &kZipLocal;
  headers_ = 0;
  reader_ = open_reader(*source_, *family_, reason);
  if (!reader_) return false;
  struct archive_entry* header = nullptr;
  if (la().archive_read_next_header(reader_.get(), &header) == ARCHIVE_EOF) {
    reader_.reset();
    return true;
  }
  error_ = damage;
  // The caller's loop reads that header again, from a fresh reader.
  reader_ = open_reader(*source_, *family_, reason);
  return reader_ != nullptr;
}

void ArchiveContainer::fill_entry(struct archive_entry* header, container::Entry& entry) {
  entry = container::Entry{};
  if (la().archive_format(reader_.get()) != ARCHIVE_FORMAT_RAW) {
    const char* path = la().archive_entry_pathname(header);
    if (path == nullptr) path = la().archive_entry_pathname_utf8(header);
    // The formats told to keep raw name bytes (ZIP, RAR) give them as such.
    const bool raw = family_->options != nullptr;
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
  if (is_zip()) note_local_header(header);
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

// Reads the current entry through to learn its size, keeping its head and
// its tail: an entry read no further than those is never read again.
bool ArchiveContainer::count_entry(uint64_t& size) {
  while (advance()) {
    if (window_start_ + window_length_ > kCountLimit) return false;
  }
  size = window_start_ + window_length_;
  return entry_failure_.empty();
}

// Where the entry's local header lies: the last "PK\3\4" before its data
// whose name and extra field end where the data begin. Read while those
// bytes are fresh (the reader has just passed them).
void ArchiveContainer::note_local_header(struct archive_entry* header) {
  local_header_known_ = false;
  const char* path = la().archive_entry_pathname(header);
  const la_int64_t data = la().archive_filter_bytes(reader_.get(), 0);
  if (path == nullptr || data < 0) return;
  constexpr size_t kFixed = 30;  // the local header before its name
  uint8_t bytes[kLocalHeaderSpan];
  const size_t span = static_cast<size_t>(std::min<uint64_t>(sizeof bytes, static_cast<uint64_t>(data)));
  if (span < kFixed || !file_->seek(static_cast<uint64_t>(data) - span)) return;
  size_t got = 0;
  while (got < span) {
    const size_t n = file_->read(bytes + got, span - got);
    if (n == 0) return;
    got += n;
  }
  for (size_t at = span - kFixed + 1; at-- > 0;) {
    if (std::memcmp(bytes + at, "PK\x03\x04", 4) != 0) continue;
    const size_t name = bytes[at + 26] | bytes[at + 27] << 8;
    const size_t extra = bytes[at + 28] | bytes[at + 29] << 8;
    if (at + kFixed + name + extra != span) continue;
    local_header_ = static_cast<uint64_t>(data) - span + at;
    data_offset_ = static_cast<uint64_t>(data);
    entry_path_ = path;
    local_header_known_ = true;
    return;
  }
}

bool ArchiveContainer::next(container::Entry& entry) {
  LocaleScope locale;
  ++generation_;
  reset_window();
  head_length_ = 0;
  entry_reader_.reset();
  local_header_known_ = false;
  entry_failure_.clear();
  entry_readable_ = false;
  const uint64_t limit = file_->size() + 1;  // every header takes at least a byte
  for (uint64_t guard = 0; reader_ && guard < limit; ++guard) {
    struct archive_entry* header = nullptr;
    if (read_header(header)) {
      if (la().archive_entry_filetype(header) != AE_IFREG || la().archive_entry_hardlink(header) != nullptr) continue;
      fill_entry(header, entry);
      return true;
    }
    // A central directory that lists nothing, or fails at its first entry.
    if (!through_directory() || headers_ != 0) return false;
    const std::string failure = error_;
    error_.clear();
    std::string reason;
    if (!read_local_headers(failure.empty() ? kEmptyDirectory : kUnreadableDirectory, reason) || !reader_) {
      error_ = failure;
      return false;
    }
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

// The entry read again from its start: a ZIP entry from its own local
// header, any other from the container's first byte, moved on to the same
// entry.
bool ArchiveContainer::restart() {
  reset_window();
  if (restart_from_local_header()) return true;
  entry_reader_.reset();
  const uint64_t wanted = headers_;
  std::string reason;
  reader_ = open_reader(*source_, *family_, reason);
  headers_ = 0;
  if (!reader_) {
    entry_failure_ = reason;
    if (error_.empty()) error_ = reason;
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

// A reader of the one entry whose local header was found, read as a
// stream; false (the caller restarts the container) where that header does
// not give the same entry with its data at the same place.
bool ArchiveContainer::restart_from_local_header() {
  entry_reader_.reset();
  if (!local_header_known_) return false;
  if (!entry_source_) {
    entry_source_.reset(new (std::nothrow) Source);
    if (!entry_source_) return false;
    entry_source_->file = file_.get();
  }
  entry_source_->base = local_header_;
  std::string reason;
  Reader reader = open_reader(*entry_source_, kZipLocal, reason);
  if (!reader) return false;
  struct archive_entry* header = nullptr;
  const int result = la().archive_read_next_header(reader.get(), &header);
  if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return false;
  const char* path = la().archive_entry_pathname(header);
  const la_int64_t data = la().archive_filter_bytes(reader.get(), 0);
  if (path == nullptr || entry_path_ != path || data < 0 || local_header_ + static_cast<uint64_t>(data) != data_offset_)
    return false;
  entry_reader_ = std::move(reader);
  return true;
}

// Copies what the reader delivered at `at` of the entry into the head,
// where it extends the head.
void ArchiveContainer::keep_head(uint64_t at, const uint8_t* bytes, size_t n) {
  if (at > head_length_ || head_length_ == sizeof head_) return;
  const uint64_t end = std::min<uint64_t>(at + n, sizeof head_);
  if (end <= head_length_) return;
  std::memcpy(head_ + head_length_, bytes + (head_length_ - at), static_cast<size_t>(end - head_length_));
  head_length_ = static_cast<size_t>(end);
}

// Bytes at `at` from the head or the window, as many as they hold up to n.
size_t ArchiveContainer::copy_kept(uint64_t at, uint8_t* out, size_t n) const {
  const uint8_t* from = nullptr;
  size_t held = 0;
  if (at < head_length_) {
    from = head_ + at;
    held = head_length_ - static_cast<size_t>(at);
  } else if (at >= window_start_ && at < window_start_ + window_length_) {
    from = window_ + (at - window_start_);
    held = window_length_ - static_cast<size_t>(at - window_start_);
  }
  const size_t take = std::min(held, n);
  if (take > 0) std::memcpy(out, from, take);
  return take;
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
  struct ::archive* reader = data_reader();
  const la_ssize_t got = la().archive_read_data(reader, window_ + window_length_, step);
  if (got <= 0) {
    at_end_ = true;
    if (got < 0) entry_failure_ = reader_error(reader, "the entry cannot be read");
    return false;
  }
  keep_head(window_start_ + window_length_, window_ + window_length_, static_cast<size_t>(got));
  window_length_ += static_cast<size_t>(got);
  return true;
}

size_t ArchiveContainer::read_at(uint64_t generation, uint64_t offset, uint8_t* out, size_t n) {
  if (generation != generation_ || !entry_readable_ || !entry_failure_.empty() || offset >= entry_size_) return 0;
  // A decoder that gives more than the header said is not believed.
  if (n > entry_size_ - offset) n = static_cast<size_t>(entry_size_ - offset);
  LocaleScope locale;
  size_t delivered = 0;
  while (delivered < n) {
    const uint64_t at = offset + delivered;
    if (const size_t took = copy_kept(at, out + delivered, n - delivered); took > 0) {
      delivered += took;
      continue;
    }
    if (at < window_start_) {
      if (!restart()) break;
      continue;
    }
    // A far seek forward passes whole windows without keeping them.
    if (at >= window_start_ + window_length_ + sizeof window_) {
      window_start_ += window_length_;
      window_length_ = 0;
    }
    if (!advance()) break;
  }
  return delivered;
}

// The probes: each family's mark in the first bytes. A definite mark is
// one that no file of another kind carries there by chance; the weak ones
// (two bytes of cpio or compress, the text headers of cpio) are left out
// of has_definite_signature().
struct Mark {
  uint32_t offset;
  const char* bytes;
  size_t length;
  bool definite;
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

struct MarkSet {
  const Mark* marks;
  size_t count;
};

bool has_any_mark(platform::File& file, const MarkSet& set, bool definite_only) {
  // A file whose reads have failed is read no more for a probe, so that one
  // bad place asks the user once, not once for each kind.
  std::string reason;
  if (file.failed(reason)) return false;
  for (size_t i = 0; i < set.count; ++i) {
    if ((set.marks[i].definite || !definite_only) && has_mark(file, set.marks[i])) return true;
  }
  return false;
}

const Mark zip_marks[] = {
    {0, "PK\x03\x04", 4, true}, {0, "PK\x05\x06", 4, true}, {0, "PK\x07\x08PK\x03\x04", 8, true}};
const Mark sevenzip_marks[] = {{0, "7z\xBC\xAF\x27\x1C", 6, true}};
const Mark cab_marks[] = {{0, "MSCF\0\0\0\0", 8, true}};
const Mark rar_marks[] = {{0, "Rar!\x1A\x07\x00", 7, true}, {0, "Rar!\x1A\x07\x01\x00", 8, true}};
const Mark tar_marks[] = {{257, "ustar", 5, true}};
const Mark iso_marks[] = {{0x8001, "CD001", 5, true}};
const Mark cpio_marks[] = {{0, "070701", 6, false},
                           {0, "070702", 6, false},
                           {0, "070707", 6, false},
                           {0, "\xC7\x71", 2, false},
                           {0, "\x71\xC7", 2, false}};
// gzip (deflate), bzip2, xz, zstd, compress.
const Mark compressed_marks[] = {{0, "\x1F\x8B\x08", 3, true},
                                 {0, "BZh", 3, true},
                                 {0, "\xFD" "7zXZ\0", 6, true},
                                 {0, "\x28\xB5\x2F\xFD", 4, true},
                                 {0, "\x1F\x9D", 2, false}};

template <size_t N>
constexpr MarkSet set_of(const Mark (&marks)[N]) {
  return {marks, N};
}

int enable_zip(struct ::archive* a) { return la().archive_read_support_format_zip_seekable(a); }
int enable_7zip(struct ::archive* a) { return la().archive_read_support_format_7zip(a); }
int enable_cab(struct ::archive* a) { return la().archive_read_support_format_cab(a); }
int enable_rar(struct ::archive* a) {
  if (la().archive_read_support_format_rar(a) != ARCHIVE_OK) return ARCHIVE_FATAL;
  return la().archive_read_support_format_rar5(a);
}
int enable_tar(struct ::archive* a) { return la().archive_read_support_format_tar(a); }
int enable_iso(struct ::archive* a) { return la().archive_read_support_format_iso9660(a); }
int enable_cpio(struct ::archive* a) { return la().archive_read_support_format_cpio(a); }
// A compressed file: a tar or cpio inside is read as such; anything else is
// the one entry of the raw format, which the cataloguer looks into in turn.
int enable_compressed(struct ::archive* a) {
  int (*const steps[])(struct ::archive*) = {
      la().archive_read_support_filter_gzip, la().archive_read_support_filter_bzip2,
      la().archive_read_support_filter_xz,   la().archive_read_support_filter_lzma,
      la().archive_read_support_filter_zstd, la().archive_read_support_filter_compress,
      la().archive_read_support_format_tar,  la().archive_read_support_format_cpio,
      la().archive_read_support_format_raw,
  };
  for (auto step : steps) {
    // A filter built without its library is a warning: the others still work.
    if (step(a) < ARCHIVE_WARN) return ARCHIVE_FATAL;
  }
  return ARCHIVE_OK;
}

// One row per family, all that is said of it, in the order the cataloguer
// tries them: its kind's name, its marks, how the library reads it,
// whether its probe is its definite signature, and whether it is a ZIP. A
// family's probe is its definite signature, a mark where the family puts
// it; cpio's two-byte binary marks are too weak to be one. ISO 9660's mark
// lies 32 KiB in, past the LHA stub scan, and reaching it in every archive
// member would cost a decode each: it is probed after the format rows.
struct FamilyRow {
  const char* name;
  MarkSet marks;
  Family family;
  bool signature;
  bool zip;
};

constexpr FamilyRow family_rows[] = {
    {"ZIP", set_of(zip_marks), {enable_zip, "zip:hdrcharset=ISO-8859-1"}, true, true},
    {"7Z", set_of(sevenzip_marks), {enable_7zip, nullptr}, true, false},
    {"CAB", set_of(cab_marks), {enable_cab, nullptr}, true, false},
    {"RAR", set_of(rar_marks), {enable_rar, "rar:hdrcharset=ISO-8859-1"}, true, false},
    {"TAR", set_of(tar_marks), {enable_tar, nullptr}, true, false},
    {"ISO", set_of(iso_marks), {enable_iso, nullptr}, false, false},
    {"CPIO", set_of(cpio_marks), {enable_cpio, nullptr}, false, false},
    {"compressed file", set_of(compressed_marks), {enable_compressed, nullptr}, true, false},
};

template <size_t row>
bool probe(platform::File& file) {
  return has_any_mark(file, family_rows[row].marks, false);
}

// Only the definite marks: a file that carries one is of that family,
// whatever an LHA stub scan would find inside it.
template <size_t row>
bool signature(platform::File& file) {
  return has_any_mark(file, family_rows[row].marks, true);
}

// A ZIP's end record, where a self-extracting or prefixed ZIP keeps its
// only mark: "PK\5\6" whose comment length reaches the end of the file
// exactly, within the last 22 + 65535 bytes.
bool has_zip_end_record(platform::File& file) {
  constexpr size_t kRecord = 22;
  constexpr size_t kMostComment = 65535;
  const uint64_t size = file.size();
  if (size < kRecord) return false;
  const size_t span = static_cast<size_t>(std::min<uint64_t>(size, kRecord + kMostComment));
  std::unique_ptr<uint8_t[]> tail(new (std::nothrow) uint8_t[span]);
  if (!tail || !file.seek(size - span)) return false;
  size_t got = 0;
  while (got < span) {
    const size_t n = file.read(tail.get() + got, span - got);
    if (n == 0) return false;
    got += n;
  }
  for (size_t at = span - kRecord + 1; at-- > 0;) {
    const uint8_t* record = tail.get() + at;
    if (std::memcmp(record, "PK\x05\x06", 4) == 0 && at + kRecord + (record[20] | record[21] << 8) == span)
      return true;
  }
  return false;
}

std::unique_ptr<container::Container> open_family(std::unique_ptr<platform::File> file, const FamilyRow& row,
                                                  std::string& reason) {
  std::unique_ptr<Source> source(new (std::nothrow) Source);
  std::unique_ptr<ArchiveContainer> archive;
  if (source) archive.reset(new (std::nothrow) ArchiveContainer(std::move(file), std::move(source), row.family, row.zip));
  if (!archive) {
    reason = "not enough memory";
    return nullptr;
  }
  if (!archive->start(reason)) return nullptr;
  return archive;
}

template <size_t row>
std::unique_ptr<container::Container> open_as(std::unique_ptr<platform::File> file, std::string& reason) {
  return open_family(std::move(file), family_rows[row], reason);
}

// The kind rows the cataloguer gathers, made from the family rows.
template <size_t... row>
constexpr std::array<container::Kind, sizeof...(row)> kinds_of_rows(std::index_sequence<row...>) {
  return {container::Kind{family_rows[row].name, probe<row>, open_as<row>,
                          family_rows[row].signature ? signature<row> : nullptr}...};
}

constexpr std::array<container::Kind, std::size(family_rows)> family_kinds =
    kinds_of_rows(std::make_index_sequence<std::size(family_rows)>{});

}  // namespace

const container::Kind* const archive_kinds = family_kinds.data();
const size_t archive_kind_count = family_kinds.size();

bool has_definite_signature(platform::File& file) {
  for (const FamilyRow& row : family_rows) {
    if (has_any_mark(file, row.marks, true)) return true;
  }
  std::string reason;
  return !file.failed(reason) && has_zip_end_record(file);
}

}  // namespace kavro::archive
