#include "lha/directory.h"

#include <cstring>
#include <new>

#include "container/borrowed_file.h"

namespace kavro::lha {

namespace {

constexpr uint64_t kSignatureStart = 2;    // a method text lies 2 bytes into its header
constexpr uint64_t kMethodToHeader = 7;    // from just past the method text back to the header
constexpr uint8_t kNameExtension = 1;      // extended-header type that carries the file name
constexpr uint8_t kPathSeparator = 0x5C;   // backslash: level-0 names may carry a path
constexpr size_t kExtendedHeaderOverhead = 3;  // type byte and the next header's size

// A byte of the file, or 0xFF once it has none left; the flag tells which.
uint8_t read_byte(ArchiveDirectory& directory) {
  int c = directory.file->getc();
  if (c < 0) {
    directory.end_of_file_seen = true;
    return 0xFF;
  }
  return static_cast<uint8_t>(c);
}

uint16_t read_le16(ArchiveDirectory& directory) {
  uint16_t low = read_byte(directory);
  return static_cast<uint16_t>(low | read_byte(directory) << 8);
}

uint32_t read_le32(ArchiveDirectory& directory) {
  uint32_t value = read_le16(directory);
  return value | static_cast<uint32_t>(read_le16(directory)) << 16;
}

uint8_t upper_byte(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 0x20) : b; }

bool accepts(const char* set, uint8_t c) {
  if (*set == '\0') return true;
  for (; *set != '\0'; ++set)
    if (static_cast<uint8_t>(*set) == c) return true;
  return false;
}

// The signature scan. A byte that breaks a candidate in the second, third or
// fifth place may itself open the next one; the fourth place takes anything
// and is never looked at again.
int scan_for_first_header(ArchiveDirectory& directory) {
  // The bytes accepted in the places after the "-"; an empty set takes any.
  static constexpr const char* kCandidate[] = {"l", "zh", "", "-"};

  int budget = kSignatureBudget;
  directory.end_of_file_seen = false;
  bool examine_again = false;
  uint8_t c = 0;
  for (;;) {
    // The budget is only tested outside a candidate: one that has begun is
    // followed to its end.
    if (!examine_again) {
      if (budget <= 0) return kArchiveBad;
      // A byte that is no "-" only uses up budget: the buffered ones are
      // passed at once up to the next "-" (every file of the walk is
      // scanned, most of them all 2048 bytes long).
      platform::ReadStream& file = *directory.file;
      size_t n = file.buffered_size() < static_cast<size_t>(budget) ? file.buffered_size() : static_cast<size_t>(budget);
      if (n > 0) {
        const uint8_t* bytes = file.buffered_data();
        const void* dash = std::memchr(bytes, '-', n);
        size_t passed = dash == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(dash) - bytes);
        file.skip_buffered(passed);
        budget -= static_cast<int>(passed);
        if (dash == nullptr) continue;
      }
      c = read_byte(directory);
      --budget;
      if (directory.end_of_file_seen) return kArchiveBad;
    }
    examine_again = false;
    if (c != '-') continue;
    for (const char* accepted : kCandidate) {
      c = read_byte(directory);
      --budget;
      if (!accepts(accepted, c)) {
        examine_again = true;
        break;
      }
    }
    if (!examine_again) {
      uint64_t header = directory.file->tell() - kMethodToHeader;
      return directory.file->seek(header) ? kArchiveOk : kArchiveBad;
    }
  }
}

// Gathers a name of `length` bytes, upper-cased byte by byte (so a Shift_JIS
// trail byte between a and z changes too). With `path_separators`, a
// backslash drops what came before it. False when more than `limit` bytes
// would have to be kept.
bool read_name(ArchiveDirectory& directory, size_t length, bool path_separators, size_t limit,
               char* name, size_t& name_length) {
  name_length = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = read_byte(directory);
    if (path_separators && b == kPathSeparator) {
      name_length = 0;
      continue;
    }
    if (name_length >= limit) return false;
    name[name_length++] = static_cast<char>(upper_byte(b));
  }
  return true;
}

