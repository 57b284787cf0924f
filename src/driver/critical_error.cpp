#include "driver/critical_error.h"

#include <cstdio>
#include <cstring>

#include "platform/text_stream.h"
#include "sequence/file_record.h"

namespace kavro::driver {

using platform::ErrorAction;

// Shift_JIS bytes (all of them ASCII); the readable form stands beside each.
const char* const critical_error_texts[kCriticalErrorTextCount] = {
    "\x57\x72\x69\x74\x65\x20\x70\x72\x6F\x74\x65\x63\x74",                                  // Write protect
    "\x75\x6E\x6B\x6E\x6F\x77\x6E\x20\x75\x6E\x69\x74",                                      // unknown unit
    "\x64\x72\x69\x76\x65\x20\x6E\x6F\x74\x20\x72\x65\x61\x64\x79",                          // drive not ready
    // Code 3 is the device's "unknown command".
    "\x75\x6E\x6B\x6E\x6F\x77\x6E\x20\x63\x6F\x6D\x6D\x61\x6E\x64",                          // unknown command
    "\x64\x61\x74\x61\x20\x65\x72\x72\x6F\x72\x20\x28\x43\x52\x43\x29",                      // data error (CRC)
    "\x62\x61\x64\x20\x72\x65\x71\x75\x65\x73\x74",                                          // bad request
    "\x73\x65\x65\x6B\x20\x65\x72\x72\x6F\x72",                                              // seek error
    "\x75\x6E\x6B\x6E\x6F\x77\x6E\x20\x6D\x65\x64\x69\x61\x20\x74\x79\x70\x65",              // unknown media type
    "\x73\x65\x63\x74\x6F\x72\x20\x6E\x6F\x74\x20\x66\x6F\x75\x6E\x64",                      // sector not found
    "\x70\x72\x69\x6E\x74\x65\x72\x20\x6F\x75\x74\x20\x6F\x66\x20\x70\x61\x70\x65\x72",      // printer out of paper
    "\x77\x72\x69\x74\x65\x20\x66\x61\x75\x6C\x74",                                          // write fault
    "\x72\x65\x61\x64\x20\x66\x61\x75\x6C\x74",                                              // read fault
    "\x67\x65\x6E\x65\x72\x61\x6C\x20\x66\x61\x69\x6C\x75\x72\x65",                          // general failure
    "\x72\x65\x73\x65\x72\x76\x65\x64",                                                      // reserved
    "\x72\x65\x73\x65\x72\x76\x65\x64",                                                      // reserved
    "\x69\x6E\x76\x61\x6C\x69\x64\x20\x64\x69\x73\x6B\x20\x63\x68\x61\x6E\x67\x65",          // invalid disk change
    // Every code above 15.
    "\x75\x6E\x6B\x6E\x6F\x77\x6E\x20\x65\x72\x72\x6F\x72",                                  // unknown error
};

namespace {

enum PromptText { kFirstHalf, kSecondHalf, kPromptTextCount };
const char* const kPromptTexts[kPromptTextCount] = {
    "\x25\x73\x20\x3A\x20\x25\x63\x20\x64\x72\x69\x76\x65\x20\x28",  // %s : %c drive (
    "\x5B\x52\x5D\x3A\x52\x45\x54\x52\x59\x2C\x20\x5B\x41\x5D\x3A\x41\x42\x4F\x52\x54\x2C\x20"
    "\x5B\x49\x5D\x3A\x49\x47\x4E\x4F\x52\x45\x29\x0D",  // [R]:RETRY, [A]:ABORT, [I]:IGNORE)\r
};

// The longest error text, the letter and both halves fit with room to spare.
constexpr size_t kPromptLineSize = 96;
constexpr int kLastDrive = 25;  // Z
constexpr char kNoDriveLetter = '?';

struct KeyAnswer {
  int key;
  ErrorAction action;
};
constexpr KeyAnswer kAnswers[] = {
    {'R', ErrorAction::kRetry},  {'r', ErrorAction::kRetry},  {'A', ErrorAction::kAbort},
    {'a', ErrorAction::kAbort},  {'I', ErrorAction::kIgnore}, {'i', ErrorAction::kIgnore},
};

char drive_letter(uint16_t device_status) {
  int drive = device_status & 0xFF;
  return drive <= kLastDrive ? static_cast<char>('A' + drive) : kNoDriveLetter;
}

// Keys until one answers; every other key, extended ones included, is
// dropped. A console that stops giving keys lets the call fail.
ErrorAction wait_for_answer(platform::Console& console) {
  for (;;) {
    int key = console.read_key();
    if (key < 0) return ErrorAction::kFail;
    for (const KeyAnswer& answer : kAnswers) {
      if (answer.key == key) return answer.action;
    }
  }
}

}  // namespace

const char* critical_error_text(int error_code) {
  bool standard = error_code >= 0 && error_code < kStandardErrorCodes;
  return critical_error_texts[standard ? error_code : kStandardErrorCodes];
}

ErrorAction critical_error_prompt(int error_code, uint16_t device_status) {
  // Not a disk: the call fails (as with error code 2) and the program's own
  // handling of a failed call takes over.
  if ((device_status & platform::kNotADisk) != 0) return ErrorAction::kFail;
  platform::Console& console = platform::console();
  if (!console.available()) return ErrorAction::kFail;
  // One prompt at a time, where one worker would show it: after every
  // file before this one, and this file's own output so far.
  if (!sequence::wait_for_console()) return ErrorAction::kFail;
  char line[kPromptLineSize];
  int length = std::snprintf(line, sizeof line, kPromptTexts[kFirstHalf], critical_error_text(error_code),
                             drive_letter(device_status));
  if (length < 0 || static_cast<size_t>(length) >= sizeof line) return ErrorAction::kFail;
  std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "%s", kPromptTexts[kSecondHalf]);
  // The progress line of the file concerned is on the screen first.
  platform::release_held_line();
  // Keys are taken without echo from the moment the line can be seen.
  console.begin_keys();
  console.set_attribute(kPromptAttribute);
  console.write(line, std::strlen(line));
  ErrorAction action = wait_for_answer(console);
  console.end_keys();
  console.delete_line();
  return action;
}

void install_critical_error_prompt() { platform::file_system().set_critical_error_handler(critical_error_prompt); }

std::span<const char* const> prompt_line_texts() { return kPromptTexts; }

}  // namespace kavro::driver
