#include "catalogue/catalogue_file.h"

#include <memory>
#include <new>
#include <vector>

#include "archive/entry_name.h"
#include "catalogue/head_file.h"
#include "catalogue/kinds.h"
#include "container/borrowed_file.h"
#include "formats/file_byte_source.h"
#include "lha/lha_container.h"
#include "listing/writers.h"
#include "platform/sjis.h"
#include "platform/text_stream.h"
#include "run/run_state.h"
#include "text/messages.h"
#include "text/text.h"

namespace kavro::catalogue {

const char* const container_texts[kContainerTextCount] = {
    // 読み飛ばします : %s (%s)\n
    "\x93\xC7\x82\xDD\x94\xF2\x82\xCE\x82\xB5\x82\xDC\x82\xB7 : %s (%s)\n",
};

namespace {

using formats::CatalogueWork;
using formats::join_location;
using formats::note_cannot_read;

uint64_t budget_floor = kBudgetFloor;
EntrySink entry_sink = listing::write_listing;

const std::string kTooDeep = "containers nested more than " + std::to_string(kMaxNestingDepth) + " deep";
const std::string kTooMany =
    "more than " + std::to_string(kMaxContainersPerHostFile) + " containers nested inside it: the rest is passed over";

std::string too_large(uint64_t budget) {
  return "expands past " + std::to_string(budget) + " bytes: the rest is passed over";
}

void note_passed_over(const std::string& shown, const std::string& reason) {
  platform::write_stderr(text::format_text(container_texts[kPassedOver], {text::outside_text(shown), reason}));
}

// A file inside a container, read against its host file's budget: every
// read counts, the title searches' included. Once the budget is spent, the
// file reads as ended, and so does every other of that host file.
class BudgetedFile final : public platform::File {
 public:
  BudgetedFile(platform::File& file, HostRecord& host) : file_(file), host_(host) {}
  size_t read(uint8_t* buffer, size_t n) override {
    if (!host_.spent.empty()) return 0;
    if (n > host_.bytes_left) n = static_cast<size_t>(host_.bytes_left);
    if (n == 0) {
      host_.spent = too_large(host_.budget);
      host_.spent_marks_run = true;
      return 0;
    }
    size_t got = file_.read(buffer, n);
    host_.bytes_left -= got;
    return got;
  }
  bool seek(uint64_t offset) override { return file_.seek(offset); }
  uint64_t size() override { return file_.size(); }
  bool failed(std::string& reason) const override { return file_.failed(reason); }

