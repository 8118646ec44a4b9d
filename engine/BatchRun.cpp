// Converting a planned batch with a pool of workers.
#include "engine/BatchRun.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/FileConversion.h"
#include "engine/MemoryBudget.h"
#include "engine/PictureIO.h"
#include "engine/PictureMemory.h"
#include "engine/QueueTurns.h"
#include "engine/TargetChoice.h"

namespace fexo {

namespace {

class Worker {
 public:
  Worker(const std::vector<PlannedJob>& jobs, const RunSettings& settings, TQueueTurns& turns,
         TRunNames& names)
      : jobs_(jobs), settings_(settings), turns_(turns), names_(names) {}

  // Runs one job to its end; the turn is always taken and the job always finished, so no other
  // worker is left waiting on it. The grant holds the job's memory while its picture is decoded
  // and encoded; refusal says why it got none (empty: the run was stopped first).
  FileOutcome Run(std::size_t index, MemoryBudget::Grant grant, const std::string& refusal) {
    const PlannedJob& job = jobs_[index];
    FileOutcome out;
    out.job = index;
    out.source = job.source;
    TEncodedFile encoded;
    if (settings_.stop && settings_.stop->load()) {
      out.skipped = true;
    } else if (!grant) {
      out.skipped = refusal.empty();
      encoded.error = refusal;
    } else {
      try {
        turns_.WaitForJobs(job.waitsFor);
        encoded = ReadAndEncode(job.source, job.folder, job.name, settings_.format, LoadPicture);
        grant.Release();  // the pixels are gone; the encoded file waits on disk
      } catch (const std::exception& e) {
        encoded.file.Discard();
        encoded.error = job.source + ": " + e.what();
      }
    }
    turns_.TakeTurn(index, [&] {
      names_.SourceDone(job.source);
      if (out.skipped) return;
      if (!encoded.error.empty()) {
        out.error = encoded.error;
        return;
      }
      const TargetOutcome placed =
          PlaceTarget(encoded.file, job.folder, job.name, settings_.overwrite, job.source, names_);
      out.target = placed.target;
      out.written = placed.placed;
      out.error = placed.error;
      out.note = placed.note;
      if (placed.placed && !encoded.notice.empty()) {
        out.note += (out.note.empty() ? "" : "; ") + encoded.notice;
      }
      if (placed.placed) names_.AddWritten(placed.target);
    });
    turns_.Finish(index);
    return out;
  }

 private:
  const std::vector<PlannedJob>& jobs_;
  const RunSettings& settings_;
  TQueueTurns& turns_;
  TRunNames& names_;
};

// Reserves the memory the job's picture announces. Called in job order, so a later job never
// holds memory an earlier one waits for while it waits for that earlier job's turn.
MemoryBudget::Grant ReserveMemory(const PlannedJob& job, MemoryBudget& budget,
                                  const std::atomic<bool>* stop, std::string* refusal) {
  const std::uint64_t bytes = AnnouncedPictureBytes(job.source).value_or(budget.Total());
  MemoryBudget::Grant grant = budget.Acquire(bytes, stop);
  if (!grant && bytes > budget.Total()) {
    *refusal = "Cannot read \"" + job.source + "\": the picture needs " +
               std::to_string(bytes >> 20) + " MiB, more than the memory budget of " +
               std::to_string(budget.Total() >> 20) + " MiB for all pictures of the run";
  }
  return grant;
}

}  // namespace

RunTotals RunBatch(const std::vector<PlannedJob>& jobs, const RunSettings& settings,
                   const std::function<void(const FileOutcome&)>& onFileDone) {
  TQueueTurns turns(jobs.size());
  TRunNames names;
  for (const PlannedJob& job : jobs) names.AddSource(job.source);
  Worker worker(jobs, settings, turns, names);
  std::optional<MemoryBudget> ownBudget;
  MemoryBudget* budget = settings.budget;
  if (!budget) budget = &ownBudget.emplace(DefaultMemoryBudgetBytes());
  std::mutex dispatchMutex;  // jobs are handed out, and their memory reserved, in job order
  std::size_t next = 0;
  std::mutex totalsMutex;
  RunTotals totals;
  auto loop = [&] {
    for (;;) {
      std::size_t i = 0;
      MemoryBudget::Grant grant;
      std::string refusal;
      {
        std::lock_guard lock(dispatchMutex);
        i = next++;
        if (i >= jobs.size()) break;
        if (!settings.stop || !settings.stop->load()) {
          grant = ReserveMemory(jobs[i], *budget, settings.stop, &refusal);
        }
      }
      const FileOutcome outcome = worker.Run(i, std::move(grant), refusal);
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
  // The run is over: the memory kept for its next picture goes back to the system.
  ReleaseKeptPictureMemory();
  return totals;
}

}  // namespace fexo
