// Queue-order turns for the workers of a batch.
#include "engine/QueueTurns.h"

namespace fexo {

TQueueTurns::TQueueTurns(std::size_t jobCount) : finished_(jobCount, false) {}

void TQueueTurns::WaitForJobs(const std::vector<std::size_t>& jobs) {
  std::unique_lock lock(mutex_);
  for (const std::size_t job : jobs) {
    // Order does not matter, since a finished flag is only ever set; this returns once all of them
    // are set.
    changed_.wait(lock, [&] { return finished_[job]; });
  }
}

void TQueueTurns::TakeTurn(std::size_t job, const std::function<void()>& atTurn) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return turn_ == job; });
  // The lock is held while atTurn runs, and the destructor passes the turn on even when atTurn
  // throws, so later jobs are not stranded.
  struct PassOn {
    TQueueTurns& turns;
    ~PassOn() {
      ++turns.turn_;
      turns.changed_.notify_all();
    }
  } passOn{*this};
  atTurn();
}

void TQueueTurns::Finish(std::size_t job) {
  std::lock_guard lock(mutex_);
  finished_[job] = true;
  changed_.notify_all();
}

}  // namespace fexo
