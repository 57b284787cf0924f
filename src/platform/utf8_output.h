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
  // Writes out a lead byte still waiting (as U+FFFD): the stream ends here.
  bool finish(std::string& reason);

 private:
  std::unique_ptr<OutputFile> owned_;
  OutputFile* target_;
  SjisToUtf8 converter_;
  std::string converted_;
};

// The console and the streams of another platform, with the output
// converted; the file system is not touched.
class Utf8Platform : public Console, public Streams {
 public:
  Utf8Platform(Console& console, Streams& streams);

  OutputFile& standard_output() override { return output_; }
  OutputFile& standard_error() override { return error_; }
  std::unique_ptr<OutputFile> open_append(const std::string& path, std::string& reason) override;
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
  Console& console_;
  Streams& streams_;
  Utf8OutputFile output_;
  Utf8OutputFile error_;
  SjisToUtf8 console_converter_;
};

// Puts the converting platform in front of the current one for its own
// lifetime when `wanted`, and takes it away again however the run ends
// inside the process.
class Utf8Output {
 public:
  explicit Utf8Output(bool wanted);
  ~Utf8Output();
  Utf8Output(const Utf8Output&) = delete;
  Utf8Output& operator=(const Utf8Output&) = delete;

 private:
  Platform previous_;
  std::optional<Utf8Platform> platform_;
};

// True while the output is converted (the usage text then lists --utf8).
bool utf8_output_active();

}  // namespace kavro::platform
