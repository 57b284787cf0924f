/*
 * Converts output from Shift_JIS to UTF-8 in a layer before the installed console and streams.
 * Utf8Output saves the installed platform, puts a Utf8Platform in front of it and restores it on
 * destruction. Each converted output has its own converter, so a lead byte left by one write waits
 * for the next on the same output. Finishing must therefore come before the layer is removed or
 * the process ends.
 */
#include "platform/utf8_output.h"

#include <cstdlib>
#include <new>

namespace kavro::platform {

namespace {
int active_count = 0;
Utf8Choice active_choice;
}  // namespace

Utf8Choice choose_utf8(EncodingOption option, Streams& streams) {
  if (option == EncodingOption::kUtf8) return Utf8Choice::all();
  if (option == EncodingOption::kSjis || !streams.locale_is_utf8()) return {};
  // Standard output and error are decided separately: with output piped and error on a terminal
  // this gives {false, true, false, true}.
  return {streams.output_is_terminal(), streams.error_is_terminal(), false, true};
}

bool Utf8OutputFile::write(const char* data, size_t n, std::string& reason) {
  converted_.clear();
  converter_.convert(std::string_view(data, n), converted_);
  // A lone lead byte converts to nothing yet: there is nothing to write.
  if (converted_.empty()) return true;
  return target_->write(converted_.data(), converted_.size(), reason);
}

bool Utf8OutputFile::finish(std::string& reason) {
  if (!converter_.has_pending()) return true;
  converted_.clear();
  converter_.finish(converted_);
  return target_->write(converted_.data(), converted_.size(), reason);
}

bool Utf8OutputFile::close(std::string& reason) {
  bool finished = finish(reason);
  std::string close_reason;
  // The target is closed even when the last write failed; the reason reported is then that of the
  // write, the first failure.
  bool closed = target_->close(close_reason);
  if (finished && !closed) reason = close_reason;
  return finished && closed;
}

Utf8Platform::Utf8Platform(Console& console, Streams& streams, Utf8Choice choice)
    : console_(console),
      streams_(streams),
      choice_(choice),
      output_(streams.standard_output()),
      error_(streams.standard_error()) {}

std::unique_ptr<OutputFile> Utf8Platform::converted_file(std::unique_ptr<OutputFile> file, std::string& reason) {
  // A failed open passes through as null, with reason left as the open set it.
  if (file == nullptr || !choice_.files) return file;
  std::unique_ptr<OutputFile> converted(new (std::nothrow) Utf8OutputFile(std::move(file)));
  if (converted == nullptr) reason = "not enough memory";
  return converted;
}

std::unique_ptr<OutputFile> Utf8Platform::open_append(const std::string& path, std::string& reason) {
  return converted_file(streams_.open_append(path, reason), reason);
}

std::unique_ptr<OutputFile> Utf8Platform::open_replacement(const std::string& path, std::string& reason) {
  return converted_file(streams_.open_replacement(path, reason), reason);
}

void Utf8Platform::write(const char* text, size_t n) {
  if (!choice_.console) {
    console_.write(text, n);
    return;
  }
  std::string converted;
  console_converter_.convert(std::string_view(text, n), converted);
  if (!converted.empty()) console_.write(converted.data(), converted.size());
}

void Utf8Platform::finish() {
  std::string ignored;
  output_.finish(ignored);
  error_.finish(ignored);
  std::string console;
  console_converter_.finish(console);
  if (!console.empty()) console_.write(console.data(), console.size());
}

void Utf8Platform::exit_process(int status) {
  // Control does not come back from the next call, so waiting bytes must go out now.
  finish();
  streams_.exit_process(status);
  std::abort();  // an exit_process that returned would break its contract
}

Utf8Output::Utf8Output(Utf8Choice choice) {
  if (!choice.any()) return;
  previous_ = installed();
  saved_choice_ = active_choice;
  active_choice = choice;
  // Built before install, while console() and streams() still give the outer platform; afterwards
  // it would wrap itself.
  platform_.emplace(console(), streams(), choice);
  install({previous_.file_system, &*platform_, &*platform_});
  ++active_count;
}

Utf8Output::~Utf8Output() {
  // Empty when the choice converted nothing: the constructor then installed nothing and there is
  // nothing to undo.
  if (!platform_) return;
  platform_->finish();
  install(previous_);
  active_choice = saved_choice_;
  --active_count;
}

bool utf8_output_active() { return active_count > 0; }
Utf8Choice utf8_choice() { return active_choice; }

}  // namespace kavro::platform
