#include "scan/walk.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/kinds.h"
#include "formats/catalogue.h"
#include "platform/dos_name.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "run/run_state.h"
#include "sequence/sequencer.h"
#include "listing/writers.h"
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

// Each file, and each note the walk makes, is a job of the sequencer: the
// workers catalogue files at once, and their records are written in the
// walk's order.
template <typename Job>
void submit(WalkRecord& walk, const std::string& directory, Job job) {
  bool taken = walk.sequencer->submit([directory, job = std::move(job)](sequence::FileRecord&) {
    run::current_dir_path = directory;
    job();
  });
  if (!taken) walk.stopped = true;
}

// A directory that cannot be read (wholly or after some entries) is passed
// over with a note that names it, and the run ends marked.
void note_unreadable(WalkRecord& walk, const std::string& directory, const std::string& reason) {
  submit(walk, directory, [directory, reason] {
    std::string shown = directory.empty() ? "./" : directory;
    platform::write_stderr(text::format_text(kTexts[kTextUnreadable], {text::outside_text(shown), reason}));
    text::count_unreadable_note();
  });
}

// An entry whose attributes could not be read: a file is counted and noted,
// a directory the walk would enter is noted.
void handle_unreadable(WalkRecord& walk, const std::string& directory, const platform::DirEntry& entry) {
  if (entry.attribute == platform::kAttrDirectory) {
    if (include_subdirectories()) note_unreadable(walk, directory + entry.name + "/", entry.reason);
    return;
  }
  submit(walk, directory, [directory, name = entry.name, reason = entry.reason] {
    text::count_examined(name);
    formats::note_cannot_read(directory + name, reason);
  });
}

// Whether a file that cannot be opened is there, and a directory the walk
// took for a file (its attribute has more bits than 10h, as DOS programs
// numbered it): no music file, no note is due. A file whose attributes
// cannot be read is still there: it is noted with the reason.
struct Presence {
  bool found = false;
  bool directory = false;
};

Presence presence_of(const std::string& path) {
  platform::SearchRecord record;
  Presence presence;
  bool found = platform::file_system().find_first(path, platform::kAttrAll, record);
  presence.found = found || (record.error != 0 && record.error != ENOENT);
  presence.directory = found && (record.found.attribute & platform::kAttrDirectory) != 0;
  return presence;
}

// The run-long buffers of the thread that catalogues: each worker makes its
// own at its first file, the walk's thread before the walk.
thread_local std::unique_ptr<catalogue::HostBuffers> thread_buffers;

catalogue::HostBuffers* buffers_of_thread() {
  if (thread_buffers == nullptr) thread_buffers = catalogue::create_host_buffers();
  return thread_buffers.get();
}

// The walk's thread lets its buffers go however the run ends.
struct WalkBuffersEnd {
  ~WalkBuffersEnd() { thread_buffers.reset(); }
};

// Each file is opened once, in its job, and handed, open, to the cataloguer.
void catalogue_found(const platform::DirEntry& entry) {
  const std::string& name = entry.name;
  // The progress line waits until the file proves to be there, but comes
  // before a disk-error prompt that the looking meets.
  text::hold_progress_line(name);
  const std::string path = run::current_dir_path + name;
  std::string reason;
  std::unique_ptr<platform::File> file = platform::file_system().open_found(path, entry, reason);
  Presence presence;
  if (file == nullptr) {
    presence = presence_of(path);
    if (!presence.found && !platform::drop_held_line()) return;
  }
  text::count_file();
  platform::release_held_line();
  platform::drop_held_line();
  if (file == nullptr) {
    if (!presence.directory) formats::note_cannot_read(path, reason);
    return;
  }
  catalogue::HostBuffers* buffers = buffers_of_thread();
  if (buffers == nullptr) return;
  int written = catalogue::catalogue_host_file(*file, name, run::volume_label, *buffers);
  sequence::FileRecord* record = sequence::current_record();
  if (written > 0 && record != nullptr) record->count_entries(written);
}

void handle_file(WalkRecord& walk, const std::string& directory, const platform::DirEntry& entry) {
  submit(walk, directory, [entry] { catalogue_found(entry); });
}

// The destinations of the records, one write as the serial run makes it;
// the progress lines of a file in one write when standard error is no
// terminal (a log file, a pipe).
sequence::Sinks run_sinks() {
  sequence::Sinks sinks;
  sinks.write[sequence::kStandardError] = [](std::string_view bytes) {
    std::string ignored;
    platform::write_text(platform::streams().standard_error(), bytes, ignored);
  };
  sinks.write[sequence::kStandardOutput] = listing::write_held_entry;
  sinks.write[sequence::kListingFile] = listing::write_held_entry;
  sinks.join[sequence::kStandardError] = !platform::streams().error_is_terminal();
  return sinks;
}

// -j, or as many workers as the cores; a file system put in place of the
// host's (a test's) is read by one.
int worker_count() {
  if (run::run_settings.jobs > 0) return run::run_settings.jobs;
  return platform::installed().file_system == nullptr ? sequence::usable_workers() : 1;
}

