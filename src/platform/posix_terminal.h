// The terminal of the POSIX host, the console of the critical-error prompt.
#pragma once

namespace kavro::platform {

// Puts the terminal's mode back when it is taking keys; the end of the
// process calls this before it exits.
void leave_key_mode();

}  // namespace kavro::platform
