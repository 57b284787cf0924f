// The sequencer: records filled by any number of workers reach the sinks
// exactly as one worker writes them. The oracle here is a plain loop over
// the same scripts, written apart from the sequencer.
#include "sequence/sequencer.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kavro::sequence {
namespace {

using namespace std::chrono_literals;

// What the sinks received, neighbouring writes of one stream joined: the
// sequencer may write a record's progress lines in one call or many.
class Capture {
 public:
  Sinks sinks() {
    Sinks sinks;
    for (int stream = 0; stream < kStreamCount; ++stream) {
      sinks.write[stream] = [this, stream](std::string_view bytes) { take(static_cast<Stream>(stream), bytes); };
    }
    return sinks;
  }
  std::vector<std::pair<int, std::string>> pieces() const {
    std::lock_guard lock(mutex_);
    return pieces_;
  }
  std::string all() const {
    std::lock_guard lock(mutex_);
    std::string joined;
    for (const auto& [stream, bytes] : pieces_) joined += std::to_string(stream) + ":" + bytes + "|";
    return joined;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return size_;
  }

 private:
  void take(Stream stream, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // Never two writers at once: a second thread inside a sink is a fault.
    EXPECT_FALSE(inside_.exchange(true));
    size_ += bytes.size();
    if (!pieces_.empty() && pieces_.back().first == stream) {
      pieces_.back().second.append(bytes);
    } else {
      pieces_.emplace_back(stream, std::string(bytes));
    }
    inside_ = false;
  }
  mutable std::mutex mutex_;
  std::atomic<bool> inside_{false};
  std::vector<std::pair<int, std::string>> pieces_;
  size_t size_ = 0;
};

// One step of a file's script: bytes for a stream, a file counted and its
// progress line numbered, or a pause.
struct Step {
  enum Kind { kBytes, kProgress, kPause } kind;
  Stream stream;
  std::string text;
  int pause_us;
};

struct Script {
  std::vector<Step> steps;
  int32_t entries = 0;
  bool unreadable = false;
};

Script make_script(int file, std::mt19937& random) {
  Script script;
  int steps = static_cast<int>(random() % 6);
  script.steps.push_back({Step::kProgress, kStandardError, "F" + std::to_string(file), 0});
  for (int i = 0; i < steps; ++i) {
    switch (random() % 4) {
      case 0:
        script.steps.push_back({Step::kProgress, kStandardError, "M" + std::to_string(i), 0});
        break;
      case 1:
        script.steps.push_back({Step::kPause, kStandardOutput, "", static_cast<int>(random() % 300)});
        break;
      default:
        script.steps.push_back({Step::kBytes, static_cast<Stream>(random() % kStreamCount),
                                "<" + std::to_string(file) + "." + std::to_string(i) + ">", 0});
    }
  }
  script.entries = static_cast<int32_t>(random() % 3);
  script.unreadable = random() % 17 == 0;
  return script;
}

// The progress line "[n:NAME]\n" as count_examined writes it.
void play(const Script& script, FileRecord& record) {
  for (const Step& step : script.steps) {
    switch (step.kind) {
      case Step::kBytes:
        record.append(step.stream, step.text);
        break;
      case Step::kProgress:
        record.count_file();
        record.append_numbered(kStandardError, "[", 0, ":" + step.text + "]\n");
        break;
      case Step::kPause:
        std::this_thread::sleep_for(std::chrono::microseconds(step.pause_us));
        break;
    }
  }
  record.count_entries(script.entries);
  if (script.unreadable) record.mark_unreadable();
}

// What one worker writes: the scripts in order, numbered on across files.
struct Serial {
  std::string all;
  Counts counts;
};
Serial serial_output(const std::vector<Script>& scripts) {
  Capture capture;
  Sinks sinks = capture.sinks();
  Serial serial;
  for (const Script& script : scripts) {
    for (const Step& step : script.steps) {
      if (step.kind == Step::kBytes) sinks.write[step.stream](step.text);
      if (step.kind != Step::kProgress) continue;
      ++serial.counts.files_examined;
      sinks.write[kStandardError]("[" + std::to_string(serial.counts.files_examined) + ":" + step.text + "]\n");
    }
    serial.counts.entries_written += script.entries;
    serial.counts.some_unreadable = serial.counts.some_unreadable || script.unreadable;
  }
  serial.all = capture.all();
  return serial;
}

std::vector<Script> make_scripts(int files, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Script> scripts;
  for (int file = 0; file < files; ++file) scripts.push_back(make_script(file, random));
  return scripts;
}

struct SequencedRun {
  std::string all;
  Counts counts;
};
SequencedRun run_scripts(const std::vector<Script>& scripts, SequencerOptions options) {
  Capture capture;
  Counts counts;
  {
    Sequencer sequencer(capture.sinks(), options);
    for (const Script& script : scripts) {
      EXPECT_TRUE(sequencer.submit([&script](FileRecord& record) { play(script, record); }));
    }
    counts = sequencer.finish();
  }
  return {capture.all(), counts};
}

const int kWorkerCounts[] = {1, 2, 4, 8};

TEST(Sequencer, AnyNumberOfWorkersWritesWhatOneWorkerWrites) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<Script> scripts = make_scripts(300, seed);
    const Serial serial = serial_output(scripts);
    for (int workers : kWorkerCounts) {
      SequencedRun run = run_scripts(scripts, {workers, 0, kRecordLimit});
      EXPECT_EQ(run.all, serial.all) << workers << " workers, seed " << seed;
      EXPECT_EQ(run.counts.files_examined, serial.counts.files_examined) << workers;
      EXPECT_EQ(run.counts.entries_written, serial.counts.entries_written) << workers;
      EXPECT_EQ(run.counts.some_unreadable, serial.counts.some_unreadable) << workers;
    }
  }
}