void release_records(ArchiveDirectory& directory) {
  while (directory.member_count > 0) remove_last_member(directory);
}

int probe_directory(ArchiveDirectory& directory, int opened) {
  int result = opened;
  if (result == kArchiveOk &&
      (archive_read_directory(directory) != kArchiveOk || directory.member_count == 0))
    result = kArchiveBad;
  archive_close(directory);
  return result;
}

}  // namespace

ArchiveDirectory::~ArchiveDirectory() { release_records(*this); }

int archive_open(const std::string& path, ArchiveDirectory& directory, std::string* reason) {
  std::string why;
  std::unique_ptr<platform::File> file = platform::current().open_read(path, why);
  if (!file) {
    release_records(directory);
    directory.path = path;
    directory.file.reset();
    if (reason) *reason = why;
    return kArchiveCannotOpen;
  }
  return archive_open(std::move(file), path, directory, reason);
}

int archive_open(std::unique_ptr<platform::File> file, const std::string& path,
                 ArchiveDirectory& directory, std::string* reason) {
  // Callers pass a new or closed directory; records left by one that was
  // not closed are released rather than lost.
  release_records(directory);
  directory.path = path;
  directory.file.reset();
  directory.found_member = nullptr;
  directory.found_number = 0;

  // The stream takes the file as standing at its start: a probe before may
  // have left it anywhere.
  if (file && !file->seek(0)) {
    if (reason) *reason = "the file cannot be positioned";
    return kArchiveCannotOpen;
  }
  if (file) directory.file.reset(new (std::nothrow) platform::ReadStream(std::move(file)));
  if (!directory.file) {
    if (reason) *reason = "not enough memory";
    return kArchiveCannotOpen;
  }
  uint64_t size = directory.file->size();
  directory.file_size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);

  // The scan starts 2 bytes in; they are read and passed rather than
  // sought over, so that the file is read from its start, as its
  // cataloguer reads it next (the platform may keep that first read).
  int result = kArchiveBad;
  if (directory.file->seek(0)) {
    for (uint64_t i = 0; i < kSignatureStart; ++i) directory.file->getc();
    result = scan_for_first_header(directory);
  }
  if (result != kArchiveOk && reason) *reason = "no LHA member header in the first 2048 bytes";
  return result;
}

