// Workers that read and encode the files of a run ahead of their turn, for a front end that puts
// each file in place itself, in queue order, as its turn comes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/FileConversion.h"

namespace fexo {

class MemoryBudget;

class TEncodePool {
 public:
  struct Job {
    std::uint64_t id = 0;
    std::string source;
    std::string folder;  // where the temporary file goes: the target folder
    std::string name;    // the target name before any index, for messages
    TargetFormat format = TargetFormat::Bmp;
  };
  // Called on a worker thread once per job that was not cancelled before it started.
  using Done = std::function<void(std::uint64_t id, TEncodedFile result)>;

  // budget, when given, is shared with the workers: a picture is decoded only once its announced
  // pixel memory fits (one larger than the whole budget is refused).
  TEncodePool(unsigned workers, TLoadPicture load, Done done, MemoryBudget* budget = nullptr);
  // Drops the jobs not started and waits for the running ones.
  ~TEncodePool();
  TEncodePool(const TEncodePool&) = delete;
  TEncodePool& operator=(const TEncodePool&) = delete;

  // Jobs start in the order they are submitted.
  void Submit(Job job);
  // A job not started yet is dropped (true); a running one still reports (false), and its caller
  // discards the result.
  bool Cancel(std::uint64_t id);

  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void Work();
  TEncodedFile Encode(const Job& job);

  TLoadPicture load_;
  Done done_;
  MemoryBudget* budget_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> pending_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace fexo