// A record limit below most records: they are written through at the head
// and their workers wait elsewhere, and the bytes stay the same.
TEST(Sequencer, RecordsPastTheLimitStillComeInOrder) {
  const std::vector<Script> scripts = make_scripts(200, 7);
  const Serial serial = serial_output(scripts);
  for (int workers : kWorkerCounts) {
    for (size_t limit : {size_t{1}, size_t{12}, size_t{40}}) {
      SequencedRun run = run_scripts(scripts, {workers, 0, limit});
      EXPECT_EQ(run.all, serial.all) << workers << " workers, limit " << limit;
      EXPECT_EQ(run.counts.files_examined, serial.counts.files_examined);
    }
  }
}

// The first file, at the head, writes through once it passes the limit: the
// sink has its bytes while its job still runs. The second, not at the head,
// waits in its append until the first is written, and holds no more than
// the limit and one append meanwhile.
TEST(Sequencer, ALargeRecordIsWrittenThroughAtTheHeadAndWaitsElsewhere) {
  constexpr size_t kLimit = 100;
  const std::string block(60, 'x');
  Capture capture;
  std::atomic<bool> second_appending{false};
  std::atomic<bool> second_appended{false};
  std::atomic<size_t> second_held{0};
  {
    Sequencer sequencer(capture.sinks(), {2, 0, kLimit});
    sequencer.submit([&](FileRecord& record) {
      for (int i = 0; i < 4; ++i) record.append(kStandardOutput, block);
      EXPECT_TRUE(record.at_head());
      EXPECT_EQ(capture.size(), 4 * block.size());
      EXPECT_EQ(record.held_size(), 0u);
      while (!second_appending) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(second_appended) << "the second record went on past the limit before its turn";
      record.append(kStandardError, "end of first");
    });
    sequencer.submit([&](FileRecord& record) {
      record.append(kStandardOutput, block);
      second_held = record.held_size();
      second_appending = true;
      record.append(kListingFile, block);  // past the limit: waits for the head
      second_appended = true;
      EXPECT_TRUE(record.at_head());
      EXPECT_EQ(record.held_size(), 0u);
    });
    sequencer.finish();
  }
  EXPECT_EQ(second_held, block.size());
  const std::vector<std::pair<int, std::string>> expected = {
      {kStandardOutput, std::string(4 * block.size(), 'x')},
      {kStandardError, "end of first"},
      {kStandardOutput, block},
      {kListingFile, block},
  };
  EXPECT_EQ(capture.pieces(), expected);
}

