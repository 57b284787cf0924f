// The --utf8 option: every byte the program writes, on standard output and
// standard error, into the -O file and on the console, goes out converted
// from Shift_JIS to UTF-8. The program itself keeps writing Shift_JIS; the
// conversion sits in front of the platform, so no writer needs to know.
#pragma once

#include <memory>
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

}  // namespace kavro::platform
