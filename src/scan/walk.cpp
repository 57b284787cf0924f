#include "scan/walk.h"

#include <cerrno>

#include "formats/catalogue.h"
#include "formats/container_catalogue.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "run/run_state.h"
#include "text/messages.h"
#include "text/text.h"

namespace kavro::scan {

namespace {

// Shift_JIS bytes; the readable form stands beside each.
enum TextIndex { kTextEntries, kTextFiles, kTextUnreadable, kTextCount };
const char* const kTexts[kTextCount] = {
    "\x8F\x88\x97\x9D\x8C\x8F\x90\x94     : %d\n",                 // 処理件数     : %d\n
    "\x91\x8D\x83t\x83@\x83" "C\x83\x8B\x90\x94 : %d\n",           // 総ファイル数 : %d\n
    "\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xF0\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1"
    " : %s (%s)\n",                                                // ディレクトリを読めません : %s (%s)\n
};

bool include_subdirectories() { return run::run_settings.has(run::kIncludeSubdirectories); }

// A directory that cannot be read (wholly or after some entries) is passed
// over with a note that names it, and the run ends marked.
void note_unreadable(const std::string& directory, const std::string& reason) {
  std::string shown = directory.empty() ? "./" : directory;
  platform::write_stderr(text::format_text(kTexts[kTextUnreadable], {text::outside_text(shown), reason}));
  run::some_unreadable = true;
}

// An entry whose attributes could not be read: a file is counted and noted,
// a directory the walk would enter is noted.
void handle_unreadable(const std::string& directory, const platform::DirEntry& entry) {
  if (entry.attribute == platform::kAttrDirectory) {
    if (include_subdirectories()) note_unreadable(directory + entry.name + "/", entry.reason);
    return;
  }
  text::count_examined(entry.name);
  formats::note_cannot_read(directory + entry.name, entry.reason);
}

void handle_file(const std::string& name, int32_t& entries_written) {
  // The progress line waits until the file proves to be there, but comes
  // before a disk-error prompt that the looking meets.
  platform::hold_line(text::progress_line(run::total_files + 1, name));
  const container::Kind* kind = nullptr;
  std::string read_failure;
  int found = classify_entry(name, &kind, &read_failure);
  if (found == kNotFound && !platform::drop_held_line()) return;
  ++run::total_files;
  platform::release_held_line();
  platform::drop_held_line();
  int written = found == kIsContainer
                    ? formats::catalogue_host_container(*kind, run::volume_label, name)
                    : formats::catalogue_plain_file(run::volume_label, name, read_failure);
  if (written > 0) entries_written += written;
}

}  // namespace

int run_scan() {
  int32_t entries_written = walk_directory(run::search_path, 0);
  if (entries_written <= 0) {
    text::show_message(text::kNothingFound, 1);
    return 0;
  }
  write_closing_counts(entries_written);
  return 0;
}

void write_closing_counts(int32_t entries_written) {
  platform::write_stderr(text::format_text(kTexts[kTextEntries], {std::to_string(entries_written)}));
  platform::write_stderr(text::format_text(kTexts[kTextFiles], {std::to_string(run::total_files)}));
}

int32_t walk_directory(const std::string& directory, int32_t entries_written) {
  run::current_dir_path = directory;
  platform::FileSystem& host = platform::file_system();
  // Each level owns its search: the walk below a subdirectory cannot disturb it.
  platform::SearchRecord record;
  bool found = host.find_first(directory + run::search_pattern, platform::kAttrAll, record);
  for (; found; found = host.find_next(record)) {
    const platform::DirEntry& entry = record.found;
    // The "." and ".." entries of a DOS directory; a hidden file whose host
    // name begins with a dot (.song.mid) is an entry like any other.
    if (entry.name.empty() || entry.name == "." || entry.name == "..") continue;
    if (!entry.reason.empty()) {
      handle_unreadable(directory, entry);
      continue;
    }
    // Only a plain directory (exactly 10h) is walked; one with any other
    // attribute bit is taken as a file, as DOS programs did.
    if (entry.attribute == platform::kAttrDirectory) {
      if (include_subdirectories()) {
        entries_written = walk_directory(directory + entry.name + "/", entries_written);
        run::current_dir_path = directory;
      }
      continue;
    }
    handle_file(entry.name, entries_written);
  }
  if (record.error != 0) note_unreadable(directory, record.reason);
  return entries_written;
}

int classify_entry(const std::string& name, const container::Kind** kind, std::string* read_failure) {
  std::string full_name = run::current_dir_path + name;
  std::string reason;
  std::unique_ptr<platform::File> file = platform::file_system().open_read(full_name, reason);
  if (file != nullptr) {
    // An LHA archive is told before the format rows look at the file; the
    // other kinds only after them (formats::catalogue_plain_file).
    const container::Kind* accepted = formats::probe_before_rows(*file);
    if (kind != nullptr) *kind = accepted;
    if (read_failure != nullptr && file->failed(reason)) *read_failure = reason;
    // Opened and probed: the file exists, and the search that would say so
    // is spared.
    return accepted != nullptr ? kIsContainer : kIsPlainFile;
  }
  // A file whose attributes cannot be read is still there: its cataloguer
  // says why it cannot be read.
  platform::SearchRecord record;
  bool found = platform::file_system().find_first(full_name, platform::kAttrAll, record);
  return found || (record.error != 0 && record.error != ENOENT) ? kIsPlainFile : kNotFound;
}

std::span<const char* const> walk_texts() { return kTexts; }

}  // namespace kavro::scan