// A file that asks for the head (the disk-error prompt) sees exactly the
// bytes of the files before it and its own so far on the sinks, the number
// of files before it, and writes through from then on.
TEST(Sequencer, WaitingForTheHeadShowsExactlyTheOutputBeforeIt) {
  for (int workers : kWorkerCounts) {
    std::vector<Script> scripts = make_scripts(12, 11);
    constexpr int kPrompting = 6;
    // The files before the prompting one are slow, those after fast.
    for (int file = 0; file < kPrompting; ++file) {
      scripts[file].steps.insert(scripts[file].steps.begin(), {Step::kPause, kStandardOutput, "", 20000});
    }
    std::vector<Script> before(scripts.begin(), scripts.begin() + kPrompting);
    Script own_part = scripts[kPrompting];
    std::vector<Script> through_own = before;
    through_own.push_back(own_part);
    const std::string expected_on_prompt = serial_output(through_own).all;
    const int32_t files_before = serial_output(before).counts.files_examined;

    Script prompt_step;
    prompt_step.steps.push_back({Step::kBytes, kStandardError, "PROMPT", 0});
    std::vector<Script> whole = through_own;
    whole.push_back(prompt_step);
    const std::string expected_after_prompt = serial_output(whole).all;
    whole.insert(whole.end(), scripts.begin() + kPrompting + 1, scripts.end());
    std::string expected_whole = serial_output(whole).all;

    Capture capture;
    {
      Sequencer sequencer(capture.sinks(), {workers, 0, kRecordLimit});
      for (int file = 0; file < static_cast<int>(scripts.size()); ++file) {
        const Script& script = scripts[file];
        sequencer.submit([&, file](FileRecord& record) {
          play(script, record);
          if (file != kPrompting) return;
          ASSERT_TRUE(record.wait_for_head());
          EXPECT_EQ(capture.all(), expected_on_prompt) << workers << " workers";
          EXPECT_EQ(record.before().files_examined, files_before);
          record.append(kStandardError, "PROMPT");
          EXPECT_EQ(capture.all(), expected_after_prompt) << workers << " workers";
        });
      }
      sequencer.finish();
    }
    EXPECT_EQ(capture.all(), expected_whole) << workers << " workers";
  }
}

// Ending the run from the head: the records before it and its own bytes up
// to the end are written, nothing after, however far the later files got;
// the walk is told to stop.
TEST(Sequencer, EndingTheRunWritesTheRecordsBeforeItAndNothingAfter) {
  for (int workers : kWorkerCounts) {
    std::vector<Script> scripts = make_scripts(30, 5);
    constexpr int kEnding = 7;
    for (int file = 0; file < kEnding; ++file) {
      scripts[file].steps.insert(scripts[file].steps.begin(), {Step::kPause, kStandardOutput, "", 5000});
    }
    std::vector<Script> kept(scripts.begin(), scripts.begin() + kEnding + 1);
    const Serial expected = serial_output(kept);

    Capture capture;
    Counts counts;
    int accepted = 0;
    {
      // A short read-ahead, so that the end comes before the walk's.
      Sequencer sequencer(capture.sinks(), {workers, workers + 1, kRecordLimit});
      for (int file = 0; file < static_cast<int>(scripts.size()); ++file) {
        const Script& script = scripts[file];
        bool taken = sequencer.submit([&, file](FileRecord& record) {
          play(script, record);
          if (file != kEnding) return;
          ASSERT_TRUE(record.wait_for_head());
          sequencer.end_run(record);
          record.append(kStandardOutput, "after the end");
          EXPECT_TRUE(sequencer.ended());
        });
        if (!taken) break;
        ++accepted;
      }
      counts = sequencer.finish();
    }
    EXPECT_EQ(capture.all(), expected.all) << workers << " workers";
    EXPECT_EQ(counts.files_examined, expected.counts.files_examined) << workers;
    EXPECT_EQ(counts.entries_written, expected.counts.entries_written) << workers;
    EXPECT_LT(accepted, static_cast<int>(scripts.size())) << workers << " workers: the walk was not stopped";
    if (workers == 1) {
      EXPECT_EQ(accepted, kEnding);
    }
  }
}

// A record after the end that waits for the head is told it never gets it.
TEST(Sequencer, ARecordWaitingForTheHeadAfterTheEndIsRefused) {
  Capture capture;
  std::atomic<bool> later_waiting{false};
  std::atomic<int> later_answer{-1};
  {
    Sequencer sequencer(capture.sinks(), {2, 0, kRecordLimit});
    sequencer.submit([&](FileRecord& record) {
      record.append(kStandardError, "first");
      while (!later_waiting) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(10ms);
      ASSERT_TRUE(record.wait_for_head());
      sequencer.end_run(record);
    });
    sequencer.submit([&](FileRecord& record) {
      record.append(kStandardError, "second");
      later_waiting = true;
      later_answer = record.wait_for_head() ? 1 : 0;
      record.append(kStandardError, "never");
    });
    sequencer.finish();
  }
  EXPECT_EQ(later_answer, 0);
  EXPECT_EQ(capture.all(), "1:first|");
}

