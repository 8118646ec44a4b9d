// Converting a planned batch with a pool of workers.
#include "engine/BatchRun.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/TargetReservations.h"
#include "engine/PictureIO.h"

namespace fexo {

namespace {

class Worker {
 public:
  Worker(const std::vector<PlannedJob>& jobs, const RunSettings& settings,
         TargetReservations& reservations)
      : jobs_(jobs), settings_(settings), reservations_(reservations) {}

  // Runs one job to its end; the turn is always passed and the job always finished, so no other
  // worker is left waiting on it.
  FileOutcome Run(std::size_t index) {
    const PlannedJob& job = jobs_[index];
    FileOutcome out;
    out.job = index;
    out.source = job.source;
    bool turnTaken = false;
    try {
      if (settings_.stop && settings_.stop->load()) {
        out.skipped = true;
      } else {
        Convert(job, out, turnTaken);
      }
    } catch (const std::exception& e) {
      out.written = false;
      out.error = job.source + ": " + e.what();
    }
    if (!turnTaken) reservations_.PassTurn(index);
    reservations_.Finish(index, out.written);
    return out;
  }

 private:
  void Convert(const PlannedJob& job, FileOutcome& out, bool& turnTaken) {
    reservations_.WaitForJobs(job.waitsFor);
    std::string error;
    const std::optional<QImage> image = LoadPicture(job.source, &error);
    if (!image) {
      out.error = error;
      return;
    }
    out.target = reservations_.TakeTurn(out.job, job.folder, job.name, settings_.overwrite);
    turnTaken = true;
    if (out.target.empty()) {
      out.error =
          job.source + ": every indexed name for " + job.name + " in " + job.folder + " is taken";
      return;
    }
    out.written = SavePicture(*image, out.target, settings_.format, &error);
    if (!out.written) out.error = error;
  }

  const std::vector<PlannedJob>& jobs_;
  const RunSettings& settings_;
  TargetReservations& reservations_;
};

}  // namespace

RunTotals RunBatch(const std::vector<PlannedJob>& jobs, const RunSettings& settings,
                   const std::function<void(const FileOutcome&)>& onFileDone) {
  TargetReservations reservations(jobs.size(), &FileExists);
  Worker worker(jobs, settings, reservations);
  std::atomic<std::size_t> next{0};
  std::mutex totalsMutex;
  RunTotals totals;
  auto loop = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      const FileOutcome outcome = worker.Run(i);
      {
        std::lock_guard lock(totalsMutex);
        if (outcome.written) {
          ++totals.converted;
        } else if (outcome.skipped) {
          ++totals.skipped;
        } else {
          ++totals.failed;
        }
      }
      onFileDone(outcome);
    }
  };
  const std::size_t count =
      std::min<std::size_t>(settings.workers == 0 ? 1 : settings.workers, jobs.size());
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (std::size_t t = 1; t < count; ++t) {
    try {
      threads.emplace_back(loop);
    } catch (const std::system_error&) {
      break;  // fewer workers than asked for still convert everything
    }
  }
  loop();
  for (std::thread& t : threads) t.join();
  return totals;
}

}  // namespace fexo
