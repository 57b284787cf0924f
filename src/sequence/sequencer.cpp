#include "sequence/sequencer.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace kavro::sequence {

namespace {

constexpr int kMostDefaultWorkers = 8;
// Files the walk may hand out ahead of the one being written, a worker:
// one slow file (an archive decoded at the head) must not leave the other
// workers without work while its turn comes.
constexpr int kReadAheadPerWorker = 256;
// Jobs waiting for each worker at work before another is woken: a worker
// woken for every file (most files take microseconds) would cost the run
// more in wake-ups than the files cost to catalogue.
constexpr uint64_t kQueuedPerActiveWorker = 2;
constexpr std::chrono::microseconds kSpinBeforeSleep{50};

thread_local Sequencer* walk_sequencer = nullptr;

}  // namespace

Sequencer* walking_sequencer() { return walk_sequencer; }

WalkThread::WalkThread(Sequencer* sequencer) : previous_(walk_sequencer) { walk_sequencer = sequencer; }

WalkThread::~WalkThread() { walk_sequencer = previous_; }

int usable_workers() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  return std::clamp(usable, 1, kMostDefaultWorkers);
}

Sequencer::Sequencer(Sinks sinks, SequencerOptions options) : sinks_(std::move(sinks)), options_(options) {
  options_.workers = std::max(options_.workers, 1);
  if (options_.read_ahead <= 0) options_.read_ahead = kReadAheadPerWorker * options_.workers;
  if (options_.workers == 1) return;
  // A process that may not start threads (a limit on them, or on memory
  // for their stacks) runs serially rather than not at all.
  try {
    threads_.reserve(static_cast<size_t>(options_.workers));
    for (int i = 0; i < options_.workers; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    run_serially();
  } catch (const std::bad_alloc&) {
    run_serially();
  }
}

// The threads started so far end; the walk's thread runs every job.
void Sequencer::run_serially() {
  stop();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  stopping_flag_.store(false);
  options_.workers = 1;
}

Sequencer::~Sequencer() { stop(); }

bool Sequencer::submit(FileJob job) {
  std::unique_lock lock(mutex_);
  const uint64_t read_ahead = static_cast<uint64_t>(options_.read_ahead);
  head_moved_.wait(lock, [&] { return ended_ || next_ticket_ - head_ < read_ahead; });
  if (ended_) return false;
  auto slot = std::make_unique<Slot>();
  slot->job = std::move(job);
  slot->record.owner_ = this;
  slot->record.ticket_ = next_ticket_++;
  slot->record.limit_ = options_.record_limit;
  peak_outstanding_ = std::max(peak_outstanding_, static_cast<int>(next_ticket_ - head_));
  Slot& taken = *slot;
  window_.push_back(std::move(slot));
  tickets_.store(next_ticket_, std::memory_order_release);
  if (!threads_.empty()) {
    wake_if_behind();
    return true;
  }
  // One worker: the walk's own thread, every record written before the
  // next file is taken.
  ++next_job_;
  lock.unlock();
  run_job(taken);
  lock.lock();
  finish_job(taken, lock);
  return !ended_;
}

void Sequencer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopping_flag_.store(true, std::memory_order_release);
  }
  job_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

Counts Sequencer::finish() {
  stop();
  std::lock_guard lock(mutex_);
  if (failure_ != nullptr) {
    std::exception_ptr failure = std::exchange(failure_, nullptr);
    std::rethrow_exception(failure);
  }
  return written_;
}

bool Sequencer::wait_until_written() {
  std::unique_lock lock(mutex_);
  head_moved_.wait(lock, [&] { return ended_ || (head_ == next_ticket_ && !writing_); });
  return !ended_;
}

void Sequencer::end_run(FileRecord& head) {
  {
    std::lock_guard lock(mutex_);
    if (!head.at_head_ || ended_) return;
    ended_ = true;
    end_ticket_ = head.ticket_;
  }
  head_moved_.notify_all();
  job_ready_.notify_all();
}

bool Sequencer::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

int Sequencer::peak_outstanding() const {
  std::lock_guard lock(mutex_);
  return peak_outstanding_;
}

