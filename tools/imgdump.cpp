// imgdump: shows what a disk image holds, through the same image readers
// that kavro uses: its disks and volumes with their geometry, file system
// and label, the files of one volume, or the bytes of one file. Nothing is
// extracted to disk.
//
//   imgdump IMAGE                  one line per volume
//   imgdump IMAGE :N:              the files of the volume (":" for the only one)
//   imgdump IMAGE :N:/FOLDER/FILE  the bytes of one file
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "image/fat.h"
#include "image/fat_directory.h"
#include "image/image_formats.h"
#include "image/partition.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "text/text.h"
#include "tool.h"

namespace {

using namespace kavro;

using tools::kExitFailed;
using tools::kExitOk;

constexpr char kUsage[] =
    "usage: imgdump IMAGE                   list the disks and volumes of a disk image\n"
    "       imgdump IMAGE :N:               list the files of volume N (\":\" when there is one)\n"
    "       imgdump IMAGE :N:/FOLDER/FILE   write the bytes of one file\n";

constexpr tools::Tool kTool = {"imgdump", kUsage};

int fail(const std::string& subject, const std::string& why) { return tools::fail(kTool, subject, why); }


// Closes standard output as well, so it can run only once, as the last step of a listing. A failed
// close counts like a failed write, and the message is already out when it returns false.
bool write_out(const std::string& text) {
  std::string why;
  platform::OutputFile& out = platform::streams().standard_output();
  if (platform::write_text(out, text, why) && out.close(why)) return true;
  fail("standard output", why);
  return false;
}

// `file` owns the open image, while `format` is a plain pointer the struct does not free. Both are
// set once open_image returns true.
struct OpenImage {
  std::unique_ptr<platform::File> file;
  const image::ImageFormat* format = nullptr;
};

bool open_image(const std::string& path, OpenImage& image) {
  std::string reason;
  image.file = platform::file_system().open_read(path, reason);
  // fail() returns kExitFailed, which is 1 and would convert to true here; the comma expression
  // discards it and returns false.
  if (image.file == nullptr) return fail(path, "cannot be opened: " + reason), false;
  image.format = image::probe_image(*image.file);
  if (image.format == nullptr) return fail(path, "not a disk image kavro reads"), false;
  return true;
}

std::string geometry_text(const image::Geometry& g) {
  // Four 32-bit numbers of at most 10 digits, three separators of 3 characters and the terminator
  // need 50 bytes at most.
  char text[80];
  std::snprintf(text, sizeof text, "%" PRIu32 " x %" PRIu32 " x %" PRIu32 " x %" PRIu32, g.cylinders, g.heads,
                g.sectors, g.sector_bytes);
  return text;
}

// Builds one listing line, newline included. Mark and offset come first whatever follows, so a
// volume that cannot be mounted still shows where it lies.
std::string volume_line(image::DiskReader& reader, const image::VolumeSpot& spot, const std::string& mark,
                        const std::string& disk_name) {
  char text[160];
  std::snprintf(text, sizeof text, "%-5s offset %-11" PRIu64 " ", mark.c_str(), spot.offset);
  // The copy is needed because `text` is formatted a second time below for the FAT details.
  std::string line = text;
  // A spot that already carries its reason is reported without trying to mount it.
  if (!spot.passed_over.empty()) return line + "passed over: " + spot.passed_over + "\n";
  image::FatVolume volume;
  std::string reason;
  image::MountResult mounted = image::mount_fat(reader, spot.offset, volume, reason);
  // kNoDos is worded as passed over, as for the spots above; other results short of kFat are shown
  // as unreadable.
  if (mounted != image::MountResult::kFat) {
    return line + (mounted == image::MountResult::kNoDos ? "passed over: " : "unreadable: ") + reason + "\n";
  }
  image::FatTable fat(reader, volume);
  std::string label = image::volume_label(image::root_label(fat), volume.boot_label, disk_name);
  std::snprintf(text, sizeof text, "FAT%-2d %s %5" PRIu32 "-byte sectors %6" PRIu32 "-byte clusters %9" PRIu32 " clusters ",
                volume.fat_bits, volume.has_bpb ? "BPB   " : "no BPB", volume.sector_bytes, volume.cluster_bytes,
                volume.cluster_count);
  return line + text + "label " + (label.empty() ? "(none)" : text::outside_text(label)) + "\n";
}

// Gathers the whole listing before writing, so a failing layout() leaves standard output empty. A
// disk or volume that cannot be read becomes a line of the listing and does not change the exit
// status.
int list_volumes(const std::string& path) {
  OpenImage image;
  if (!open_image(path, image)) return kExitFailed;
  std::vector<image::Disk> disks;
  std::string reason;
  if (!image.format->layout(*image.file, disks, reason)) return fail(path, reason);
  std::string text;
  for (size_t d = 0; d < disks.size(); ++d) {
    image::Disk& disk = disks[d];
    bool described = image::describe_disk(*image.file, disk, reason);
    text += "disk " + std::to_string(d + 1) + " (" + image.format->name + "): " +
            (disk.medium == image::Medium::kFloppy ? "floppy " : "hard disk ") + geometry_text(disk.geometry) + ", " +
            std::to_string(disk.size) + " bytes";
    if (!disk.name.empty()) text += ", name " + text::outside_text(disk.name);
    text += "\n";
    // find_volumes has not run for this disk, so its mark is made as for one partition and
    // partition number 0.
    if (!described) text += "  " + image::volume_mark(disks.size(), d, 1, 0) + " unreadable: " + reason + "\n";
    if (!described) continue;
    image::DiskReader reader(*image.file, disk);
    std::vector<image::VolumeSpot> spots = image::find_volumes(reader);
    size_t partitions = 0;
    // Counts the spots that lie in a partition before any line is made, since volume_mark takes
    // the total. names_volume counts the same way, so that the marks it compares are those listed
    // here.
    for (const image::VolumeSpot& spot : spots) partitions += spot.partition > 0 ? 1 : 0;
    for (const image::VolumeSpot& spot : spots) {
      text += "  " + volume_line(reader, spot, image::volume_mark(disks.size(), d, partitions, spot.partition),
                                 disk.name);
    }
  }
  return write_out(text) ? kExitOk : kExitFailed;
}

// Whether the image has a volume `mark`, whatever it holds: an empty
// volume lists nothing and is no error.
bool names_volume(const std::string& path, const std::string& mark) {
  // Opens the image afresh, because walk_volume has handed its own file over to the container by
  // the time it asks.
  OpenImage image;
  std::vector<image::Disk> disks;
  std::string reason;
  if (!open_image(path, image) || !image.format->layout(*image.file, disks, reason)) return false;
  for (size_t d = 0; d < disks.size(); ++d) {
    // A disk that cannot be described offers no marks, but the search goes on with the disks after
    // it.
    if (!image::describe_disk(*image.file, disks[d], reason)) continue;
    image::DiskReader reader(*image.file, disks[d]);
    std::vector<image::VolumeSpot> spots = image::find_volumes(reader);
    size_t partitions = 0;
    for (const image::VolumeSpot& spot : spots) partitions += spot.partition > 0 ? 1 : 0;
    for (const image::VolumeSpot& spot : spots) {
      if (image::volume_mark(disks.size(), d, partitions, spot.partition) == mark) return true;
    }
  }
  return false;
}

// Lists the files of the volume `mark`, or writes the file at `location`.
int walk_volume(const std::string& path, const std::string& mark, const std::string& location) {
  // One pass over the container's entries serves both uses: an empty `location` collects a
  // listing, any other stops at the first match and writes its bytes.
  OpenImage image;
  if (!open_image(path, image)) return kExitFailed;
  std::string reason;
  // The container takes over the file here, so `image.file` must not be used below; `image.format`
  // stays usable.
  std::unique_ptr<container::Container> files = image.format->kind.open(std::move(image.file), reason);
  if (files == nullptr) return fail(path, reason);
  std::string text;
  bool found_volume = false;
  container::Entry entry;
  while (files->next(entry)) {
    // The slash check keeps the mark ":" from matching a folder such as ":1:/DOS/", where "1"
    // follows. Once compare() finds the prefix, the index is at most the folder's length, where a
    // std::string yields a null character.
    if (entry.folder.compare(0, mark.size(), mark) != 0 || entry.folder[mark.size()] != '/') continue;
    found_volume = true;
    // With mark ":1:", folder ":1:/DOS/" and name "A.TXT" this gives "/DOS/A.TXT".
    std::string inside = entry.folder.substr(mark.size()) + entry.name;
    if (!location.empty()) {
      // The path must match exactly, letter case included. Entries with a note are never opened,
      // so asking for one ends in "no file" below.
      if (entry.folder + entry.name != location || entry.note != container::EntryNote::kNone) continue;
      std::unique_ptr<platform::File> file = files->open(reason);
      if (file == nullptr) return fail(path, text::outside_text(location) + ": " + reason);
      // write_raw has printed its own message when it returns false.
      if (!tools::write_raw(kTool, path, [&](uint8_t* buffer, size_t n) { return file->read(buffer, n); }))
        return kExitFailed;
      std::string why;
      // A read of 0 bytes ends write_raw both at the end of the file and at an error; only
      // failed() tells them apart. The bytes before the error have been written by then.
      if (file->failed(why)) return fail(path, text::outside_text(location) + ": " + why);
      // write_raw leaves the output open, so a failure that shows only on closing is caught here.
      if (!platform::streams().standard_output().unconverted().close(why)) return fail("standard output", why);
      return kExitOk;
    }
    char line[64];
    // Noted entries are listed with their reason in place of size and attribute.
    if (entry.note != container::EntryNote::kNone) {
      text += (entry.note == container::EntryNote::kPassedOver ? "passed over: " : "unreadable: ") +
              text::outside_text(inside) + ": " + entry.reason + "\n";
      continue;
    }
    std::snprintf(line, sizeof line, "%10" PRIu64 " %02X ", entry.size, entry.attribute);
    text += line + text::outside_text(inside) + "\n";
  }
  if (!location.empty()) return fail(path, "no file " + text::outside_text(location));
  // No entry matched, which an empty volume and a wrong mark have in common; names_volume
  // separates them, and is asked only in this case.
  if (!found_volume && !names_volume(path, mark)) return fail(path, "no volume " + mark);
  return write_out(text) ? kExitOk : kExitFailed;
}

// ":" or ":N:" at the start of `text`; its length, 0 when there is none.
size_t mark_length(const std::string& text) {
  if (text.empty() || text[0] != ':') return 0;
  if (text.size() == 1 || text[1] == '/') return 1;
  // Takes up to five digits. ":12:" stops at index 3 on the colon and gives 4; "::" has no digit
  // and ":123456:" stops on the "6", so both give 0.
  size_t at = 1;
  while (at < text.size() && at < 6 && text[at] >= '0' && text[at] <= '9') ++at;
  return at > 1 && at < text.size() && text[at] == ':' ? at + 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  tools::ToolRun run(kTool, argc, argv);
  if (run.finished()) return run.status();
  const std::vector<std::string>& operands = run.operands();
  if (operands.size() == 1) return list_volumes(operands[0]);
  if (operands.size() == 2) {
    const std::string& where = operands[1];
    size_t mark = mark_length(where);
    // Something other than a slash after the mark, as in ":1:X", falls through to the usage error.
    if (mark > 0 && (where.size() == mark || where[mark] == '/')) {
      // ":1:" and ":1:/" name no file, nor does a path ending in a slash; these pass an empty
      // location, which lists the whole volume. ":1:/A" is longer than mark and slash, so it is a
      // file.
      bool file = where.size() > mark + 1 && where.back() != '/';
      return walk_volume(operands[0], where.substr(0, mark), file ? where : "");
    }
  }
  return run.usage_error();
}
