#include "formats/container_catalogue.h"

#include <new>

#include "archive/archive_container.h"
#include "archive/entry_name.h"
#include "container/borrowed_file.h"
#include "formats/catalogue.h"
#include "formats/file_byte_source.h"
#include "image/image_formats.h"
#include "lha/lha_container.h"
#include "platform/text_stream.h"
#include "run/run_state.h"
#include "text/messages.h"
#include "text/text.h"

namespace kavro::formats {

const char* const container_texts[kContainerTextCount] = {
    // 読み飛ばします : %s (%s)\n
    "\x93\xC7\x82\xDD\x94\xF2\x82\xCE\x82\xB5\x82\xDC\x82\xB7 : %s (%s)\n",
};

namespace {

// The kinds of container, tried in this order: a new kind is one more row.
// LHA first: its archives stay with kavro's own reader whatever else might
// take them. Disk images follow the archives: their probes look at sizes and
// headers an archive never has, the raw size table last of all.
const container::Kind kProgramKinds[] = {
    lha::kLhaKind,
    archive::archive_kinds[0], archive::archive_kinds[1], archive::archive_kinds[2], archive::archive_kinds[3],
    archive::archive_kinds[4], archive::archive_kinds[5], archive::archive_kinds[6], archive::archive_kinds[7],
    image::kNfdR0Kind, image::kNfdR1Kind, image::kFddKind, image::kNhdKind, image::kSlhKind,
    image::kHddKind,   image::kVhdKind,   image::kFdiKind, image::kHdiKind, image::kD88Kind,
    image::kDcpKind,   image::kDipKind,   image::kThdKind, image::kRawKind,
};
static_assert(archive::archive_kind_count == 8, "every libarchive kind has its row above");

std::span<const container::Kind> kinds = kProgramKinds;

const std::string kTooDeep = "containers nested more than " + std::to_string(kMaxNestingDepth) + " deep";
const std::string kTooMany =
    "more than " + std::to_string(kMaxContainersPerHostFile) + " containers nested inside it: the rest is passed over";

// What is left of the budget of the host file being walked.
int containers_left = 0;
bool budget_spent = false;

void note_passed_over(const std::string& shown, const std::string& reason) {
  platform::write_stderr(
      text::format_text(container_texts[kPassedOver], {text::outside_text(shown), reason}));
}

// One container being walked: what its entries share.
struct ContainerWalk {
  container::Container& container;
  CatalogueWork& work;
  const std::string& location;
  const std::string& label;
  int depth;
  // The volume label last shown on the screen for this container's entries.
  std::string shown_label;
  bool label_shown = false;
};

// A disk image shows each volume's label as the volume is entered, before
// the progress line of its first file.
void show_volume_label(ContainerWalk& walk, const container::Entry& entry) {
  if (!entry.own_label || (walk.label_shown && walk.shown_label == entry.label)) return;
  text::show_label_line(entry.label);
  walk.shown_label = entry.label;
  walk.label_shown = true;
}

// The entry's file, once open: a container of a kind of the table is
// entered, any other file is catalogued as a plain file would be.
// The entry as a file of its own: what the format rows make of it.
int catalogue_as_file(ContainerWalk& walk, platform::File& file, const container::Entry& entry,
                      const std::string& location, const std::string& shown, const std::string& label) {
  if (!file.seek(0)) {
    note_cannot_read(shown, "the file cannot be positioned");
    return 0;
  }
  FileByteSource source(file);
  return catalogue_source(walk.work, source, entry.name, location, entry.size, true, label);
}

// A container found inside a container is entered in turn, within the depth
// and the budget.
int enter_nested(ContainerWalk& walk, const container::Kind& kind, platform::File& file, const std::string& shown,
                 const std::string& label) {
  if (walk.depth >= kMaxNestingDepth) {
    note_passed_over(shown, kTooDeep);
    return 0;
  }
  // The containers right inside the host file (a CD image of a thousand
  // archives) cost no budget: a bomb needs copies inside copies.
  if (walk.depth >= 1) {
    if (containers_left == 0) {
      budget_spent = true;
      return 0;
    }
    --containers_left;
  }
  return catalogue_container(kind, file, shown, label, walk.depth + 1);
}

// An LHA archive is taken for one first, as on the host; then the format
// rows; only an entry that none of them accepts is probed for the other
// kinds, so that a music member is not decoded for the probes and again for
// its title.
int catalogue_entry_file(ContainerWalk& walk, platform::File& file, const container::Entry& entry,
                         const std::string& location, const std::string& shown, const std::string& label) {
  if (const container::Kind* kind = probe_before_rows(file); kind != nullptr)
    return enter_nested(walk, *kind, file, shown, label);
  if (int written = catalogue_as_file(walk, file, entry, location, shown, label); written > 0) return written;
  std::string reason;
  if (file.failed(reason)) return 0;
  const container::Kind* kind = probe_after_rows(file);
  return kind != nullptr ? enter_nested(walk, *kind, file, shown, label) : 0;
}

int catalogue_entry(ContainerWalk& walk, const container::Entry& entry) {
  show_volume_label(walk, entry);
  text::count_examined(entry.name);
  const std::string location = walk.location + entry.folder;
  const std::string shown = join_location(location, entry.name);
  if (entry.note == container::EntryNote::kUnreadable) {
    note_cannot_read(shown, entry.reason);
    return 0;
  }
  if (entry.note == container::EntryNote::kPassedOver) {
    note_passed_over(shown, entry.reason);
    return 0;
  }
  std::string reason;
  std::unique_ptr<platform::File> file = walk.container.open(reason);
  if (file == nullptr) {
    note_cannot_read(shown, reason);
    return 0;
  }
  const std::string label = !entry.label.empty() ? entry.label
                            : entry.own_label  ? text::missing_label()
                                               : walk.label;
  int written = catalogue_entry_file(walk, *file, entry, location, shown, label);
  if (file->failed(reason)) note_cannot_read(shown, reason);
  return written;
}

}  // namespace

void set_container_kinds(std::span<const container::Kind> table) {
  kinds = table.empty() ? std::span<const container::Kind>(kProgramKinds) : table;
}

namespace {

const container::Kind* probe_kinds(platform::File& file, std::span<const container::Kind> table) {
  std::string reason;
  for (const container::Kind& kind : table) {
    if (file.seek(0) && kind.probe(file)) return &kind;
    // A file that cannot be read is tried no further: every later probe
    // would meet the same fault (and its prompt) again.
    if (file.failed(reason)) return nullptr;
  }
  return nullptr;
}

}  // namespace

const container::Kind* probe_before_rows(platform::File& file) { return probe_kinds(file, kinds.first(1)); }

const container::Kind* probe_after_rows(platform::File& file) { return probe_kinds(file, kinds.subspan(1)); }

int catalogue_container(const container::Kind& kind, platform::File& file, const std::string& location,
                        const std::string& label, int depth) {
  std::string reason;
  std::unique_ptr<platform::File> borrowed(new (std::nothrow) container::BorrowedFile(file));
  if (!borrowed) {
    note_cannot_read(location, "not enough memory");
    return 0;
  }
  if (!file.seek(0)) {
    note_cannot_read(location, "the file cannot be positioned");
    return 0;
  }
  std::unique_ptr<container::Container> opened = kind.open(std::move(borrowed), reason);
  if (opened == nullptr) {
    note_cannot_read(location, reason);
    return 0;
  }
  // The entry and its texts serve every entry of the container: an entry's
  // magic reads start from what the entry before it left in the field.
  WorkPointer work(create_catalogue_work());
  if (work == nullptr) {
    text::show_message(text::kOutOfMemory, text::kFatal);
    return 0;
  }
  ContainerWalk walk{*opened, *work, location, label, depth, "", false};
  int written = 0;
  if (depth == 0) {
    containers_left = kMaxContainersPerHostFile;
    budget_spent = false;
  }
  for (container::Entry entry; !budget_spent && opened->next(entry);) {
    // The one file of a compressed file is named after the container.
    if (entry.name.empty()) entry.name = archive::name_inside_compressed(location.substr(location.rfind('/') + 1));
    written += catalogue_entry(walk, entry);
  }
  // A container cut short by a failed read of its own file is noted once,
  // with the system's reason, by whoever opened that file.
  if (!opened->error().empty() && !budget_spent && !file.failed(reason))
    note_cannot_read(location, opened->error());
  if (depth == 0 && budget_spent) note_passed_over(location, kTooMany);
  return written;
}

int catalogue_host_container(const container::Kind& kind, const std::string& label, const std::string& name) {
  // The walk found the container here a moment ago, but the file may have
  // changed or gone since.
  const std::string path = run::current_dir_path + name;
  std::string reason;
  std::unique_ptr<platform::File> file = platform::file_system().open_read(path, reason);
  if (file == nullptr) {
    note_cannot_read(path, reason);
    return 0;
  }
  const std::string location = join_location(host_location(), name);
  int written = catalogue_container(kind, *file, location, label, 0);
  if (file->failed(reason)) note_cannot_read(location, reason);
  return written;
}

}  // namespace kavro::formats