// The walk is held back: never more tickets out than the read-ahead, and a
// submit past it waits until the head is written.
TEST(Sequencer, TheReadAheadOfTheWalkIsBounded) {
  for (int workers : {2, 4}) {
    const int read_ahead = workers + 1;
    Capture capture;
    std::atomic<bool> gate{false};
    std::atomic<int> submitted{0};
    Sequencer sequencer(capture.sinks(), {workers, read_ahead, kRecordLimit});
    std::thread walk([&] {
      for (int file = 0; file < 40; ++file) {
        sequencer.submit([&](FileRecord& record) {
          while (!gate) std::this_thread::sleep_for(1ms);
          record.append(kStandardOutput, "x");
        });
        ++submitted;
      }
    });
    for (int waited = 0; submitted < read_ahead && waited < 5000; ++waited) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(submitted, read_ahead) << workers << " workers";
    gate = true;
    walk.join();
    sequencer.finish();
    EXPECT_LE(sequencer.peak_outstanding(), read_ahead);
    EXPECT_EQ(capture.all(), "0:" + std::string(40, 'x') + "|");
  }
}

TEST(Sequencer, TheCurrentRecordIsTheWorkersOwnAndNoneOutsideAJob) {
  EXPECT_EQ(current_record(), nullptr);
  EXPECT_FALSE(append_to_current(kStandardOutput, "lost"));
  Capture capture;
  for (int workers : kWorkerCounts) {
    std::atomic<int> mismatches{0};
    Sequencer sequencer(capture.sinks(), {workers, 0, kRecordLimit});
    for (int file = 0; file < 50; ++file) {
      sequencer.submit([&, file](FileRecord& record) {
        if (current_record() != &record) ++mismatches;
        EXPECT_TRUE(append_to_current(kListingFile, std::to_string(file % 10)));
      });
    }
    sequencer.finish();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(current_record(), nullptr);
  }
  std::string digits;
  for (int i = 0; i < 4 * 50; ++i) digits += std::to_string(i % 10);
  EXPECT_EQ(capture.all(), "2:" + digits + "|");
}

// Every write of a stream that is not joined reaches its sink as one call
// of its own (an entry of the listing file stays one write); a joined
// stream gets a record's neighbouring writes in one.
TEST(Sequencer, WritesAreJoinedOnlyOnTheStreamsThatAskForIt) {
  for (int workers : {1, 4}) {
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> calls;
    Sinks sinks;
    for (int stream = 0; stream < kStreamCount; ++stream) {
      sinks.write[stream] = [&, stream](std::string_view bytes) {
        std::lock_guard lock(mutex);
        calls.emplace_back(stream, std::string(bytes));
      };
    }
    sinks.join[kStandardError] = true;
    {
      Sequencer sequencer(std::move(sinks), {workers, 0, kRecordLimit});
      for (int file = 0; file < 2; ++file) {
        sequencer.submit([](FileRecord& record) {
          record.count_file();
          record.append_numbered(kStandardError, "[", 0, ":A]\n");
          record.count_file();
          record.append_numbered(kStandardError, "[", 0, ":B]\n");
          record.append(kListingFile, "entry 1\n");
          record.append(kListingFile, "entry 2\n");
          record.append(kStandardError, "note\n");
          record.append(kStandardOutput, "x");
          record.append(kStandardOutput, "y");
        });
      }
      sequencer.finish();
    }
    const std::vector<std::pair<int, std::string>> expected = {
        {kStandardError, "[1:A]\n[2:B]\n"}, {kListingFile, "entry 1\n"}, {kListingFile, "entry 2\n"},
        {kStandardError, "note\n"},         {kStandardOutput, "x"},      {kStandardOutput, "y"},
        {kStandardError, "[3:A]\n[4:B]\n"}, {kListingFile, "entry 1\n"}, {kListingFile, "entry 2\n"},
        {kStandardError, "note\n"},         {kStandardOutput, "x"},      {kStandardOutput, "y"},
    };
    EXPECT_EQ(calls, expected) << workers << " workers";
  }
}

// A sink writes for real: inside it the thread has no record, so that a
// hooked writer called there (the message about a failed write) goes out.
TEST(Sequencer, ASinkRunsWithoutARecord) {
  for (int workers : {1, 3}) {
    std::atomic<int> inside_record{0};
    std::atomic<int> calls{0};
    Sinks sinks;
    for (int stream = 0; stream < kStreamCount; ++stream) {
      sinks.write[stream] = [&](std::string_view) {
        ++calls;
        if (current_record() != nullptr) ++inside_record;
      };
    }
    Sequencer sequencer(std::move(sinks), {workers, 0, 8});
    for (int file = 0; file < 20; ++file) {
      sequencer.submit([file](FileRecord& record) {
        record.append(kStandardError, "held");
        if (file % 3 == 0) record.wait_for_head();
        record.append(kStandardOutput, "through or held");
        record.append(kListingFile, std::string(10, 'x'));  // past the limit
        EXPECT_EQ(current_record(), &record);
      });
    }
    sequencer.finish();
    EXPECT_EQ(calls, 60) << workers << " workers";
    EXPECT_EQ(inside_record, 0) << workers << " workers";
  }
}

