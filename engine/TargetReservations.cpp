// Target names decided in queue order while many files convert at once.
#include "engine/TargetReservations.h"

#include <utility>

#include "engine/OutputNaming.h"

namespace fexo {

// Every job starts Open and unfinished, and turn_ starts at 0, so job 0 goes first. Job numbers
// index the vectors directly and must be below jobCount.
TargetReservations::TargetReservations(std::size_t jobCount, OnDisk onDisk)
    : onDisk_(std::move(onDisk)), states_(jobCount, State::Open), finished_(jobCount, false) {}

void TargetReservations::WaitForJobs(const std::vector<std::size_t>& jobs) {
  std::unique_lock lock(mutex_);
  for (const std::size_t job : jobs) {
    // The wait releases the mutex while asleep, so Finish can run and wake it. Jobs are waited for
    // one after another, so the call returns only once all of them have finished.
    changed_.wait(lock, [&] { return finished_[job]; });
  }
}

void TargetReservations::WaitForTurn(std::unique_lock<std::mutex>& lock, std::size_t job) {
  // Turns go strictly by job number. A job that never calls TakeTurn or PassTurn holds up every
  // later job for good.
  changed_.wait(lock, [&] { return turn_ == job; });
}

void TargetReservations::EndTurn() {
  ++turn_;
  changed_.notify_all();
}

void TargetReservations::WaitWhileWriting(std::unique_lock<std::mutex>& lock,
                                          const std::string& fullPath) {
  // holder_ names only the last job to reserve the path, so only that job's state decides whether
  // to wait.
  changed_.wait(lock, [&] {
    const auto it = holder_.find(fullPath);
    return it == holder_.end() || states_[it->second] != State::Writing;
  });
}

bool TargetReservations::IsTaken(std::unique_lock<std::mutex>& lock, const std::string& fullPath) {
  WaitWhileWriting(lock, fullPath);
  const auto it = holder_.find(fullPath);
  // A name held by a job that failed or is still Open falls through to the disk check.
  if (it != holder_.end() && states_[it->second] == State::Written) return true;
  return onDisk_(fullPath);
}

std::string TargetReservations::TakeTurn(std::size_t job, const std::string& folder,
                                         const std::string& name, bool overwrite) {
  std::unique_lock lock(mutex_);
  WaitForTurn(lock, job);
  std::string target = FullTargetPath(folder, name);
  if (overwrite) {
    // Under overwrite the name is never counted as taken; the wait only makes this job write after
    // the earlier one.
    WaitWhileWriting(lock, target);
  } else if (IsTaken(lock, target)) {
    const std::string indexed =
        MakeIndexedName(name, folder, [&](const std::string& p) { return IsTaken(lock, p); });
    target = indexed.empty() ? std::string() : FullTargetPath(folder, indexed);
  }
  if (!target.empty()) {
    // This replaces any earlier holder, so later checks follow this job's state.
    holder_[target] = job;
    states_[job] = State::Writing;
  }
  EndTurn();
  return target;
}

void TargetReservations::PassTurn(std::size_t job) {
  std::unique_lock lock(mutex_);
  WaitForTurn(lock, job);
  EndTurn();
}

void TargetReservations::Finish(std::size_t job, bool written) {
  std::lock_guard lock(mutex_);
  // Only a job that reserved a name is Writing; one that passed its turn or got "" stays Open.
  if (states_[job] == State::Writing) states_[job] = written ? State::Written : State::Failed;
  finished_[job] = true;
  changed_.notify_all();
}

}  // namespace fexo
