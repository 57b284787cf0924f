#include "driver/run.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "driver/command_line.h"
#include "listing/writers.h"
#include "platform/platform.h"
#include "platform/text_stream.h"
#include "platform/utf8_output.h"
#include "run/run_state.h"
#include "scan/walk.h"
#include "text/messages.h"

namespace kavro::driver {

namespace {

// Held for the whole run and given back the moment an allocation fails, so
// that the out-of-memory message and the orderly end still have room.
constexpr size_t kWorkingReserveBytes = 256 * 1024;

MemorySource memory_source = std::malloc;
// Two workers that both run out of memory give it back once.
std::atomic<void*> working_reserve = nullptr;

void release_reserve() { std::free(working_reserve.exchange(nullptr)); }

void out_of_memory() {
  release_reserve();
  text::show_message(text::kOutOfMemory, text::kFatal);
}

// Restores the earlier allocation-failure handler however the run ends
// inside the process (a test sees the end of a run as an exception).
struct OutOfMemoryHandler {
  OutOfMemoryHandler() : previous(std::set_new_handler(out_of_memory)) {}
  ~OutOfMemoryHandler() {
    std::set_new_handler(previous);
    release_reserve();
  }
  std::new_handler previous;
};

// Whatever of the listing is still buffered for standard output must reach
// it, and the -O file must close, or the run must say that it did not.
void finish_listing() {
  std::string reason;
  if (!listing::close_listing_file(reason)) text::end_with_write_failure(run::run_settings.output_file_name, reason);
  if (!platform::streams().standard_output().close(reason)) text::end_with_write_failure("", reason);
}

// The -O file is let go however the run ends inside the process.
struct ListingFileEnd {
  ~ListingFileEnd() { listing::drop_listing_file(); }
};

// --help and --version answer on standard output and end the run well,
// without the screen of a run.
bool answers_alone(const EarlyOptions& early) {
  if (early.help) {
    print_help();
  } else if (early.version) {
    print_version();
  } else {
    return false;
  }
  std::string reason;
  if (!platform::streams().standard_output().close(reason)) text::end_with_write_failure("", reason);
  return true;
}

}  // namespace

void set_working_memory_source(MemorySource source) { memory_source = source != nullptr ? source : std::malloc; }

int run_program(int argc, char** argv) {
  EarlyOptions early = early_options(argc, argv);
  // Before the first byte of output, so that every byte is converted.
  platform::Utf8Output utf8_output(platform::choose_utf8(early.encoding, platform::streams()));
  if (answers_alone(early)) return 0;
  working_reserve = memory_source(kWorkingReserveBytes);
  if (working_reserve == nullptr) {
    platform::write_stderr(text::startup_failure_text());
    return text::kStartupExitStatus;
  }
  OutOfMemoryHandler handler;
  ListingFileEnd listing_file_end;
  run::some_unreadable = false;
  run::unreadable_notes = 0;
  text::screen_control(text::kClearScreen);
  text::screen_control(text::kCursorOff);
  platform::write_stderr(text::banner_line());
  if (parse_command_line(argc, argv) == 0) scan::run_scan();
  finish_listing();
  text::show_note_count();
  text::screen_control(text::kCursorOn);
  return run::some_unreadable ? run::kUnreadableExitStatus : 0;
}

}  // namespace kavro::driver
