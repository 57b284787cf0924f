// show_message and the other fixed texts of the run: the three conditions
// the run reports, the banner and console control, the messages of a run
// that cannot go on, the label line and the progress line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavro::text {

constexpr int kNothingFound = 2;
constexpr int kOutOfMemory = 3;
constexpr int kTooManyArguments = 4;
constexpr int kFatal = 9;  // message_status that ends the run

constexpr int kUsageExitStatus = 1;
constexpr int kFatalExitStatus = 1;
constexpr int kStartupExitStatus = 3;  // working memory could not be had

// The version the banner shows, and the build's own.
constexpr std::string_view kProgramVersion = "1.22B";
extern const std::string_view kBuildVersion;

// PC-98 console control, written to standard error.
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kCursorOff = "\x1b[>5h";
constexpr std::string_view kCursorOn = "\x1b[>5l";

// Writes a screen-control sequence to standard error when it is a
// terminal: a file or a pipe gets none of them.
void screen_control(std::string_view sequence);

// Writes the text of message_kind to standard error; with status kFatal it
// turns the cursor on and ends the process with exit status 1, otherwise it
// returns message_status.
int show_message(int message_kind, int message_status);

// The banner with the credit text, one line.
std::string_view banner_line();
// The one-line message when the run cannot have its working memory; the
// caller ends with kStartupExitStatus.
std::string_view startup_failure_text();

// Ends the run when output cannot be written: a message that names what
// could not be written (the -O file, or standard output when `name` is
// empty) and the system's reason, the cursor on, exit status 1.
[[noreturn]] void end_with_write_failure(std::string_view name, std::string_view reason);

// The label line on the screen: "ラベル : LABEL", or "ラベルはありはせん."
// for an empty label. The run's first line, and the line of each disk-image
// volume as it is entered.
void show_label_line(const std::string& label);
// What the label column says for a volume without a label: "(no label)",
// or the empty text under -N.
std::string missing_label();

// Under -q, the closing line that counts the notes about what could not be
// read, when there were any: "読めなかったもの : n".
void show_note_count();

// The progress line of the file numbered `number`: "[number:name]"; empty
// under -q.
std::string progress_line(int32_t number, const std::string& name);
// A file examined, at any depth of containers: counted in run::total_files
// and shown by its progress line.
// In a job of the sequencer, the count and the line go into the file's
// record, the number put in when the record is written.
void count_examined(const std::string& name);
// A file counted without its line (the walk shows it held).
void count_file();
// Holds the progress line of the next file to be counted (see
// platform::hold_line); a held empty line under -q.
void hold_progress_line(const std::string& name);
// A note about something that could not be read: the run ends marked, and
// the note is counted (in the job's record, when there is one).
void count_unreadable_note();

// Every fixed text of this module, for the check of their bytes.
std::span<const char* const> message_texts();

}  // namespace kavro::text
