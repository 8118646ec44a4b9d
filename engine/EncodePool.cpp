// Reading and encoding the files of a run on worker threads, ahead of their turn.
#include "engine/EncodePool.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "engine/MemoryBudget.h"
#include "engine/PictureMemory.h"
#include "engine/TargetChoice.h"

namespace fexo {

TEncodePool::TEncodePool(unsigned workers, TLoadPicture load, Done done, MemoryBudget* budget)
    : load_(std::move(load)), done_(std::move(done)), budget_(budget) {
  // At least one worker is started even when workers is 0; threads_ is the last member, so the
  // queue, mutex and callbacks exist before any Work runs.
  const unsigned count = std::max(1u, workers);
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // A thread that cannot be started is fatal only when none started; otherwise the pool keeps
      // the workers it has.
      if (threads_.empty()) throw;
      break;  // fewer workers still convert everything
    }
  }
}

TEncodePool::~TEncodePool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so a worker waiting in Work sees it in its wait predicate; clearing
    // pending_ means no queued job starts, while running jobs finish before the joins below.
    stopping_ = true;
    pending_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  // The run is over: the memory kept for its next picture goes back to the system.
  ReleaseKeptPictureMemory();
}

void TEncodePool::Submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(job));
  }
  wake_.notify_one();
}

bool TEncodePool::Cancel(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // Only queued jobs are in pending_; a job a worker has already popped is not found, so this
  // gives false and its done_ still comes.
  return std::erase_if(pending_, [id](const Job& job) { return job.id == id; }) > 0;
}

void TEncodePool::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      // Checked before the queue, so once stopping a worker returns even if jobs remain.
      if (stopping_) return;
      job = std::move(pending_.front());
      pending_.pop_front();
    }
    // The callback runs outside the lock, so it may Submit or Cancel without deadlock.
    done_(job.id, Encode(job));
  }
}

TEncodedFile TEncodePool::Encode(const Job& job) {
  TEncodedFile out;
  try {
    MemoryBudget::Grant grant;
    if (budget_) {
      // A picture with no announced size asks for the whole budget; e.g. a refusal for 3,500,000
      // bytes reports 3 MiB (bytes >> 20).
      const std::uint64_t bytes = AnnouncedPictureBytes(job.source).value_or(budget_->Total());
      grant = budget_->Acquire(bytes);
      if (!grant) {
        out.readFailed = true;
        out.error = "Cannot read \"" + job.source + "\": the picture needs " +
                    std::to_string(bytes >> 20) + " MiB, more than the memory budget of " +
                    std::to_string(budget_->Total() >> 20) + " MiB for all pictures of the run";
        return out;
      }
    }
    out = ReadAndEncode(job.source, job.folder, job.name, job.format, load_);
  } catch (const std::exception& e) {
    out.file.Discard();
    out.readFailed = false;
    out.error = "Cannot write \"" + PlainTarget(job.folder, job.name) + "\": " + e.what();
  }
  return out;
}

}  // namespace fexo