// The walk's own output (a prompt met while reading a directory) waits
// until every file taken before it is written, and comes before the files
// taken after it.
TEST(Sequencer, TheWalkWaitsForTheFilesBeforeItsOwnOutput) {
  for (int workers : kWorkerCounts) {
    Capture capture;
    Sinks sinks = capture.sinks();
    {
      Sequencer sequencer(capture.sinks(), {workers, 0, kRecordLimit});
      for (int file = 0; file < 6; ++file) {
        sequencer.submit([file](FileRecord& record) {
          std::this_thread::sleep_for(std::chrono::milliseconds(6 - file));
          record.append(kStandardError, std::to_string(file));
        });
      }
      ASSERT_TRUE(sequencer.wait_until_written());
      EXPECT_EQ(capture.all(), "1:012345|") << workers << " workers";
      sinks.write[kStandardError]("W");
      for (int file = 6; file < 9; ++file) {
        sequencer.submit([file](FileRecord& record) { record.append(kStandardError, std::to_string(file)); });
      }
      sequencer.finish();
    }
    EXPECT_EQ(capture.all(), "1:012345W678|") << workers << " workers";
  }
}

// A job that throws on a worker (a test's platform ends the process by
// throwing) ends the run: the files before it and its own output are
// written, nothing after it, the walk is told to stop, and finish() throws
// the same exception on the walk's thread. With one worker it simply
// passes through submit.
TEST(Sequencer, AJobThatThrowsEndsTheRunAfterItsOwnOutput) {
  struct Ended {
    int status;
  };
  for (int workers : kWorkerCounts) {
    Capture capture;
    int status = 0;
    bool stopped = false;
    try {
      Sequencer sequencer(capture.sinks(), {workers, 0, kRecordLimit});
      for (int file = 0; file < 40 && !stopped; ++file) {
        stopped = !sequencer.submit([file](FileRecord& record) {
          // The later files finish first.
          if (file < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5 - file));
          record.append(kStandardOutput, std::to_string(file) + ";");
          if (file == 5) throw Ended{7};
          record.append(kStandardOutput, "+");
        });
      }
      sequencer.finish();
    } catch (const Ended& ended) {
      status = ended.status;
    }
    EXPECT_EQ(status, 7) << workers << " workers";
    EXPECT_EQ(capture.all(), "0:0;+1;+2;+3;+4;+5;|") << workers << " workers";
  }
}

// With live_head, the head's writes reach the sinks while its job still
// runs (a terminal sees an archive's progress lines as they come); the
// records after it still wait for their turn.
TEST(Sequencer, ALiveHeadWritesThroughWhileItsFileIsCatalogued) {
  for (int workers : kWorkerCounts) {
    Capture capture;
    SequencerOptions options{workers, 0, kRecordLimit};
    options.live_head = true;
    {
      Sequencer sequencer(capture.sinks(), options);
      sequencer.submit([&capture](FileRecord& record) {
        record.append(kStandardError, "[1:BIG]\n");
        // Seen before the job ends.
        bool seen = false;
        for (int i = 0; i < 2000 && !seen; ++i) {
          seen = capture.all() == "1:[1:BIG]\n|";
          if (!seen) std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(seen) << capture.all();
        record.append(kStandardOutput, "big");
      });
      sequencer.submit([](FileRecord& record) { record.append(kStandardError, "[2:NEXT]\n"); });
      sequencer.finish();
    }
    EXPECT_EQ(capture.all(), "1:[1:BIG]\n|0:big|1:[2:NEXT]\n|") << workers << " workers";
  }
}

TEST(Sequencer, UsableWorkersAreTheAllowedCoresUpToEight) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
  int expected = CPU_COUNT(&cores) < 8 ? CPU_COUNT(&cores) : 8;
  EXPECT_EQ(usable_workers(), expected);
  // Pinned to one core, the default is one worker: the serial run.
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_workers(), 1);
  });
  pinned.join();
}

}  // namespace
}  // namespace kavro::sequence
