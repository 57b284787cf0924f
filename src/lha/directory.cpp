#include "lha/directory.h"

#include <cstring>
#include <new>

#include "container/borrowed_file.h"
#include "lha/member_stream.h"
#include "platform/sjis.h"

namespace kavro::lha {

namespace {

constexpr uint64_t kSignatureStart = 2;    // a method text lies 2 bytes into its header
constexpr uint64_t kMethodToHeader = 7;    // from just past the method text back to the header
constexpr uint8_t kNameExtension = 1;      // extended-header type that carries the file name
constexpr uint8_t kDirectoryExtension = 2; // extended-header type that carries the folder
constexpr uint8_t kPathSeparator = 0x5C;   // backslash: names may carry a path
constexpr uint8_t kDirectorySeparator = 0xFF;  // between the folders of a directory header
constexpr size_t kExtendedHeaderOverhead = 3;  // type byte and the next header's size
constexpr uint64_t kPackedSizeOffset = 7;
constexpr uint64_t kLevelOffset = 20;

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

bool accepts(const char* set, uint8_t c) {
  if (*set == '\0') return true;
  for (; *set != '\0'; ++set)
    if (static_cast<uint8_t>(*set) == c) return true;
  return false;
}

// What scan_for_first_header returns when its budget ran out before the end
// of the file: the longer scan may go on from there.
constexpr int kBudgetUsedUp = -1;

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
      if (budget <= 0) return kBudgetUsedUp;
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

// Reads `length` bytes of a name field as they are stored.
std::string read_field(ArchiveDirectory& directory, size_t length) {
  std::string field(length, '\0');
  for (char& c : field) c = static_cast<char>(read_byte(directory));
  return field;
}

// Separators of a stored path: a backslash that is no second byte of a
// double-byte character, a "/", and the FFh of the directory header.
bool is_separator(std::string_view text, size_t i) {
  uint8_t b = static_cast<uint8_t>(text[i]);
  return b == kPathSeparator || b == '/' || b == kDirectorySeparator;
}

// Splits a stored path at its separators: the folders before the last one,
// each followed by "/" (empty ones dropped), and the part after it. Both are
// upper-cased the Japanese DOS way.
void split_path(std::string_view text, std::string& folder, std::string& name) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 1 < text.size() &&
        platform::is_sjis_pair(static_cast<uint8_t>(text[i]), static_cast<uint8_t>(text[i + 1]))) {
      ++i;  // a second byte 5Ch separates nothing
      continue;
    }
    if (!is_separator(text, i)) continue;
    if (i > start) {
      folder.append(text.substr(start, i - start));
      folder += '/';
    }
    start = i + 1;
  }
  name.assign(text.substr(start));
  platform::sjis_upper_case(folder);
  platform::sjis_upper_case(name);
}

// The member's folder and name from the directory header's text (type 2)
// and the name field read last.
struct MemberPath {
  std::string directory_field;
  std::string name_field;
};

constexpr const char* kNameTooLong = "the member's name is longer than 101 bytes";
constexpr const char* kNoName = "the member has no name";

const char* name_flaw(const std::string& name) {
  if (name.empty()) return kNoName;
  return name.size() > static_cast<size_t>(kBaseNameLimit) ? kNameTooLong : nullptr;
}

// Stores the folder and name in the record; false when no storage can be had.
bool keep_path(ArchiveMember& member, const std::string& folder, const std::string& name) {
  std::unique_ptr<char[]> text(new (std::nothrow) char[folder.size() + name.size() + 2]);
  if (!text) return false;
  std::memcpy(text.get(), folder.c_str(), folder.size() + 1);
  std::memcpy(text.get() + folder.size() + 1, name.c_str(), name.size() + 1);
  member.folder = text.get();
  member.name = text.get() + folder.size() + 1;
  member.text = std::move(text);
  return true;
}

// CRC-16 of the level-2 header (polynomial 8005h, bits reversed, from 0),
// one byte at a time.
uint16_t crc16_step(uint16_t crc, uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  return crc;
}

