// What lzhdump and imgdump share: their exit statuses, the failure message,
// and the options every tool takes (--help, --version, --utf8, --sjis).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/utf8_output.h"

namespace kavro::tools {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUnknownOption = 2;

struct Tool {
  const char* name;   // "lzhdump"
  const char* usage;  // the usage text, lines ending in "\n"
};

// "NAME: SUBJECT: WHY" on standard error; returns kExitFailed.
int fail(const Tool& tool, const std::string& subject, const std::string& why);

// Writes the bytes `read` delivers (0 at their end) to standard output as
// they are, never converted, a chunk at a time, and leaves the output open;
// false after the failure message (about `subject` when no buffer can be
// had, about standard output when it takes no more).
bool write_raw(const Tool& tool, const std::string& subject, const std::function<size_t(uint8_t*, size_t)>& read);

// The command line of a tool: its options taken, the output converted as
// the encoding options and the terminals say, for the tool's lifetime. An
// argument that begins with "-" and a letter or a second "-" is an option,
// up to "--"; the others are operands ("-1" among them).
class ToolRun {
 public:
  ToolRun(const Tool& tool, int argc, char** argv);
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  // True when the options answered the run alone (--help, --version, an
  // unknown option); status() is then its exit status.
  bool finished() const { return finished_; }
  int status() const { return status_; }
  const std::vector<std::string>& operands() const { return operands_; }
  // The usage text on standard error, for operands that make no sense;
  // returns kExitFailed.
  int usage_error() const;

 private:
  const Tool& tool_;
  std::vector<std::string> operands_;
  std::optional<platform::Utf8Output> utf8_;
  bool finished_ = false;
  int status_ = kExitOk;
};

}  // namespace kavro::tools
