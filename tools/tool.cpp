/*
 * Handles the command line, failure messages and raw output for the dump tools. The ToolRun
 * constructor sorts arguments into options and operands, sets up the output encoding, then answers
 * help, version or an unknown option itself. A tool therefore asks finished() first and goes on to
 * its operands only when it is false. Text goes through write_text, while write_raw uses the
 * unconverted output.
 */
#include "tool.h"

#include <memory>
#include <new>
#include <string_view>

#include "platform/dos_name.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "text/messages.h"
#include "text/text.h"

namespace kavro::tools {

namespace {

// Printed right after a tool's usage text, which must end in a newline; the indent matches the
// width of "usage: ".
constexpr char kCommonOptions[] =
    "       --utf8   write UTF-8 (the default on a UTF-8 terminal), --sjis Shift_JIS\n"
    "       --help   this text, --version the version\n";

bool is_option(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  char second = platform::dos_upper(argument[1]);
  return second == '-' || (second >= 'A' && second <= 'Z');
}

// Closes the output, so it suits only answers that end the run.
void write_out(std::string_view text) {
  std::string ignored;
  platform::OutputFile& out = platform::streams().standard_output();
  platform::write_text(out, text, ignored);
  out.close(ignored);
}

}  // namespace

// Only `subject` passes through outside_text; callers convert outside text they put into `why`.
int fail(const Tool& tool, const std::string& subject, const std::string& why) {
  platform::write_stderr(std::string(tool.name) + ": " + text::outside_text(subject) + ": " + why + "\n");
  return kExitFailed;
}

bool write_raw(const Tool& tool, const std::string& subject, const std::function<size_t(uint8_t*, size_t)>& read) {
  constexpr size_t kChunk = 65536;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
  if (buffer == nullptr) return fail(tool, subject, "not enough memory"), false;
  platform::OutputFile& out = platform::streams().standard_output().unconverted();
  std::string why;
  // A 0 from `read` just ends the loop, so callers whose source can fail must check it afterwards.
  for (size_t used; (used = read(buffer.get(), kChunk)) > 0;) {
    if (!out.write(reinterpret_cast<const char*>(buffer.get()), used, why)) return fail(tool, "standard output", why), false;
  }
  return true;
}

ToolRun::ToolRun(const Tool& tool, int argc, char** argv) : tool_(tool) {
  platform::EncodingOption encoding = platform::EncodingOption::kNone;
  bool help = false;
  bool version = false;
  std::string unknown;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (options_end || !is_option(argument)) {
      operands_.emplace_back(argument);
    } else if (argument == "--") {
      // Only the first "--" is dropped; a later one becomes an operand.
      options_end = true;
    } else if (argument == "--utf8") {
      encoding = platform::EncodingOption::kUtf8;
    } else if (argument == "--sjis") {
      encoding = platform::EncodingOption::kSjis;
    } else if (argument == "--help") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (unknown.empty()) {
      unknown = argument;
    }
  }
  // Comes before any output below, so that messages and help already follow the chosen encoding.
  utf8_.emplace(platform::choose_utf8(encoding, platform::streams()));
  // Stays true unless no branch answers; an unknown option wins over help, and help over version.
  finished_ = true;
  if (!unknown.empty()) {
    status_ = kExitUnknownOption;
    platform::write_stderr(std::string(tool.name) + ": unknown option " + text::outside_text(unknown) +
                           " (--help shows the usage)\n");
  } else if (help) {
    write_out(std::string(tool.usage) + kCommonOptions);
  } else if (version) {
    write_out(std::string(tool.name) + " (kavro " + std::string(text::kProgramVersion) + ", build " +
              std::string(text::kBuildVersion) + ")\n");
  } else {
    finished_ = false;
  }
}

int ToolRun::usage_error() const {
  platform::write_stderr(tool_.usage);
  return kExitFailed;
}

}  // namespace kavro::tools