uint16_t le16_at(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

uint32_t le32_at(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// The bytes of a method text: "-", "l", "z" or "h", any, "-".
bool is_method_text(const uint8_t* b) {
  static constexpr const char* kMethodPlaces[] = {"-", "l", "zh", "", "-"};
  for (const char* accepted : kMethodPlaces)
    if (!accepts(accepted, *b++)) return false;
  return true;
}

// A method text 2 bytes into the file (`in` a File or a stream over one).
template <typename Reader>
bool method_text_at_start(Reader& in) {
  uint8_t start[kSignatureStart + kMethodChars];
  size_t got = 0;
  for (size_t n = 1; got < sizeof start && n > 0; got += n) n = in.read(start + got, sizeof start - got);
  return got == sizeof start && is_method_text(start + kSignatureStart);
}

// Past the first 2048 bytes of a DOS program, the first 64 KiB (and a base
// header more) are held at once and scanned for method texts. A candidate
// is tested first on what its base header says (the method, the level, the
// sizes, where the next header would be); only one that passes has its
// check computed. What the checks read outside the window, and every
// level-2 header that a CRC runs over, is charged to one budget: the scan
// reads and computes at most the window and the budget, however many
// candidates a file holds, and the true header of a self-extractor (a stub
// holds a handful of method texts, and a header some tens of bytes) never
// comes near it.
constexpr uint64_t kBaseFields = 21;          // up to the level byte
constexpr uint64_t kLevel2Base = 26;          // up to the first extended size
constexpr uint64_t kLevel2ChainStart = 24;
constexpr uint64_t kCommonExtension = 0;      // extended-header type that carries the header CRC
constexpr uint64_t kCommonCrcOffset = 3;      // from the extended header's size to its CRC
constexpr size_t kStubWindow = kStubScanLimit + kLevel2Base;
// What a read outside the window costs at least: the stream refills this
// much after a seek.
constexpr uint64_t kFarReadCost = platform::ReadStream::kFirstFillSize;

struct StubScan {
  platform::ReadStream& file;
  uint64_t file_size = 0;
  std::unique_ptr<uint8_t[]> window;
  uint64_t held = 0;                         // bytes of the window the file filled
  uint64_t budget = kStubProofBudget;

  // Copies n bytes at `offset` from the window, or else from the file at
  // the cost of the budget. False past the end of the file or of the budget.
  bool bytes_at(uint64_t offset, uint8_t* out, size_t n) {
    if (offset + n > file_size) return false;
    if (offset + n <= held) {
      std::memcpy(out, window.get() + offset, n);
      return true;
    }
    const uint64_t cost = n > kFarReadCost ? n : kFarReadCost;
    if (cost > budget) return false;
    budget -= cost;
    return file.seek(offset) && file.read(out, n) == n;
  }
};

// Where the next header lies holds one: the end mark, or a method text 2
// bytes into it.
bool header_follows(StubScan& scan, uint64_t next) {
  uint8_t b[kSignatureStart + kMethodChars];
  if (next >= scan.file_size || !scan.bytes_at(next, b, 1)) return false;
  if (b[0] == 0) return true;
  return scan.bytes_at(next, b, sizeof b) && is_method_text(b + kSignatureStart);
}

// The sum modulo 256 of the `length` bytes after the first two: the
// checksum of a level-0/1 header.
bool checksum_agrees(StubScan& scan, uint64_t header, uint8_t length, uint8_t stored) {
  uint8_t bytes[255];
  if (!scan.bytes_at(header + kSignatureStart, bytes, length)) return false;
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum == stored;
}

// A level-2 header of `total` bytes proves itself by the CRC of its common
// extended header (type 00h), computed over the whole header with the two
// CRC bytes taken as zeros; a chain that does not end inside the header
// proves nothing, and a header without a common extended header proves
// itself by its method, sizes and next header alone.
bool level2_crc_agrees(StubScan& scan, uint64_t header, uint64_t total) {
  if (total > scan.budget) return false;
  scan.budget -= total;
  const uint64_t end = header + total;
  uint64_t crc_at = 0;  // 0: no common extended header
  uint16_t stored = 0;
  for (uint64_t at = header + kLevel2ChainStart;;) {
    uint8_t b[kCommonCrcOffset + 2];
    if (at + 2 > end || !scan.bytes_at(at, b, 2)) return false;
    const uint16_t size = le16_at(b);
    if (size == 0) break;
    if (size < kExtendedHeaderOverhead || !scan.bytes_at(at, b, kExtendedHeaderOverhead)) return false;
    if (crc_at == 0 && b[2] == kCommonExtension && size >= kExtendedHeaderOverhead + 2) {
      if (!scan.bytes_at(at + kCommonCrcOffset, b, 2)) return false;
      crc_at = at + kCommonCrcOffset;
      stored = le16_at(b);
    }
    at += size;
  }
  if (crc_at == 0) return true;
  uint16_t crc = 0;
  uint8_t chunk[256];
  for (uint64_t at = header; at < end;) {
    const size_t n = end - at < sizeof chunk ? static_cast<size_t>(end - at) : sizeof chunk;
    if (!scan.bytes_at(at, chunk, n)) return false;
    for (size_t i = 0; i < n; ++i, ++at) crc = crc16_step(crc, at == crc_at || at == crc_at + 1 ? 0 : chunk[i]);
  }
  return crc == stored;
}

// A header found past the first 2048 bytes is taken only when it proves
// itself: its method is one the program knows, the next header or the end
// mark lies where its sizes say, and its checksum (levels 0 and 1) or the
// CRC of its common extended header (level 2) agrees.
bool header_proves_itself(StubScan& scan, uint64_t header) {
  uint8_t base[kBaseFields];
  if (!scan.bytes_at(header, base, sizeof base)) return false;
  char method[kMethodChars + 1] = {};
  std::memcpy(method, base + kSignatureStart, kMethodChars);
  if (find_method(method) == kUnknownMethod) return false;
  const uint8_t level = base[kLevelOffset];
  const uint32_t packed_size = le32_at(base + kPackedSizeOffset);
  if (level == 2) {
    const uint64_t total = le16_at(base);
    return total >= kLevel2Base && header_follows(scan, header + total + packed_size) &&
           level2_crc_agrees(scan, header, total);
  }
  if (level > 1) return false;
  return header_follows(scan, header + kSignatureStart + base[0] + packed_size) &&
         checksum_agrees(scan, header, base[0], base[1]);
}

// Beyond the budget: every method text whose header begins in the first
// kStubScanLimit bytes is a candidate, and the first that proves itself is
// the first header.
int scan_beyond_budget(ArchiveDirectory& directory) {
  platform::ReadStream& file = *directory.file;
  const uint64_t start = file.tell();
  StubScan scan{file, file.size(), std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kStubWindow])};
  if (!scan.window || !file.seek(0)) return kArchiveBad;
  scan.held = file.read(scan.window.get(), kStubWindow);
  const uint8_t* bytes = scan.window.get();
  // A method text needs its 5 bytes inside the window, which holds them
  // for every header that begins in the first kStubScanLimit bytes.
  const uint64_t limit = scan.held < kSignatureStart + kMethodChars ? 0 : scan.held - kMethodChars + 1;
  const uint64_t last = kStubScanLimit + kSignatureStart;
  for (uint64_t at = start; at < limit && at < last; ++at) {
    const uint64_t end = limit < last ? limit : last;
    const void* dash = std::memchr(bytes + at, '-', static_cast<size_t>(end - at));
    if (dash == nullptr) break;
    at = static_cast<uint64_t>(static_cast<const uint8_t*>(dash) - bytes);
    if (is_method_text(bytes + at) && header_proves_itself(scan, at - kSignatureStart))
      return file.seek(at - kSignatureStart) ? kArchiveOk : kArchiveBad;
  }
  return kArchiveBad;
}