int read_member_header(ArchiveDirectory& directory) {
  platform::ReadStream& file = *directory.file;
  directory.end_of_file_seen = false;
  const uint64_t header = file.tell();
  directory.header_offset = header;

  uint8_t header_size = read_byte(directory);
  if (header_size == 0) return kHeaderEndOfArchive;
  read_byte(directory);  // header checksum: not verified
  char method[kMethodChars];
  for (char& m : method) m = static_cast<char>(read_byte(directory));
  uint32_t packed_size = read_le32(directory);
  uint32_t unpacked_size = read_le32(directory);
  read_le16(directory);  // time
  read_le16(directory);  // date
  read_byte(directory);  // attribute
  uint8_t level = read_byte(directory);

  char name[kBaseNameLimit];
  size_t name_length = 0;
  if (level == 2) {
    for (int i = 0; i < 3; ++i) read_byte(directory);  // header CRC and OS identifier
  } else {
    uint8_t length = read_byte(directory);
    if (!read_name(directory, length, level == 0, kBaseNameLimit, name, name_length)) return kArchiveBad;
    if (!file.seek(header + header_size)) return kArchiveBad;
  }

  // The chain's sizes are added up in 32 bits: a total beyond what its
  // 16-bit field can hold ends the header instead of wrapping round to some
  // position inside the chain.
  const uint64_t chain_start = file.tell();
  uint32_t chain_total = 0;
  if (level != 0) {
    for (;;) {
      if (!file.seek(chain_start + chain_total)) return kArchiveBad;
      uint16_t size = read_le16(directory);
      if (directory.end_of_file_seen) return kArchiveBad;
      chain_total += size;
      if (chain_total > kChainTotalLimit) return kArchiveBad;
      if (size == 0) break;
      if (read_byte(directory) != kNameExtension) continue;
      if (size < kExtendedHeaderOverhead || size - kExtendedHeaderOverhead > kExtendedNameLimit)
        return kArchiveBad;
      read_name(directory, size - kExtendedHeaderOverhead, false, kExtendedNameLimit, name, name_length);
    }
  }
  if (directory.end_of_file_seen) {
    directory.end_of_file_seen = false;
    return kArchiveBad;
  }

  // Positions in 64 bits: a crafted packed size must not wrap the next
  // header back to the start of the file, which would read it forever.
  const uint64_t data_offset = chain_start + chain_total + 2;
  uint64_t next_header = chain_start + packed_size + 2;
  if (level == 2) next_header += chain_total;
  if (data_offset > UINT32_MAX || !file.seek(next_header)) return kArchiveBad;

  ArchiveMember& member = *directory.current_member;
  member.data_offset = static_cast<uint32_t>(data_offset);
  member.packed_size = level == 1 ? packed_size - chain_total : packed_size;
  size_t kept = name_length < static_cast<size_t>(kMemberNameChars) ? name_length : kMemberNameChars;
  std::memcpy(member.name, name, kept);
  member.name[kept] = '\0';
  member.unpacked_size = unpacked_size;
  std::memcpy(member.method, method, kMethodChars);
  member.method[kMethodChars] = '\0';
  return kArchiveOk;
}

int archive_read_directory(ArchiveDirectory& directory) {
  for (;;) {
    if (!append_member(directory)) return kArchiveNoStorage;
    int result = read_member_header(directory);
    if (result == kArchiveOk) continue;
    remove_last_member(directory);
    return result == kHeaderEndOfArchive ? kArchiveOk : kArchiveBad;
  }
}

bool append_member(ArchiveDirectory& directory) {
  ArchiveMember* member = new (std::nothrow) ArchiveMember;
  if (!member) return false;
  member->previous = directory.last_member;
  if (directory.last_member)
    directory.last_member->next = member;
  else
    directory.first_member = member;
  directory.last_member = directory.current_member = member;
  ++directory.member_count;
  return true;
}

void remove_last_member(ArchiveDirectory& directory) {
  ArchiveMember* member = directory.last_member;
  if (!member) return;
  if (directory.found_member == member) {
    directory.found_member = nullptr;
    directory.found_number = 0;
  }
  directory.last_member = member->previous;
  if (directory.last_member)
    directory.last_member->next = nullptr;
  else
    directory.first_member = nullptr;
  delete member;
  --directory.member_count;
  directory.current_member = directory.last_member;
}

void archive_close(ArchiveDirectory& directory) {
  release_records(directory);
  directory.file.reset();
  directory.path = "closed";
}

int archive_probe(const std::string& path) {
  ArchiveDirectory directory;
  return probe_directory(directory, archive_open(path, directory));
}

int archive_probe(platform::File& file) {
  ArchiveDirectory directory;
  std::unique_ptr<platform::File> borrowed(new (std::nothrow) container::BorrowedFile(file));
  if (!borrowed) return kArchiveBad;
  return probe_directory(directory, archive_open(std::move(borrowed), "", directory));
}

ArchiveMember* find_member(const ArchiveDirectory& directory, int64_t n) {
  if (n < 1 || n > directory.member_count) return nullptr;
  // From the record found last when n lies at or after it, else from the head.
  ArchiveMember* member = directory.first_member;
  int64_t at = 1;
  if (directory.found_member != nullptr && directory.found_number <= n) {
    member = directory.found_member;
    at = directory.found_number;
  }
  for (; at < n; ++at) member = member->next;
  directory.found_member = member;
  directory.found_number = n;
  return member;
}

}  // namespace kavro::lha