// Jobs are taken in ticket order, so the head's job is always taken before
// any later one: a worker waiting for the head never waits on a job that
// no worker holds.
void Sequencer::work() {
  std::unique_lock lock(mutex_);
  ++active_;
  for (;;) {
    if (next_job_ == next_ticket_) {
      if (stopping_) return;
      if (spin_for_job(lock)) continue;
      --active_;
      job_ready_.wait(lock, [&] { return stopping_ || next_job_ < next_ticket_; });
      ++active_;
      continue;
    }
    Slot& slot = *window_[next_job_ - head_];
    ++next_job_;
    if (!ended_) {
      lock.unlock();
      run_job(slot);
      lock.lock();
    }
    finish_job(slot, lock);
  }
}

void Sequencer::run_job(Slot& slot) {
  CurrentRecord current(&slot.record);
  if (options_.workers == 1) {
    // On the walk's own thread the exception goes on through submit, after
    // the file's own output.
    try {
      slot.job(slot.record);
    } catch (...) {
      slot.record.wait_for_head();
      throw;
    }
    slot.job = nullptr;
    return;
  }
  // A job that throws (a test's platform ends the process so) ends the run
  // where it stands, and the walk's thread throws it again from finish().
  try {
    slot.job(slot.record);
  } catch (...) {
    // What the files before it wrote, and what it wrote itself, come first.
    slot.record.wait_for_head();
    std::lock_guard lock(mutex_);
    if (failure_ == nullptr) failure_ = std::current_exception();
    if (!ended_) {
      ended_ = true;
      end_ticket_ = slot.record.ticket_;
    }
    head_moved_.notify_all();
  }
  slot.job = nullptr;
}

void Sequencer::finish_job(Slot& slot, std::unique_lock<std::mutex>& lock) {
  slot.done = true;
  write_done_records(lock);
}

// One thread at a time writes the finished records at the front, outside
// the lock; the slot stays at the front while it is written, so that
// head_ names it and no record after it can take the head.
void Sequencer::write_done_records(std::unique_lock<std::mutex>& lock) {
  while (!writing_ && !window_.empty() && window_.front()->done) {
    Slot& slot = *window_.front();
    FileRecord& record = slot.record;
    const bool shown = !ended_ || record.ticket_ <= end_ticket_;
    const bool held_written = !ended_;  // the head that ended the run wrote what it was to write
    writing_ = true;
    record.before_ = written_;
    lock.unlock();
    if (held_written) record.write_held();
    lock.lock();
    if (shown) add(written_, record.counts_);
    std::unique_ptr<Slot> written = std::move(window_.front());
    window_.pop_front();
    ++head_;
    head_ticket_.store(head_, std::memory_order_release);
    writing_ = false;
    head_moved_.notify_all();
    lock.unlock();
    written.reset();  // a large record is freed outside the lock
    lock.lock();
  }
}

// A worker out of jobs looks for the next one a little while before it
// sleeps: the walk hands out a file every few microseconds, and a sleep
// and a wake for each would cost more than most files. True when a job or
// the end came meanwhile.
bool Sequencer::spin_for_job(std::unique_lock<std::mutex>& lock) {
  const uint64_t taken = next_job_;
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  bool came = false;
  for (int i = 0; !came; ++i) {
    came = tickets_.load(std::memory_order_acquire) > taken || stopping_flag_.load(std::memory_order_acquire);
    if (!came && i % 64 == 63 && std::chrono::steady_clock::now() >= until) break;
  }
  lock.lock();
  return came;
}

// The workers at work, not waiting for a job or for the head, are enough
// for the jobs taken from the walk and not yet begun; else one more is
// woken.
void Sequencer::wake_if_behind() {
  const uint64_t queued = next_ticket_ - next_job_;
  if (queued > 0 && queued > static_cast<uint64_t>(active_) * kQueuedPerActiveWorker) job_ready_.notify_one();
}

bool Sequencer::wait_for_head(FileRecord& record) {
  {
    std::unique_lock lock(mutex_);
    const bool worker = options_.workers > 1;
    if (worker) {
      --active_;
      wake_if_behind();
    }
    head_moved_.wait(lock, [&] { return ended_ || (head_ == record.ticket_ && !writing_); });
    if (worker) ++active_;
    if (ended_) return false;
    record.before_ = written_;
    record.at_head_ = true;
  }
  record.write_held();
  return true;
}

// Only the head writes through, and only the head ends the run, so the
// mark read here is never written by another thread at the same time.
void Sequencer::write_through(Stream stream, std::string_view bytes) {
  if (ended_) return;
  CurrentRecord writing(nullptr);
  WritingForReal for_real;
  sinks_.write[stream](bytes);
}

}  // namespace kavro::sequence
