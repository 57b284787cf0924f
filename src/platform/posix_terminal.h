// The terminal of the POSIX host, the console of the critical-error prompt.
#pragma once

namespace kavro::platform {

// Puts the terminal's mode back when it is taking keys; the end of the
// process calls this before it exits.
void leave_key_mode();

// True when the user's locale (LC_ALL, LC_CTYPE, LANG) has UTF-8 as its
// character set. The program itself stays in the C locale: the system's
// reasons and the case of names do not follow the user's language.
bool locale_writes_utf8();

// Delivers what the host's standard error holds (it is buffered when it is
// no terminal): the console shows nothing before the lines written there.
void flush_standard_error();

}  // namespace kavro::platform
