// Run-wide state that readers at every depth set and the end of the run
// reads. Includes nothing of the project, so that any folder may use it.
#pragma once

namespace kavro::run {

// Exit status of a run that finished but met files, folders, archives,
// images or members that could not be read (each has its note).
constexpr int kUnreadableExitStatus = 4;

// Set by every note about something that could not be read.
extern bool some_unreadable;

}  // namespace kavro::run