// A record past this is written through at the head, or its worker waits:
// with the read-ahead of 256 files a worker, what the records hold stays
// within a megabyte a worker. A plain file's record is a progress line and
// an entry, some 150 bytes; an archive of many members waits for its turn.
constexpr size_t kRecordLimit = 4 * 1024;

// With -S every folder below is walked, whatever its name: the pattern
// selects files only.
bool selected(const platform::DirEntry& entry) {
  return !include_subdirectories() || platform::dos_match(run::search_pattern, entry.name);
}

}  // namespace

int run_scan() {
  WalkBuffersEnd buffers_end;
  if (buffers_of_thread() == nullptr) return 0;
  sequence::SequencerOptions options;
  options.workers = worker_count();
  options.record_limit = kRecordLimit;
  // On a terminal the file being written shows each line as it comes.
  options.live_head = platform::streams().error_is_terminal();
  sequence::Counts counts;
  {
    sequence::Sequencer sequencer(run_sinks(), options);
    sequence::WalkThread walk_thread(&sequencer);
    WalkRecord walk{&sequencer, false};
    walk_directory(walk, run::search_path);
    counts = sequencer.finish();
  }
  // The records' counts, added in the walk's order.
  run::total_files += counts.files_examined;
  run::some_unreadable = run::some_unreadable || counts.some_unreadable;
  run::unreadable_notes += counts.unreadable_notes;
  if (counts.entries_written <= 0) {
    text::show_message(text::kNothingFound, 1);
    return 0;
  }
  write_closing_counts(counts.entries_written);
  return 0;
}

void write_closing_counts(int32_t entries_written) {
  platform::write_stderr(text::format_text(kTexts[kTextEntries], {std::to_string(entries_written)}));
  platform::write_stderr(text::format_text(kTexts[kTextFiles], {std::to_string(run::total_files)}));
}

namespace {

// One level of the walk: its search, and the length of the path where its
// folder's name ends.
struct Level {
  platform::SearchRecord record;
  size_t length = 0;
  bool found = false;
};

// What the walk does with one entry of a folder; true when it is a folder
// to walk next.
bool walk_entry(WalkRecord& walk, const std::string& directory, const platform::DirEntry& entry) {
  // The "." and ".." entries of a DOS directory; a hidden file whose host
  // name begins with a dot (.song.mid) is an entry like any other.
  if (entry.name.empty() || entry.name == "." || entry.name == "..") return false;
  if (!entry.reason.empty()) {
    if (entry.attribute == platform::kAttrDirectory || selected(entry)) handle_unreadable(walk, directory, entry);
    return false;
  }
  // Only a plain directory (exactly 10h) is walked; one with any other
  // attribute bit is taken as a file, as DOS programs did.
  if (entry.attribute == platform::kAttrDirectory) return include_subdirectories();
  if (selected(entry)) handle_file(walk, directory, entry);
  return false;
}

}  // namespace

// The walk keeps a stack of levels, not a call for each: a chain of folders
// costs each level its search and no more. One path serves every level:
// each appends its folder's name on the way down and cuts it back on the
// way up.
void walk_directory(WalkRecord& walk, const std::string& start) {
  platform::FileSystem& host = platform::file_system();
  const std::string pattern = include_subdirectories() ? std::string("*.*") : run::search_pattern;
  std::string directory = start;
  std::vector<Level> levels;
  auto enter = [&] {
    run::current_dir_path = directory;
    Level& level = levels.emplace_back();
    level.length = directory.size();
    // Each level owns its search: the walk below a subdirectory cannot disturb it.
    level.found = host.find_first(directory + pattern, platform::kAttrAll, level.record);
  };
  enter();
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.found && !walk.stopped) {
      const platform::DirEntry& entry = level.record.found;
      if (walk_entry(walk, directory, entry)) {
        directory.append(entry.name).push_back('/');
        enter();
        continue;
      }
      level.found = host.find_next(level.record);
      continue;
    }
    if (level.record.error != 0) note_unreadable(walk, directory, level.record.reason);
    levels.pop_back();
    if (levels.empty()) break;
    directory.resize(levels.back().length);
    run::current_dir_path = directory;
    levels.back().found = !walk.stopped && host.find_next(levels.back().record);
  }
}

int classify_entry(const std::string& name, const container::Kind** kind) {
  std::string reason;
  std::unique_ptr<platform::File> file =
      platform::file_system().open_read(run::current_dir_path + name, reason);
  if (file == nullptr) return presence_of(run::current_dir_path + name).found ? kIsPlainFile : kNotFound;
  const container::Kind* accepted = catalogue::probe_before_rows(*file);
  if (kind != nullptr) *kind = accepted;
  return accepted != nullptr ? kIsContainer : kIsPlainFile;
}

std::span<const char* const> walk_texts() { return kTexts; }

}  // namespace kavro::scan
