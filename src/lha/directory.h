// The directory of an LHA archive: the member headers, read once into a list
// of records that the member stream selects from. Self-extracting archives
// are found by scanning their stub for the first method text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kavro::lha {

constexpr int kMethodChars = 5;        // "-lh5-"
constexpr int kSignatureBudget = 2048; // bytes the scan for the first header may read
// Beyond the budget, a first header that proves itself (checksum or CRC,
// known method, the next header where it says) is still found when it
// begins within this many bytes: the stubs of self-extracting archives.
constexpr uint64_t kStubScanLimit = 65536;
// What the proofs of the candidates past the first 2048 bytes may read or
// run a CRC over, besides the 64 KiB themselves, in all: the scan of a
// crafted stub costs no more than a few times its scanned bytes.
constexpr uint64_t kStubProofBudget = 4 * kStubScanLimit;
// The longest name a member may have, without its folder: one longer is
// noted and passed over.
constexpr int kBaseNameLimit = 101;
constexpr int kDirectoryLimit = 255;   // longest folder text in a directory header
constexpr uint32_t kChainTotalLimit = 65535;  // the chain's total is a 16-bit field

// Results of archive_open, archive_read_directory and archive_probe.
constexpr int kArchiveOk = 0;
constexpr int kArchiveCannotOpen = 1;
constexpr int kArchiveBad = 2;         // no header found, or a header failed
constexpr int kArchiveNoStorage = 4;
// Extra result of read_member_header: the end-of-archive byte.
constexpr int kHeaderEndOfArchive = 3;

struct ArchiveMember {
  // The member's name, whole, without its folder (at most 101 bytes), and
  // the folder it is stored in, "SONGS/" or "SONGS/MIDI/" ("" at the top):
  // from a path in the name (separated by backslashes, "/" or FFh) and from
  // the directory header. Both are upper-cased the Japanese DOS way, never
  // a second byte of a double-byte character, and point into `text`.
  const char* name = "";
  const char* folder = "";
  std::unique_ptr<char[]> text;
  // Why the member cannot be catalogued though its header reads (a name
  // longer than kBaseNameLimit, an empty one), or none: its neighbours are
  // read all the same.
  const char* flaw = nullptr;
  char method[kMethodChars + 1] = {};     // as stored, e.g. "-lh5-"
  uint32_t unpacked_size = 0;
  uint32_t data_offset = 0;               // file offset of the first packed byte
  uint32_t packed_size = 0;
  ArchiveMember* previous = nullptr;
  ArchiveMember* next = nullptr;
};

// One open archive. The caller owns it; archive_close releases what it holds.
struct ArchiveDirectory {
  std::string path;                       // "closed" after archive_close
  uint32_t file_size = 0;
  ArchiveMember* first_member = nullptr;
  // While reading the directory, the record being filled; afterwards the
  // member that archive_select_member chose (none after a failed choice).
  ArchiveMember* current_member = nullptr;
  ArchiveMember* last_member = nullptr;
  uint32_t member_count = 0;              // 32 bits: never wraps to "no member"
  // Where find_member found a record last: members are visited in order,
  // and the next one is then one step away rather than counted from the head.
  mutable ArchiveMember* found_member = nullptr;
  mutable int64_t found_number = 0;
  // Offset of the header read last: a failed one that starts at the end of
  // the file is an archive without its end mark, not a damaged header.
  uint64_t header_offset = 0;
  std::unique_ptr<platform::ReadStream> file;  // none when the open failed
  // Set once read_byte met the end of the file (or a read error) since it
  // was last cleared. Kept per directory rather than per program: one
  // directory is read at a time either way.
  bool end_of_file_seen = false;

  ArchiveDirectory() = default;
  ArchiveDirectory(const ArchiveDirectory&) = delete;
  ArchiveDirectory& operator=(const ArchiveDirectory&) = delete;
  ~ArchiveDirectory();                    // releases records left by a caller
};

// Where archive_open looks for the first member header.
enum class FirstHeader : uint8_t {
  // The stub scan: a method text in the first 2048 bytes, and in a DOS
  // program ("MZ") a header that proves itself in the first 64 KiB. Its
  // first candidate is a header at offset 0: it is the way of a file that
  // is either.
  kScan,
  kAtStart,  // a method text 2 bytes into the file, nowhere else
};

// 0: open and positioned at the first member header; 1: cannot be opened;
// 2: no member header where `where` looks. `reason`, when given, receives a
// one-line explanation of a failure for diagnostics. The directory takes
// the file over; `path` only names it.
int archive_open(std::unique_ptr<platform::File> file, const std::string& path,
                 ArchiveDirectory& directory, std::string* reason = nullptr,
                 FirstHeader where = FirstHeader::kScan);
// The same over the file the platform opens at `path`.
int archive_open(const std::string& path, ArchiveDirectory& directory,
                 std::string* reason = nullptr);
// Fills current_member from the header at the file position: 0 (the file is
// then at the next header), 2 (a bad header) or 3 (the end of the archive).
int read_member_header(ArchiveDirectory& directory);
// The one way through the headers: reads the header at the file position
// into a new record behind the last one, which becomes current_member, and
// leaves the file at the next header. 0, or as read_member_header (4: no
// storage for the record); with any result but 0 no record is left for it.
int read_next_member(ArchiveDirectory& directory);
// Releases every record; the file stays where it is. A reader that takes
// the members one at a time forgets each before it reads the next.
void forget_members(ArchiveDirectory& directory);
// 0: every header up to the end of the archive was read; 2: a header failed
// (the records read before it stay); 4: no storage for a record.
int archive_read_directory(ArchiveDirectory& directory);
// Releases every record and the file; allowed after any result of archive_open.
void archive_close(ArchiveDirectory& directory);
// 0 when `file` holds an LHA archive (its first header where `where`
// looks) whose directory reads without failure and holds at least one
// member; 2 otherwise. The file stays the caller's; its position is left
// anywhere.
int archive_probe(platform::File& file, FirstHeader where = FirstHeader::kScan);
// The same over the file at `path`; 1 when it cannot be opened.
int archive_probe(const std::string& path);
// Why a directory could not be read to its end (result 2 or 4 of
// archive_read_directory or read_member_header), naming header `number`.
std::string directory_failure(int result, uint32_t number);
// The n-th record counted from 1 in archive order; none outside 1..member_count.
ArchiveMember* find_member(const ArchiveDirectory& directory, int64_t n);

}  // namespace kavro::lha
