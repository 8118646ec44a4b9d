// One memory allowance shared by every worker of a run: a picture is decoded only once the pixel
// memory its header announces fits beside the pictures already held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine/ReaderSupport.h"

namespace fexo {

// The pixel memory a run may hold at once when nothing else is said: the largest picture a load
// accepts, so any picture that loads alone also fits the run. Decoding and preparing a picture for
// its format hold about twice its pixel memory, so a run's working memory stays near twice this.
std::uint64_t DefaultMemoryBudgetBytes();

// The pixel memory a source will take once decoded, read from its header without decoding the
// pixels (width x height x bytes per pixel of the format the reader will produce; of a file with
// several images the largest). 0 when nothing will be decoded (no picture type, not a regular
// file, cannot be opened: the load fails at once). Nothing when the header cannot tell: the caller
// charges the whole budget, so such a picture is decoded alone.
std::optional<std::uint64_t> AnnouncedPictureBytes(const std::string& path);

// The picture a source's header announces, its memory as above and its size; nothing when the
// header cannot tell.
std::optional<TAnnouncedPicture> AnnouncedPicture(const std::string& path);

// A counting allowance of bytes shared between threads.
//
// Acquire blocks until the asked bytes fit beside what is held, then holds them until the returned
// Grant is released or destroyed. Grants are handed out strictly in the order Acquire was called:
// a large picture is never overtaken and starved by small ones. A run that must take its
// pictures in queue order (its targets are chosen in that order, and a worker holding a later
// picture waits for the earlier one's turn) therefore calls Acquire in queue order, for example
// while handing out the next job, so that an earlier job never waits for memory a later one holds.
//
// A request larger than the whole budget can never be met: Acquire refuses it at once (an empty
// Grant) and the caller reports the picture as too large. A stop flag, when given, ends a wait
// with an empty Grant soon after it is set.
class MemoryBudget {
 public:
  class Grant {
   public:
    Grant() = default;
    Grant(Grant&& other) noexcept;
    Grant& operator=(Grant&& other) noexcept;
    Grant(const Grant&) = delete;
    Grant& operator=(const Grant&) = delete;
    ~Grant();

    explicit operator bool() const { return budget_ != nullptr; }
    std::uint64_t Bytes() const { return bytes_; }
    // Gives the bytes back early (for example once a picture is written).
    void Release();

   private:
    friend class MemoryBudget;
    Grant(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  explicit MemoryBudget(std::uint64_t totalBytes);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::uint64_t Total() const { return total_; }
  // Bytes held now, and the most held at any moment since construction.
  std::uint64_t InUse() const;
  std::uint64_t Peak() const;
  // Callers in line for their share now (tests wait on it instead of on the clock).
  std::uint64_t Waiting() const;

  Grant Acquire(std::uint64_t bytes, const std::atomic<bool>* stop = nullptr);

 private:
  void Give(std::uint64_t bytes);
  void AdvanceLocked();

  const std::uint64_t total_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t inUse_ = 0;
  std::uint64_t peak_ = 0;
  std::uint64_t nextTicket_ = 0;       // the ticket the next caller draws
  std::uint64_t serving_ = 0;          // the ticket whose request is considered now
  std::set<std::uint64_t> abandoned_;  // tickets whose callers stopped waiting before their turn
};

}  // namespace fexo
