// Files of a batch, converted many at once, taking their turn one after the other in queue order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace fexo {

// The turn passes from job 0 to the last in order; whatever a job does at its turn happens as it
// would in a run of one file after the other. Every job must take its turn and finish, whatever
// happened to it, or the jobs after it wait for ever.
class TQueueTurns {
 public:
  explicit TQueueTurns(std::size_t jobCount);

  // Waits until every listed job has finished.
  void WaitForJobs(const std::vector<std::size_t>& jobs);

  // Waits for the job's turn, runs atTurn and passes the turn on (also when atTurn throws).
  void TakeTurn(std::size_t job, const std::function<void()>& atTurn);

  // The job is over.
  void Finish(std::size_t job);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t turn_ = 0;
  std::vector<bool> finished_;
};

}  // namespace fexo
