// Host files catalogued by a pool of workers, their records written strictly
// in the walk's order: every byte reaches standard output, standard error
// and the listing file where one worker would have put it. One worker is the
// serial run: the same records and the same writing, without threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "sequence/file_record.h"

namespace kavro::sequence {

// The real destinations, one write per stream; each is called by one thread
// at a time, in the order of the records. A stream whose join is set gets a
// record's neighbouring writes in one call (progress lines on a standard
// error that is no terminal); the others get every write as the serial run
// makes it, so that a listing file that fails keeps its whole entries.
struct Sinks {
  std::function<void(std::string_view)> write[kStreamCount];
  bool join[kStreamCount] = {};
};

struct SequencerOptions {
  int workers = 1;
  // Host files taken from the walk and not yet written; 0: sixteen per worker.
  int read_ahead = 0;
  size_t record_limit = kRecordLimit;
  // A record that has become the head while its file is still being
  // catalogued writes through from its next write on (a terminal sees the
  // progress of a large archive as it goes); else it is written when done.
  bool live_head = false;
};

// The number of workers when none is asked for: the cores this process may
// run on, at most 8.
int usable_workers();

using FileJob = std::function<void(FileRecord&)>;

class Sequencer;
// The sequencer whose walk runs on the calling thread (null elsewhere): what
// that thread shows on the console waits for the records taken before.
Sequencer* walking_sequencer();

// Makes the calling thread the walk of `sequencer` for as long as it lives.
class WalkThread {
 public:
  explicit WalkThread(Sequencer* sequencer);
  ~WalkThread();
  WalkThread(const WalkThread&) = delete;
  WalkThread& operator=(const WalkThread&) = delete;

 private:
  Sequencer* previous_;
};

class Sequencer {
 public:
  Sequencer(Sinks sinks, SequencerOptions options);
  ~Sequencer();  // finishes
  Sequencer(const Sequencer&) = delete;
  Sequencer& operator=(const Sequencer&) = delete;

  // The next host file of the walk. Waits while the read-ahead is full; with
  // one worker the job runs here and its record is written before the call
  // returns. False once the run is ended: the walk stops.
  bool submit(FileJob job);

  // From the walk's own thread, which has no record: waits until every
  // record taken so far is written, so that what the walk writes itself
  // next (the disk-error prompt of a directory being read, its note) comes
  // where one worker would write it. False once the run is ended.
  bool wait_until_written();

  // Waits for every job, writes every record; the counts of those written.
  // A job that threw on a worker ended the run: finish throws it again.
  Counts finish();

  // From the head record: nothing after what it has written so far reaches
  // the sinks, neither of its own nor of the records after it.
  void end_run(FileRecord& head);
  bool ended() const;

  int workers() const { return options_.workers; }
  int read_ahead() const { return options_.read_ahead; }
  // The most tickets outstanding at once so far (a measure for tests).
  int peak_outstanding() const;

 private:
  friend class FileRecord;

  // True when the record is the head and the run wants it written through.
  bool live_at_head(const FileRecord& record) const {
    return options_.live_head && head_ticket_.load(std::memory_order_acquire) == record.ticket_;
  }

  struct Slot {
    FileJob job;
    FileRecord record;
    bool done = false;
  };

  void work();
  void run_job(Slot& slot);
  void stop();
  void run_serially();
  void finish_job(Slot& slot, std::unique_lock<std::mutex>& lock);
  void write_done_records(std::unique_lock<std::mutex>& lock);
  bool wait_for_head(FileRecord& record);
  void wake_if_behind();
  bool spin_for_job(std::unique_lock<std::mutex>& lock);
  void write_through(Stream stream, std::string_view bytes);

  Sinks sinks_;
  SequencerOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable job_ready_;   // workers: a job or the end
  std::condition_variable head_moved_;  // the walk and records waiting for their turn
  // Slots of the tickets [head_, next_ticket_), in order; jobs up to
  // next_job_ are taken.
  std::deque<std::unique_ptr<Slot>> window_;
  uint64_t head_ = 0;
  uint64_t next_job_ = 0;
  uint64_t next_ticket_ = 0;
  bool writing_ = false;  // a thread writes the done records at the front
  bool stopping_ = false;
  bool ended_ = false;
  uint64_t end_ticket_ = 0;
  int peak_outstanding_ = 0;
  int active_ = 0;
  // next_ticket_ and stopping_, for a worker that looks without the lock.
  std::atomic<uint64_t> tickets_{0};
  std::atomic<bool> stopping_flag_{false};
  std::exception_ptr failure_;
  std::atomic<uint64_t> head_ticket_{0};  // head_, for a record that looks without the lock
  int active_unused_ = 0;  // workers running a job (not waiting for one, nor for the head)
  Counts written_;
  std::vector<std::thread> threads_;
};

}  // namespace kavro::sequence