// No member in the record, none counted, and the headers to be read from
// the first again.
void forget_members(ArchiveDirectory& directory) {
  directory.current_member = nullptr;
  directory.member_number = 0;
  directory.member_count = 0;
  directory.next_header = directory.first_header;
}

// The headers are read one at a time into one record: the probe of an
// archive of any number of members takes the memory of one.
int probe_directory(ArchiveDirectory& directory, int opened) {
  int result = opened;
  uint32_t members = 0;
  for (; result == kArchiveOk; ++members) {
    int header = read_next_member(directory);
    if (header == kHeaderEndOfArchive) {
      if (members == 0) result = kArchiveBad;
      break;
    }
    if (header != kArchiveOk) result = header == kArchiveNoStorage ? header : kArchiveBad;
  }
  // A directory that a read error cut short is still an archive: its members
  // are listed and the failure is noted where they are read.
  std::string reason;
  if (result == kArchiveBad && members > 0 && directory.file && directory.file->failed(reason)) result = kArchiveOk;
  // A name no storage could be had for is no verdict on the archive: the
  // open meets it again and notes it.
  if (result == kArchiveNoStorage) result = kArchiveOk;
  archive_close(directory);
  return result == kArchiveOk ? kArchiveOk : result == kArchiveCannotOpen ? kArchiveCannotOpen : kArchiveBad;
}

}  // namespace

