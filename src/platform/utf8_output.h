// The --utf8 option: every byte the program writes, on standard output and
// standard error, into the -O file and on the console, goes out converted
// from Shift_JIS to UTF-8. The program itself goes on writing Shift_JIS; the
// conversion is a platform standing in front of the real one, so no writer
// needs to know about it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/sjis.h"

namespace kavro::platform {

// An output stream that converts on its way to another one. A double-byte
// character split across two writes converts whole; a lead byte still
// waiting when the stream is closed becomes U+FFFD.
class Utf8OutputFile : public OutputFile {
 public:
  explicit Utf8OutputFile(OutputFile& target) : target_(&target) {}
  explicit Utf8OutputFile(std::unique_ptr<OutputFile> target) : owned_(std::move(target)), target_(owned_.get()) {}

  bool write(const char* data, size_t n, std::string& reason) override;
  bool close(std::string& reason) override;
  OutputFile& unconverted() override { return target_->unconverted(); }
  // Writes out a lead byte still waiting (as U+FFFD): the stream ends here.
  bool finish(std::string& reason);

 private:
  std::unique_ptr<OutputFile> owned_;
  OutputFile* target_;
  SjisToUtf8 converter_;
  std::string converted_;
};

// Which of the program's outputs go out converted: --utf8 converts all of
// them; a UTF-8 terminal has what reaches it converted, and files and pipes
// keep the program's bytes.
struct Utf8Choice {
  bool output = false;   // standard output
  bool error = false;    // standard error
  bool files = false;    // the -O and --output files
  bool console = false;  // the console of the disk-error prompt

  bool any() const { return output || error || files || console; }
  static Utf8Choice all() { return {true, true, true, true}; }
};

// The choice for a run: --sjis converts nothing, --utf8 everything, and
// otherwise each terminal of a UTF-8 locale is written in UTF-8.
enum class EncodingOption { kNone, kUtf8, kSjis };
Utf8Choice choose_utf8(EncodingOption option, Streams& streams);

// The console and the streams of another platform, with the output chosen
// converted; the file system is not touched.
class Utf8Platform : public Console, public Streams {
 public:
  Utf8Platform(Console& console, Streams& streams, Utf8Choice choice = Utf8Choice::all());

  OutputFile& standard_output() override { return choice_.output ? output_ : streams_.standard_output(); }
  OutputFile& standard_error() override { return choice_.error ? error_ : streams_.standard_error(); }
  std::unique_ptr<OutputFile> open_append(const std::string& path, std::string& reason) override;
  std::unique_ptr<OutputFile> open_replacement(const std::string& path, std::string& reason) override;
  bool output_is_terminal() override { return streams_.output_is_terminal(); }
  bool error_is_terminal() override { return streams_.error_is_terminal(); }
  bool locale_is_utf8() override { return streams_.locale_is_utf8(); }
  [[noreturn]] void exit_process(int status) override;

  void write(const char* text, size_t n) override;
  bool available() override { return console_.available(); }
  void set_attribute(uint8_t attribute) override { console_.set_attribute(attribute); }
  void delete_line() override { console_.delete_line(); }
  int read_key() override { return console_.read_key(); }
  void begin_keys() override { console_.begin_keys(); }
  void end_keys() override { console_.end_keys(); }

  // Ends the converted streams: a lead byte still waiting is written out.
  void finish();

 private:
  std::unique_ptr<OutputFile> converted_file(std::unique_ptr<OutputFile> file, std::string& reason);

  Console& console_;
  Streams& streams_;
  Utf8Choice choice_;
  Utf8OutputFile output_;
  Utf8OutputFile error_;
  SjisToUtf8 console_converter_;
};

// Puts the converting platform in front of the current one for its own
// lifetime when `wanted`, and takes it away again however the run ends
// inside the process.
class Utf8Output {
 public:
  explicit Utf8Output(bool wanted) : Utf8Output(wanted ? Utf8Choice::all() : Utf8Choice{}) {}
  explicit Utf8Output(Utf8Choice choice);
  ~Utf8Output();
  Utf8Output(const Utf8Output&) = delete;
  Utf8Output& operator=(const Utf8Output&) = delete;

 private:
  Platform previous_;
  Utf8Choice saved_choice_;
  std::optional<Utf8Platform> platform_;
};

// True while some output is converted (the usage text then lists --utf8).
bool utf8_output_active();
// What is converted now (nothing outside a converting run).
Utf8Choice utf8_choice();

}  // namespace kavro::platform
