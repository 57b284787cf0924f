// DOS text streams on the host: standard error, standard output and the
// listing file get every line feed as CR LF; nothing else is translated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kavro::platform {

// Writes text with LF turned into CR LF; false with the system's reason when
// the write failed.
bool write_text(OutputFile& out, std::string_view text, std::string& reason);

// Standard error: the banner, messages and progress lines. A failure to write
// there has nowhere to be reported and is ignored.
void write_stderr(std::string_view text);

// A line for standard error that is due only once its file proves to be
// there (the progress line of the file being looked at), but must be on the
// screen before anything the console shows about that file: held, it is
// written by the first release_held_line (the walk's, or the disk-error
// prompt's before it asks), or let go by drop_held_line.
void hold_line(std::string text);
// A held line with the file's number between `before` and `after`: the
// number of files counted so far plus one, counted by the record of the
// calling thread's job or, outside one, given as files_counted.
void hold_numbered_line(std::string before, std::string after, int32_t files_counted);
void release_held_line();
// True when the line let go had been written already.
bool drop_held_line();

}  // namespace kavro::platform
