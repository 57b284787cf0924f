// The one seam every container is read through: an LHA archive, a disk-image
// volume, an archive read by libarchive, a compressed file. Each opens from a
// seekable byte source (the platform's File: read, seek, size) and yields its
// files as seekable byte sources, so the cataloguer does not care where a
// source comes from and containers nest to any depth the run allows.
//
// This header is the contract only. The readers live in folders of their own
// (lha/, image/, archive/) and include nothing but this and platform/; the
// cataloguer that walks a container and enters the containers found inside it
// lives with the other cataloguers (formats/).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace kavro::container {

// What a container says about one of its entries besides the file itself.
enum class EntryNote : uint8_t {
  kNone,        // an ordinary file: open() reads it
  kUnreadable,  // named but cannot be read (encrypted, damaged, a bad chain):
                // the cataloguer writes a note with `reason` and the run ends
                // with the status for "some files could not be read"
  kPassedOver,  // deliberately not read (a volume without a DOS file system):
                // a one-line note with `reason`, no change of exit status
};

// One file inside a container, as next() presents it.
struct Entry {
  // The entry's own name as Shift_JIS bytes, whole, without its folder.
  std::string name;
  // What follows the container's name in the location of this entry: empty
  // for an archive's top level, "/SONGS/" for an archive folder; an image
  // begins it with its own mark, ":/SONGS/" or ":2:/MUSIC/" (partition or
  // disk number) so that a reader sees where the host path ends.
  std::string folder;
  uint64_t size = 0;
  // DOS attribute bits where the container keeps them (FAT); the walk's
  // attribute mask decides whether hidden and system files are catalogued.
  uint8_t attribute = platform::kAttrArchive;
  // The label of the volume that holds the entry; empty: the label of the
  // enclosing container (in the end, the run's label line).
  std::string label;
  // The container reads volumes and knows their labels (a disk image): an
  // empty label then means the volume has none, not that it inherits one.
  bool own_label = false;
  // Where an image holds several: the 1-based number of the disk of a
  // multi-disk file (D88) or of the hard-disk partition the entry lies on;
  // 0 where the image has none. The JSON listing shows them in the chain.
  int volume = 0;
  int partition = 0;
  EntryNote note = EntryNote::kNone;
  std::string reason;  // with a note: the reason, in the system's words
  // The note speaks of the container itself, or of the volume that `folder`
  // names (a disk without a DOS file system), not of a file in it: it is
  // written naming the container, with no progress line and no count.
  bool about_container = false;
};

class Container {
 public:
  virtual ~Container() = default;
  // The next entry in the container's own order; false at the end, or when
  // nothing more can be read (error() then says why).
  virtual bool next(Entry& entry) = 0;
  // Opens the entry that next() returned last as a seekable byte source,
  // which stays valid until the next call of next() (a forward-only reader
  // may share its state with it); null with `reason` when it cannot be read.
  virtual std::unique_ptr<platform::File> open(std::string& reason) = 0;
  // Empty after a clean end; otherwise why the rest of the container could
  // not be read (the cataloguer notes it, the entries before stay listed).
  virtual const std::string& error() const = 0;
};

// One kind of container, all that is said of it: its name, a cheap test on
// the first bytes and the size, the open, and where the cataloguer tries it.
// Each reader folder exports one list of its kinds; the cataloguer tries
// every file for, in turn: each kind's definite signature, the probes of the
// kinds tried before the format rows, the format rows, the other probes.
struct Kind {
  const char* name;  // the kind as the listing's chain shows it: "LHA", "FDI", "ZIP"...
  // True when `file` holds this kind; the file's position is left anywhere.
  bool (*probe)(platform::File& file);
  // Takes the file over; null with `reason` when it cannot be read after all.
  std::unique_ptr<Container> (*open)(std::unique_ptr<platform::File> file, std::string& reason);
  // True only when the file carries the kind's own mark where the kind puts
  // it (a ZIP header at 0, "ustar" at 257): such a file is this kind before
  // any probe that scans for a mark elsewhere. Null: the kind has none. It
  // may be the probe itself.
  bool (*signature)(platform::File& file) = nullptr;
  // The probe is tried before the format rows (a music member of an archive
  // must not be taken for a song of its own); the others after them, on a
  // file that no row accepts.
  bool before_rows = false;
};

}  // namespace kavro::container
