// Target names decided in queue order while many files convert at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace fexo {

// Gives every job of a batch its target path exactly as a one-by-one run would: jobs take their
// turn in queue order, and a name held by an earlier job that is still writing counts as taken
// once that job has written it and as free when it failed. Under the overwrite policy a job whose
// target an earlier job is still writing waits for it, so the later file wins as it would one by
// one. Every job must end with Finish, whatever happened to it.
class TargetReservations {
 public:
  using OnDisk = std::function<bool(const std::string& fullPath)>;

  // onDisk says whether a file (not a folder) exists at a path.
  TargetReservations(std::size_t jobCount, OnDisk onDisk);

  // Waits until every listed job has finished.
  void WaitForJobs(const std::vector<std::size_t>& jobs);

  // Waits for the job's turn, then reserves its target: the plain name when it is free (or under
  // overwrite), else the first free indexed name. Returns the full path, or "" when all indexed
  // names are taken. Either way the turn passes to the next job.
  std::string TakeTurn(std::size_t job, const std::string& folder, const std::string& name,
                       bool overwrite);

  // Waits for the job's turn and passes it on without reserving (the source could not be read).
  void PassTurn(std::size_t job);

  // The job is over; written says whether its target now holds the new file.
  void Finish(std::size_t job, bool written);

 private:
  enum class State { Open, Writing, Written, Failed };

  void WaitForTurn(std::unique_lock<std::mutex>& lock, std::size_t job);
  void EndTurn();
  // True when the path is taken, waiting first for an earlier job still writing it.
  bool IsTaken(std::unique_lock<std::mutex>& lock, const std::string& fullPath);
  void WaitWhileWriting(std::unique_lock<std::mutex>& lock, const std::string& fullPath);

  OnDisk onDisk_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t turn_ = 0;
  std::vector<State> states_;
  std::vector<bool> finished_;
  std::unordered_map<std::string, std::size_t> holder_;  // full path -> last job to reserve it
};

}  // namespace fexo
