// The answer to a disk error at the device level: a one-line prompt on the
// console with the error text and the drive letter, then R, A or I.
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace kavro::driver {

// The standard critical-error codes run from 0 to 15; every higher code
// shares the one text after them.
constexpr int kStandardErrorCodes = 16;
constexpr int kCriticalErrorTextCount = kStandardErrorCodes + 1;
extern const char* const critical_error_texts[kCriticalErrorTextCount];

// The text shown for an error code (0 to 255).
const char* critical_error_text(int error_code);

// PC-98 text attribute of the prompt: white (E0h), reverse video (04h),
// shown (01h).
constexpr uint8_t kPromptAttribute = 0xE5;

// The handler of the platform's critical-error hook. A device that is not a
// disk, or a host without a console, gets kFail at once and no prompt;
// otherwise the prompt waits for R, A or I and hands back kRetry, kAbort or
// kIgnore.
platform::ErrorAction critical_error_prompt(int error_code, uint16_t device_status);

// The first step of a run: every later disk access of the platform in use
// reaches the prompt.
void install_critical_error_prompt();

// The two halves of the prompt line, for the check of their bytes.
std::span<const char* const> prompt_line_texts();

}  // namespace kavro::driver
