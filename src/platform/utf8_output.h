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

// Every operation of `inner`, with the output converted.
class Utf8Platform : public Platform {
 public:
  explicit Utf8Platform(Platform& inner);

  bool find_first(const std::string& pattern, uint8_t attribute_mask, SearchRecord& record) override {
    return inner_.find_first(pattern, attribute_mask, record);
  }
  bool find_next(SearchRecord& record) override { return inner_.find_next(record); }
  int current_drive() override { return inner_.current_drive(); }
  bool current_directory(int drive, std::string& directory) override {
    return inner_.current_directory(drive, directory);
  }
  void remember_directory(const std::string& directory) override { inner_.remember_directory(directory); }
  std::unique_ptr<File> open_read(const std::string& path, std::string& reason) override {
    return inner_.open_read(path, reason);
  }
  std::unique_ptr<OutputFile> open_append(const std::string& path, std::string& reason) override;
  OutputFile& standard_output() override { return output_; }
  OutputFile& standard_error() override { return error_; }
  bool console_available() override { return inner_.console_available(); }
  void console_set_attribute(uint8_t attribute) override { inner_.console_set_attribute(attribute); }
  void console_write(const char* text, size_t n) override;
  void console_delete_line() override { inner_.console_delete_line(); }
  int console_read_key() override { return inner_.console_read_key(); }
  void console_begin_keys() override { inner_.console_begin_keys(); }
  void console_end_keys() override { inner_.console_end_keys(); }
  [[noreturn]] void exit_process(int status) override;
  void set_critical_error_handler(CriticalErrorHandler handler) override;

  // Ends the converted streams: a lead byte still waiting is written out.
  void finish();

 private:
  Platform& inner_;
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
  Platform* previous_ = nullptr;
  std::optional<Utf8Platform> platform_;
};

// True while the output is converted (the usage text then lists --utf8).
bool utf8_output_active();

}  // namespace kavro::platform