int archive_open(const std::string& path, ArchiveDirectory& directory, std::string* reason) {
  std::string why;
  std::unique_ptr<platform::File> file = platform::file_system().open_read(path, why);
  if (!file) {
    forget_members(directory);
    directory.path = path;
    directory.file.reset();
    if (reason) *reason = why;
    return kArchiveCannotOpen;
  }
  return archive_open(std::move(file), path, directory, reason);
}

int archive_open(std::unique_ptr<platform::File> file, const std::string& path,
                 ArchiveDirectory& directory, std::string* reason, FirstHeader where) {
  // Callers pass a new or closed directory, or one opened before: it
  // starts afresh either way.
  directory.first_header = 0;
  forget_members(directory);
  directory.path = path;
  directory.file.reset();

  // The stream takes the file as standing at its start: a probe before may
  // have left it anywhere.
  if (file && !file->seek(0)) {
    if (reason) *reason = "the file cannot be positioned";
    return kArchiveCannotOpen;
  }
  // A probe has no note to give for its file: a stream that cannot be had
  // is the run's want of memory (message 3), for the probe as for the open.
  if (file) directory.file.reset(new platform::ReadStream(std::move(file)));
  if (!directory.file) {
    if (reason) *reason = "the archive has no file";
    return kArchiveCannotOpen;
  }
  uint64_t size = directory.file->size();
  directory.file_size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);

  // The scan starts 2 bytes in; they are read and passed rather than
  // sought over, so that the file is read from its start, as its
  // cataloguer reads it next (the platform may keep that first read).
  if (where == FirstHeader::kAtStart) {
    if (method_text_at_start(*directory.file) && directory.file->seek(0)) return kArchiveOk;
    directory.file.reset();
    if (reason) *reason = "no LHA member header at the start of the file";
    return kArchiveBad;
  }
  int result = kArchiveBad;
  if (directory.file->seek(0)) {
    const int first = directory.file->getc();
    const int second = directory.file->getc();
    result = scan_for_first_header(directory);
    // Only a DOS program ("MZ") carries a stub longer than the budget: the
    // costlier scan is spared every other file of the walk.
    if (result == kBudgetUsedUp) result = first == 'M' && second == 'Z' ? scan_beyond_budget(directory) : kArchiveBad;
  }
  if (result == kArchiveOk) {
    directory.first_header = directory.next_header = directory.file->tell();
    return kArchiveOk;
  }
  // No header to read from: the directory holds no file, as after a failed open.
  directory.file.reset();
  if (reason) *reason = "no LHA member header in the first 2048 bytes, nor a sound one in the first 64 KiB";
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

  MemberPath path;
  if (level == 2) {
    for (int i = 0; i < 3; ++i) read_byte(directory);  // header CRC and OS identifier
  } else {
    uint8_t length = read_byte(directory);
    path.name_field = read_field(directory, length);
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
      uint8_t type = read_byte(directory);
      if (type != kNameExtension && type != kDirectoryExtension) continue;
      // A name of any length is read, for the note that passes it over.
      if (size < kExtendedHeaderOverhead) return kArchiveBad;
      if (type == kDirectoryExtension && size - kExtendedHeaderOverhead > kDirectoryLimit) return kArchiveBad;
      std::string field = read_field(directory, size - kExtendedHeaderOverhead);
      (type == kNameExtension ? path.name_field : path.directory_field) = std::move(field);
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

  // A level-1 packed size counts the extended headers: one smaller than
  // they are is no header.
  if (level == 1 && packed_size < chain_total) return kArchiveBad;

  ArchiveMember& member = *directory.current_member;
  member.data_offset = static_cast<uint32_t>(data_offset);
  member.packed_size = level == 1 ? packed_size - chain_total : packed_size;
  std::string folder;
  std::string name;
  split_path(path.directory_field, folder, name);
  // The directory header names folders only, its last part included.
  if (!name.empty()) folder += name + "/";
  split_path(path.name_field, folder, name);
  if (!keep_path(member, folder, name)) return kArchiveNoStorage;
  member.flaw = name_flaw(name);
  member.unpacked_size = unpacked_size;
  std::memcpy(member.method, method, kMethodChars);
  member.method[kMethodChars] = '\0';
  return kArchiveOk;
}

