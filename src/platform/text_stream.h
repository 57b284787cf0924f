// DOS text streams on the host: standard error, standard output and the
// listing file get every line feed as CR LF; nothing else is translated.
#pragma once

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

}  // namespace kavro::platform