 private:
  platform::File& file_;
  HostRecord& host_;
};

// One container being walked: what its entries share.
struct ContainerWalk {
  container::Container& container;
  platform::File& file;  // the container's own
  CatalogueWork& work;
  const Place& place;  // the container's own
  std::vector<listing::ChainLink> chain;  // the entries': the container's and this one
  // The volume label last shown on the screen for this container's entries.
  std::string shown_label;
  bool label_shown = false;
  // The head of the entry being catalogued, one entry at a time.
  uint8_t head[kHeadBytes];
};

// A disk image shows each volume's label as the volume is entered, before
// the progress line of its first file.
void show_volume_label(ContainerWalk& walk, const container::Entry& entry) {
  if (!entry.own_label || (walk.label_shown && walk.shown_label == entry.label)) return;
  text::show_label_line(entry.label);
  walk.shown_label = entry.label;
  walk.label_shown = true;
}

// The file as the format rows make of it: an entry written when a row
// accepts it, unless the host file's budget ran out while it was read.
int catalogue_as_file(const Place& place, platform::File& file, uint64_t size, CatalogueWork& work) {
  if (!file.seek(0)) {
    note_cannot_read(place.shown, "the file cannot be positioned");
    return 0;
  }
  formats::FileByteSource source(file);
  const formats::FormatEntry* row = formats::accepting_row(work, source, place.name);
  if (row == nullptr) return 0;
  formats::fill_entry(work, source, *row, place.name, place.location, size, place.depth > 0, place.label);
  if (!place.host->spent.empty()) return 0;
  work.entry.chain = place.chain;
  work.entry.host_file = place.host->path;
  entry_sink(work.entry);
  return 1;
}

// A container found in a file is entered, within the depth and the budget.
int enter(const container::Kind& kind, platform::File& file, const Place& place) {
  if (place.depth > kMaxNestingDepth) {
    note_passed_over(place.shown, kTooDeep);
    return 0;
  }
  // The containers right inside the host file (a CD image of a thousand
  // archives) cost no budget: a bomb needs copies inside copies.
  if (place.depth >= 2) {
    if (place.host->containers_left == 0) {
      place.host->spent = kTooMany;
      return 0;
    }
    --place.host->containers_left;
  }
  return catalogue_container(kind, file, place);
}

// An entry whose note speaks of its container, or of the volume its folder
// names: the note names them, and no file is shown or counted.
void note_about_container(const ContainerWalk& walk, const container::Entry& entry) {
  // ":2:/" names partition 2; the ":/" of an image of one volume names
  // nothing more than the image.
  const std::string& folder = entry.folder;
  const std::string shown =
      walk.place.shown + (folder.size() > 2 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : "");
  if (entry.note == container::EntryNote::kUnreadable) note_cannot_read(shown, entry.reason);
  if (entry.note == container::EntryNote::kPassedOver) note_passed_over(shown, entry.reason);
}

int catalogue_entry(ContainerWalk& walk, container::Entry& entry) {
  if (entry.about_container) {
    note_about_container(walk, entry);
    return 0;
  }
  show_volume_label(walk, entry);
  text::count_examined(entry.name);
  Place place;
  place.host = walk.place.host;
  place.name = entry.name;
  place.location = walk.place.shown + entry.folder;
  place.shown = join_location(place.location, entry.name);
  place.depth = walk.place.depth + 1;
  if (entry.note == container::EntryNote::kUnreadable) {
    note_cannot_read(place.shown, entry.reason);
    return 0;
  }
  if (entry.note == container::EntryNote::kPassedOver) {
    note_passed_over(place.shown, entry.reason);
    return 0;
  }
  std::string reason;
  // A fault of the container's own file met before this entry (a probe that
  // read its whole directory) is the container's to note, not the entry's.
  const bool failed_before = walk.file.failed(reason);
  std::unique_ptr<platform::File> file = walk.container.open(reason);
  if (file == nullptr) {
    note_cannot_read(place.shown, reason);
    return 0;
  }
  place.label = !entry.label.empty() ? entry.label : entry.own_label ? text::missing_label() : walk.place.label;
  // The container's link tells where in it the entry lies: its disk or
  // partition.
  walk.chain.back().volume = entry.volume;
  walk.chain.back().partition = entry.partition;
  place.chain = walk.chain;
  BudgetedFile budgeted(*file, *place.host);
  HeadFile head(budgeted, walk.head);
  int written = catalogue_file(place, head, entry.size, walk.work);
  if (!failed_before && file->failed(reason)) note_cannot_read(place.shown, reason);
  return written;
}

HostRecord host_record(const std::string& path, uint64_t size) {
  HostRecord host;
  host.path = path;
  host.budget = size > budget_floor / kBudgetPerByte ? size * kBudgetPerByte : budget_floor;
  host.bytes_left = host.budget;
  return host;
}

Place host_place(HostRecord& host, const std::string& name, const std::string& label) {
  Place place;
  place.host = &host;
  place.name = name;
  place.location = formats::host_location();
  place.shown = join_location(place.location, name);
  place.label = label;
  return place;
}

// The notes a host file gets at its end, once each: the budget that ran out,
// then a read of the file itself that failed anywhere.
int finish_host_file(const Place& place, platform::File& file, int written) {
  const HostRecord& host = *place.host;
  if (!host.spent.empty()) {
    note_passed_over(place.shown, host.spent);
    if (host.spent_marks_run) text::count_unreadable_note();
  }
  std::string reason;
  if (file.failed(reason)) note_cannot_read(place.shown, reason);
  return written;
}

}  // namespace

void set_entry_sink(EntrySink sink) { entry_sink = sink != nullptr ? sink : listing::write_listing; }

void set_budget_floor(uint64_t bytes) { budget_floor = bytes != 0 ? bytes : kBudgetFloor; }

int catalogue_file(const Place& place, platform::File& file, uint64_t size, CatalogueWork& work) {
  if (const container::Kind* kind = probe_before_rows(file); kind != nullptr) return enter(*kind, file, place);
  if (int written = catalogue_as_file(place, file, size, work); written > 0) return written;
  std::string reason;
  if (file.failed(reason) || !place.host->spent.empty()) return 0;
  const container::Kind* kind = probe_after_rows(file);
  return kind != nullptr ? enter(*kind, file, place) : 0;
}

int catalogue_container(const container::Kind& kind, platform::File& file, const Place& place) {
  std::string reason;
  std::unique_ptr<platform::File> borrowed(new (std::nothrow) container::BorrowedFile(file));
  if (!borrowed) {
    note_cannot_read(place.shown, "not enough memory");
    return 0;
  }
  if (!file.seek(0)) {
    note_cannot_read(place.shown, "the file cannot be positioned");
    return 0;
  }
  std::unique_ptr<container::Container> opened = kind.open(std::move(borrowed), reason);
  if (opened == nullptr) {
    note_cannot_read(place.shown, reason);
    return 0;
  }
  // The entry and its texts serve every entry of the container: an entry's
  // magic reads start from what the entry before it left in the field.
  formats::WorkPointer work(formats::create_catalogue_work());
  if (work == nullptr) {
    text::show_message(text::kOutOfMemory, text::kFatal);
    return 0;
  }
  ContainerWalk walk{*opened, file, *work, place, {place.chain.begin(), place.chain.end()}, "", false, {}};
  walk.chain.push_back(listing::ChainLink{place.name, kind.name, 0, 0});
  HostRecord& host = *place.host;
  int written = 0;
  for (container::Entry entry; host.spent.empty() && opened->next(entry);) {
    // The one file of a compressed file is named after the container.
    if (entry.name.empty() && entry.note == container::EntryNote::kNone)
      entry.name = archive::name_inside_compressed(place.name);
    // Every entry's name takes the form a host name takes, for the rows'
    // tests and the listing alike.
    entry.name = platform::present_entry_name(entry.name);
    written += catalogue_entry(walk, entry);
  }
  // A container cut short by a failed read of its own file is noted once,
  // with the system's reason, by whoever opened that file.
  if (!opened->error().empty() && host.spent.empty() && !file.failed(reason))
    note_cannot_read(place.shown, opened->error());
  return written;
}

int catalogue_host_file(platform::File& file, const std::string& name, const std::string& label,
                        HostBuffers& buffers) {
  HostRecord host = host_record(run::current_dir_path + name, file.size());
  const Place place = host_place(host, name, label);
  *buffers.work = CatalogueWork{};
  HeadFile head(file, buffers.head);
  return finish_host_file(place, file, catalogue_file(place, head, file.size(), *buffers.work));
}

namespace {

// The walk found the file here a moment ago, but it may have changed or
// gone since; a directory the walk took for a file needs no note.
std::unique_ptr<platform::File> open_walked(const std::string& name) {
  const std::string path = run::current_dir_path + name;
  std::string reason;
  std::unique_ptr<platform::File> file = platform::file_system().open_read(path, reason);
  platform::SearchRecord record;
  if (file == nullptr && !(platform::file_system().find_first(path, platform::kAttrAll, record) &&
                           (record.found.attribute & platform::kAttrDirectory) != 0))
    note_cannot_read(path, reason);
  return file;
}

}  // namespace

std::unique_ptr<HostBuffers> create_host_buffers() {
  std::unique_ptr<HostBuffers> buffers = std::make_unique<HostBuffers>();
  buffers->work.reset(formats::create_catalogue_work());
  if (buffers->work != nullptr) return buffers;
  text::show_message(text::kOutOfMemory, text::kFatal);
  return nullptr;
}

int catalogue_plain_file(const std::string& label, const std::string& name) {
  std::unique_ptr<HostBuffers> buffers = create_host_buffers();
  if (buffers == nullptr) return 0;
  std::unique_ptr<platform::File> file = open_walked(name);
  return file != nullptr ? catalogue_host_file(*file, name, label, *buffers) : 0;
}

int catalogue_host_container(const container::Kind& kind, const std::string& label, const std::string& name) {
  std::unique_ptr<platform::File> file = open_walked(name);
  if (file == nullptr) return 0;
  HostRecord host = host_record(run::current_dir_path + name, file->size());
  const Place place = host_place(host, name, label);
  return finish_host_file(place, *file, catalogue_container(kind, *file, place));
}

int catalogue_archive(const std::string& label, const std::string& name) {
  return catalogue_host_container(lha::kLhaKind, label, name);
}

}  // namespace kavro::catalogue
