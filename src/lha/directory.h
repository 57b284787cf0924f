// The directory of an LHA archive: the member headers, read in archive
// order one at a time into one record, which the member stream selects.
// Self-extracting archives are found by scanning their stub for the first
// method text.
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

// Results of archive_open, read_next_member, archive_read_directory and
// archive_probe.
constexpr int kArchiveOk = 0;
constexpr int kArchiveCannotOpen = 1;
constexpr int kArchiveBad = 2;         // no header found, or a header failed
constexpr int kArchiveNoStorage = 4;
// Extra result of read_next_member: the end-of-archive byte.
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
};

// One open archive, read one header at a time in archive order into one
// record: an archive of any number of members takes the memory of one. The
// caller owns it; archive_close releases what it holds.
struct ArchiveDirectory {
  std::string path;                       // "closed" after archive_close
  uint32_t file_size = 0;
  ArchiveMember record;                   // the header read last
  // The record while it holds a member (the one archive_select_member
  // chose); none before the first header and after a failed one.
  ArchiveMember* current_member = nullptr;
  // The number of the member in the record, counted from 1, and how many
  // headers have been read without failure (after archive_read_directory,
  // every member). 32 bits: never wraps to "no member".
  uint32_t member_number = 0;
  uint32_t member_count = 0;
  uint64_t first_header = 0;              // where the first header begins
  uint64_t next_header = 0;               // where the header after the record begins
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
// The one way through the headers: reads the header after the record (the
// first after archive_open) into the record, which becomes current_member
// with the next member_number. 0, 2 (a bad header, or none can be reached),
// 3 (the end of the archive) or 4 (no storage for the name); with any
// result but 0 the record holds no member.
int read_next_member(ArchiveDirectory& directory);
// Reads every header to the end of the archive, counting them in
// member_count: 0, or the result of the header that failed (2 or 4).
int archive_read_directory(ArchiveDirectory& directory);
// The n-th member counted from 1, read into the record (from the first
// header again when it lies behind); none outside the archive.
ArchiveMember* find_member(ArchiveDirectory& directory, int64_t n);
// Releases the record and the file; allowed after any result of archive_open.
void archive_close(ArchiveDirectory& directory);
// 0 when `file` holds an LHA archive (its first header where `where`
// looks) whose directory reads without failure and holds at least one
// member; 2 otherwise. The file stays the caller's; its position is left
// anywhere.
int archive_probe(platform::File& file, FirstHeader where = FirstHeader::kScan);
// The same over the file at `path`; 1 when it cannot be opened.
int archive_probe(const std::string& path);
// Why a directory could not be read to its end (result 2 or 4 of
// archive_read_directory or read_next_member), naming header `number`.
std::string directory_failure(int result, uint32_t number);

}  // namespace kavro::lha