int read_next_member(ArchiveDirectory& directory) {
  directory.current_member = nullptr;
  if (!directory.file || !directory.file->seek(directory.next_header)) {
    directory.header_offset = directory.next_header;
    return kArchiveBad;
  }
  directory.current_member = &directory.record;
  int result = read_member_header(directory);
  if (result != kArchiveOk) {
    directory.current_member = nullptr;
    return result;
  }
  directory.next_header = directory.file->tell();
  if (++directory.member_number > directory.member_count) directory.member_count = directory.member_number;
  return kArchiveOk;
}

int archive_read_directory(ArchiveDirectory& directory) {
  int result = kArchiveOk;
  while ((result = read_next_member(directory)) == kArchiveOk) {
  }
  if (result == kArchiveNoStorage) return kArchiveNoStorage;
  return result == kHeaderEndOfArchive ? kArchiveOk : kArchiveBad;
}

void archive_close(ArchiveDirectory& directory) {
  forget_members(directory);
  directory.record.text.reset();
  directory.record.name = directory.record.folder = "";
  directory.file.reset();
  directory.path = "closed";
}

int archive_probe(const std::string& path) {
  ArchiveDirectory directory;
  return probe_directory(directory, archive_open(path, directory));
}

int archive_probe(platform::File& file, FirstHeader where) {
  // Most files of a walk have no method text at their start: they are told
  // so without a directory or a stream set up for them.
  if (where == FirstHeader::kAtStart && !(file.seek(0) && method_text_at_start(file))) return kArchiveBad;
  ArchiveDirectory directory;
  // No nothrow here: a probe that answered "no LHA" for want of memory
  // would pass an archive over without a note.
  std::unique_ptr<platform::File> borrowed = std::make_unique<container::BorrowedFile>(file);
  return probe_directory(directory, archive_open(std::move(borrowed), "", directory, nullptr, where));
}

std::string directory_failure(int result, uint32_t number) {
  if (result == kArchiveNoStorage) return "not enough memory for a member's name";
  return "member header " + std::to_string(number) + " is damaged, or the archive has no end mark";
}

ArchiveMember* find_member(ArchiveDirectory& directory, int64_t n) {
  if (n < 1 || n > int64_t{UINT32_MAX} || !directory.file) return nullptr;
  if (directory.current_member != nullptr && directory.member_number == n) return directory.current_member;
  // A member behind the record, or the record's own after a failed read:
  // from the first header again.
  if (n <= directory.member_number) {
    directory.member_number = 0;
    directory.next_header = directory.first_header;
  }
  while (directory.member_number < n)
    if (read_next_member(directory) != kArchiveOk) return nullptr;
  return directory.current_member;
}

}  // namespace kavro::lha
