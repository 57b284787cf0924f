/*
 * Builds the run's fixed Shift_JIS messages and sends them to standard error, and keeps the counts
 * that go with them. Texts are picked from one table by index, and names from outside pass through
 * outside_text before format_text puts them in. Counting and progress lines take one of two paths:
 * with a current record they go into that record, to be numbered and added up in file order, and
 * without one they go straight to the run's totals and the console. Quiet mode drops the label and
 * progress lines but still counts.
 */
#include "text/messages.h"

#include "platform/platform.h"
#include "platform/text_stream.h"
#include "run/run_state.h"
#include "sequence/file_record.h"
#include "text/text.h"

namespace kavro::text {

#ifndef KAVRO_BUILD_VERSION
#define KAVRO_BUILD_VERSION "unknown"
#endif
const std::string_view kBuildVersion = KAVRO_BUILD_VERSION;

namespace {

// Shift_JIS bytes; the readable form stands beside each.
enum TextIndex {
  // The order here must match the entries of kTexts, since each value is an index into it. A text
  // added to only one of the two shifts the later messages or leaves a null pointer at the end.
  kTextNothingFound,
  kTextOutOfMemory,
  kTextTooManyArguments,
  kTextBanner,
  kTextStartupFailure,
  kTextWriteFailure,
  kTextStandardOutput,
  kTextLabel,
  kTextNoLabelLine,
  kTextNoLabel,
  kTextProgress,
  kTextNoteCount,
  kTextCount
};
// A hex escape swallows every hex digit after it, so a literal is split where a trail byte is a
// letter such as C: "\x83C" would be read as one oversized escape.
const char* const kTexts[kTextCount] = {
    "\x91\xCE\x8F\xDB\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"
    "\x82\xC5\x82\xB5\x82\xBD.\n",  // 対象ファイルがありませんでした.\n
    "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
    "\x82\xBD.\n",  // メモリが足りませんでした.\n
    "\x88\xF8\x90\x94\x82\xCC\x90\x94\x82\xAA\x91\xBD\x82\xB7\x82\xAC\x82\xDC\x82\xB7.\n",  // 引数の数が多すぎます.\n
    // The banner, then the credit text on the same line.
    "Music File Database KAVRO version 1.22B -- kavro for POSIX hosts\n",
    "\x8D\xEC\x8B\xC6\x97p\x82\xCC\x83\x81\x83\x82\x83\x8A\x82\xF0\x8Am\x95\xDB\x82\xC5\x82\xAB"
    "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD.\n",  // 作業用のメモリを確保できませんでした.\n
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1 : %s (%s)\n",  // 書き込めません : %s (%s)\n
    "\x95W\x8F\x80\x8Fo\x97\xCD",  // 標準出力
    "\x83\x89\x83x\x83\x8B : %s\n",                                          // ラベル : %s\n
    "\x83\x89\x83x\x83\x8B\x82\xCD\x82\xA0\x82\xE8\x82\xCD\x82\xB9\x82\xF1.\n",  // ラベルはありはせん.\n
    "(no label)",
    "[%d:%s]\n",
    "\x93\xC7\x82\xDF\x82\xC8\x82\xA9\x82\xC1\x82\xBD\x82\xE0\x82\xCC : %d\n",  // 読めなかったもの : %d\n
};

// An unknown kind gives the empty text, so show_message then writes no message but still acts on
// its status.
const char* kind_text(int message_kind) {
  switch (message_kind) {
    case kNothingFound: return kTexts[kTextNothingFound];
    case kOutOfMemory: return kTexts[kTextOutOfMemory];
    case kTooManyArguments: return kTexts[kTextTooManyArguments];
    default: return "";
  }
}

bool quiet() { return run::run_settings.has(run::kQuiet); }

}  // namespace

void screen_control(std::string_view sequence) {
  if (platform::streams().error_is_terminal()) platform::write_stderr(sequence);
}

int show_message(int message_kind, int message_status) {
  platform::write_stderr(kind_text(message_kind));
  if (message_status == kFatal) {
    // The cursor has to come back before the exit, as nothing after exit_process runs.
    screen_control(kCursorOn);
    platform::exit_process(kFatalExitStatus);
  }
  return message_status;
}

std::string_view banner_line() { return kTexts[kTextBanner]; }
std::string_view startup_failure_text() { return kTexts[kTextStartupFailure]; }

void end_with_write_failure(std::string_view name, std::string_view reason) {
  // The table's own text is already Shift_JIS and goes in as it is; only a given name needs its
  // control characters replaced.
  std::string shown = name.empty() ? std::string(kTexts[kTextStandardOutput]) : outside_text(name);
  platform::write_stderr(format_text(kTexts[kTextWriteFailure], {shown, reason}));
  screen_control(kCursorOn);
  platform::exit_process(kFatalExitStatus);
}

void show_label_line(const std::string& label) {
  if (quiet()) return;
  if (label.empty()) {
    platform::write_stderr(kTexts[kTextNoLabelLine]);
  } else {
    platform::write_stderr(format_text(kTexts[kTextLabel], {outside_text(label)}));
  }
}

std::string missing_label() { return run::run_settings.has(run::kBlankMissing) ? "" : kTexts[kTextNoLabel]; }

void show_note_count() {
  if (!quiet() || run::unreadable_notes == 0) return;
  platform::write_stderr(format_text(kTexts[kTextNoteCount], {std::to_string(run::unreadable_notes)}));
}

std::string progress_line(int32_t number, const std::string& name) {
  if (quiet()) return "";
  return format_text(kTexts[kTextProgress], {std::to_string(number), outside_text(name)});
}

namespace {

// The progress line around its number: the text before it, and the text
// after it with the name put in.
struct ProgressParts {
  std::string before;
  std::string after;
};

// Splits "[%d:%s]\n" at its number: for A.MID, before is "[" and after is ":A.MID]\n". The format
// must contain %d, and the name is filled in after the cut, so a "%d" inside a name is never taken
// for the number.
ProgressParts progress_parts(const std::string& name) {
  const std::string_view format = kTexts[kTextProgress];
  const size_t number_at = format.find("%d");
  return {std::string(format.substr(0, number_at)), format_text(format.substr(number_at + 2), {outside_text(name)})};
}

}  // namespace

void count_file() {
  if (sequence::FileRecord* record = sequence::current_record()) {
    record->count_file();
  } else {
    ++run::total_files;
  }
}

// Every file taken up, at any depth of containers, is counted and shown,
// read or not. In a job the number is known only when its record is
// written, after the files of the records before it.
void count_examined(const std::string& name) {
  // Counting comes before the quiet test, so the totals hold under -q too, and before the line, so
  // the first file shows as 1.
  count_file();
  if (quiet()) return;
  sequence::FileRecord* record = sequence::current_record();
  if (record == nullptr) {
    platform::write_stderr(progress_line(run::total_files, name));
    return;
  }
  ProgressParts parts = progress_parts(name);
  record->append_numbered(sequence::kStandardError, parts.before, 0, parts.after);
}

void hold_progress_line(const std::string& name) {
  if (quiet()) {
    platform::hold_line("");
    return;
  }
  ProgressParts parts = progress_parts(name);
  // The total is passed without this file, which is counted later.
  platform::hold_numbered_line(std::move(parts.before), std::move(parts.after), run::total_files);
}

void count_unreadable_note() {
  // A job leaves the run's totals alone; its record carries the mark and the count until its turn.
  if (sequence::FileRecord* record = sequence::current_record()) {
    record->count_unreadable_note();
    return;
  }
  run::some_unreadable = true;
  ++run::unreadable_notes;
}

std::span<const char* const> message_texts() { return kTexts; }

}  // namespace kavro::text
