#include "platform/text_stream.h"

#include "sequence/file_record.h"
#include "sequence/sequencer.h"

namespace kavro::platform {

bool write_text(OutputFile& out, std::string_view text, std::string& reason) {
  // A short text goes out in one write: a progress line on the unbuffered
  // standard error costs one system call, not one for its text and another
  // for its line end.
  constexpr size_t kShortText = 512;
  if (text.size() <= kShortText) {
    char converted[2 * kShortText];
    size_t used = 0;
    for (char c : text) {
      if (c == '\n') converted[used++] = '\r';
      converted[used++] = c;
    }
    return used == 0 || out.write(converted, used, reason);
  }
  // A longer one (a box entry with long values) too: an entry reaches the
  // listing whole or, when the write fails, not at all.
  std::string converted;
  converted.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return out.write(converted.data(), converted.size(), reason);
}

void write_stderr(std::string_view text) {
  // In a worker's job the text joins the file's record, written in turn.
  if (sequence::append_to_current(sequence::kStandardError, text)) return;
  // The walk's own thread writes after the records it handed out (a fatal
  // message of the walk).
  if (sequence::Sequencer* walk = sequence::walking_sequencer(); walk != nullptr && !sequence::writing_for_real())
    walk->wait_until_written();
  std::string ignored;
  write_text(streams().standard_error(), text, ignored);
}

namespace {
// Each thread catalogues one file at a time and holds its line.
struct HeldLine {
  std::string before;
  std::string after;
  bool numbered = false;
  // Numbered: the file's number among those the thread's record counted
  // (or the run's count, outside a record) when the line was held.
  int32_t number = 0;
  bool held = false;
  bool written = false;
};
thread_local HeldLine held_line;
}  // namespace

void hold_line(std::string text) {
  held_line.before = std::move(text);
  held_line.after.clear();
  held_line.numbered = false;
  held_line.held = true;
  held_line.written = false;
}

void hold_numbered_line(std::string before, std::string after, int32_t files_counted) {
  sequence::FileRecord* record = sequence::current_record();
  hold_line(std::move(before));
  held_line.after = std::move(after);
  held_line.numbered = true;
  held_line.number = (record != nullptr ? record->counts().files_examined : files_counted) + 1;
}

void release_held_line() {
  if (!held_line.held || held_line.written) return;
  held_line.written = true;
  sequence::FileRecord* record = sequence::current_record();
  if (!held_line.numbered) {
    write_stderr(held_line.before);
  } else if (record != nullptr) {
    // The files of the records before this one are known only as it is
    // written: the number is put in then.
    record->append_numbered(sequence::kStandardError, held_line.before,
                            held_line.number - record->counts().files_examined, held_line.after);
  } else {
    write_stderr(held_line.before + std::to_string(held_line.number) + held_line.after);
  }
}

bool drop_held_line() {
  bool written = held_line.held && held_line.written;
  held_line = HeldLine{};
  return written;
}

}  // namespace kavro::platform
