// show_message: the three fixed conditions the run reports.
#pragma once

namespace kavro::driver {

constexpr int kNothingFound = 2;
constexpr int kOutOfMemory = 3;
constexpr int kTooManyArguments = 4;
constexpr int kFatal = 9;  // message_status that ends the run

// Writes the text of message_kind to standard error; with status kFatal it
// turns the cursor on and ends the process with exit status 1, otherwise it
// returns message_status.
int show_message(int message_kind, int message_status);

}  // namespace kavro::driver
