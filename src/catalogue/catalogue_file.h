// The one route of every file, on the host or inside containers: LHA and the
// kinds with a definite signature first, then the format rows, then the other
// kinds; a container's entries in turn, each a level deeper. The walk opens a
// host file once, shows its progress line and hands the open file here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "container/container.h"
#include "formats/catalogue.h"
#include "listing/entry.h"
#include "platform/platform.h"

namespace kavro::catalogue {

// Containers are entered up to this many below the one on the host: a fifth
// one nested inside them is passed over with a note.
constexpr int kMaxNestingDepth = 4;
// Containers entered inside the containers of one host file, at most: a
// small file of copies nested in copies (a "bomb", or an archive that holds
// itself) would else be walked for hours. Those right inside the host file
// do not count (a CD image of thousands of archives); a collection nests
// far fewer; the rest of a host file past the budget is passed over with
// one note.
constexpr int kMaxContainersPerHostFile = 1024;
// The bytes that may be read from the files inside the containers of one
// host file, over all its nesting: this many per byte of the host file, and
// never fewer than the floor. A bomb of large members (copies of a gigabyte
// of zeros nested in copies) would else be decoded for hours; past the
// budget the rest of the host file is passed over with one note, and the run
// ends marked, as the files left out are not listed.
constexpr uint64_t kBudgetPerByte = 1024;
constexpr uint64_t kBudgetFloor = uint64_t{1} << 30;

// Tests lower the floor (0 restores kBudgetFloor).
void set_budget_floor(uint64_t bytes);

// What one host file's walk keeps over all its nesting.
struct HostRecord {
  std::string path;  // the host file as the walk names it
  uint64_t budget = 0;
  uint64_t bytes_left = 0;
  int containers_left = kMaxContainersPerHostFile;
  // Why the rest of the host file is passed over; empty while its budgets last.
  std::string spent;
  bool spent_marks_run = false;
};

// Where one file lies: passed down by value, a level deeper per container.
struct Place {
  HostRecord* host = nullptr;
  std::string name;      // the file's own name, as listed
  std::string location;  // the listing's location of the file
  std::string shown;     // the file as the notes name it: location and name
  std::string label;     // the label its entries inherit
  int depth = 0;         // 0: a host file
  // The containers from the host file inward that hold this file; they
  // belong to the walk of the container that holds it.
  std::span<const listing::ChainLink> chain;
};

// The walk's run-long buffers, one set for every host file in turn: the
// work area of a host file's format rows and the head of the file.
struct HostBuffers {
  formats::WorkPointer work;
  uint8_t head[4096];
};
// Null when the memory cannot be had: the run's message 3 is then shown,
// which ends it.
std::unique_ptr<HostBuffers> create_host_buffers();

// Catalogues a host file that the walk opened (`name` in
// run::current_dir_path): the number of listing entries written. The
// buffers' work area is cleared first. A read that failed
// anywhere is noted once, naming the file.
int catalogue_host_file(platform::File& file, const std::string& name, const std::string& label,
                        HostBuffers& buffers);

// The route of one open file at `place`: the entries written.
int catalogue_file(const Place& place, platform::File& file, uint64_t size, formats::CatalogueWork& work);

// Catalogues the entries of `file`, which `kind` accepted, lying at `place`.
// The file stays the caller's, who asks it afterwards whether a read failed.
int catalogue_container(const container::Kind& kind, platform::File& file, const Place& place);

// Where the route hands each listing entry: the run's listing writer
// (listing::write_listing), unless a test (or a sequencer of records) puts
// another in its place; null restores it.
using EntrySink = int (*)(const listing::CatalogueEntry& entry);
void set_entry_sink(EntrySink sink);

// The names the cataloguers had before the route was one, for the tests
// and the fuzz targets: a file of run::current_dir_path opened and walked.
int catalogue_plain_file(const std::string& label, const std::string& name);
int catalogue_host_container(const container::Kind& kind, const std::string& label, const std::string& name);
int catalogue_archive(const std::string& label, const std::string& name);

// The fixed texts of this module.
enum ContainerText { kPassedOver, kContainerTextCount };
extern const char* const container_texts[kContainerTextCount];

}  // namespace kavro::catalogue
