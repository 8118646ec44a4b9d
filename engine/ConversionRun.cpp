// The conversion run: workers read and encode ahead of the turn; whichever thread finds the job
// whose turn it is finished puts it, and every finished job after it, in place.
#include "engine/ConversionRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/MemoryBudget.h"
#include "engine/OutputNaming.h"
#include "engine/PictureMemory.h"
#include "platform/FileOps.h"
#include "platform/Path.h"

namespace fexo {

struct TConversionRun::Slot {
  enum class State { Waiting, Working, Done };
  TConversionJob job;
  std::string folder;  // where the new file goes
  std::string name;    // its name before any index
  State state = State::Waiting;
  bool skipped = false;
  bool existing = false;  // skip policy: the new file was found to exist before any work
  std::int64_t workMs = 0;
  TEncodedFile result;
};

void RunTotals::Count(TFileStatus status) {
  switch (status) {
    case TFileStatus::Converted:
      ++converted;
      return;
    case TFileStatus::Failed:
      ++failed;
      return;
    case TFileStatus::Skipped:
      ++skipped;
      return;
    case TFileStatus::Existing:
      ++existing;
      return;
  }
}

void RunTotals::Count(const FileOutcome& outcome) {
  Count(outcome.status);
  if (outcome.Written() && !outcome.notice.empty()) ++notices;
}

void TRunReport::Add(const FileOutcome& outcome) {
  totals.Count(outcome);
  if (outcome.Written()) {
    if (!outcome.note.empty()) renamed.push_back(outcome.source + ": " + outcome.note);
    if (!outcome.notice.empty()) noted.push_back(outcome.source + ": " + outcome.notice);
    if (!outcome.runNotice.empty() &&
        std::find(runNotices.begin(), runNotices.end(), outcome.runNotice) == runNotices.end()) {
      runNotices.push_back(outcome.runNotice);
    }
    if (!outcome.trashedTo.empty()) ++trashed;
    if (!outcome.notTrashed.empty()) replaced.push_back(outcome.target + ": " + outcome.notTrashed);
  } else if (outcome.error) {
    (outcome.error->AboutSource() ? unreadable : unwritable).push_back(outcome.error->Message());
  }
}

namespace {

// Reserves the memory the source's picture announces; an empty grant with no refusal means the
// run was stopped while it waited. A picture the target's format cannot hold is refused for its
// target at once, before it is decoded.
MemoryBudget::Grant ReserveMemory(const std::string& source, const TPictureFormat& format,
                                  const std::string& target, MemoryBudget& budget,
                                  const std::atomic<bool>* stop, std::optional<TError>& refusal) {
  const auto announced = AnnouncedPicture(source);
  if (announced && format.tooLarge) {
    if (std::string reason = format.tooLarge(*announced); !reason.empty()) {
      refusal = WriteFailure(target, std::move(reason));
      return {};
    }
  }
  const std::uint64_t bytes = announced ? announced->bytes : budget.Total();
  MemoryBudget::Grant grant = budget.Acquire(bytes, stop);
  if (!grant && bytes > budget.Total()) {
    refusal = LimitFailure(source, "the picture needs " + std::to_string(bytes >> 20) +
                                       " MiB, more than the memory budget of " +
                                       std::to_string(budget.Total() >> 20) +
                                       " MiB for all pictures of the run");
  }
  return grant;
}

// Gives the new file the source's modification time; why it could not, or "".
std::string KeepDate(const std::string& source, const std::string& target) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(source, ec);
  if (!ec) std::filesystem::last_write_time(target, time, ec);
  return ec ? "the file date could not be kept: " + ec.message() : std::string();
}

}  // namespace

TConversionRun::TConversionRun(TRunOptions options, FileDone fileDone, Drained drained)
    : options_(std::move(options)), fileDone_(std::move(fileDone)), drained_(std::move(drained)) {
  options_.workers = std::max(1u, options_.workers);
  if (!options_.load) options_.load = LoadPicture;
  budget_ = options_.budget;
  if (!budget_) {
    ownBudget_ = std::make_unique<MemoryBudget>(DefaultMemoryBudgetBytes());
    budget_ = ownBudget_.get();
  }
  // Enough finished files wait for their turn that no worker idles behind a slow one.
  lookAhead_ = 2 * std::size_t(options_.workers) + 2;
}

TConversionRun::~TConversionRun() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    order_.clear();  // finished work is discarded with its temporary file
    byId_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  // The run is over: the memory kept for its next picture goes back to the system.
  ReleaseKeptPictureMemory();
}

void TConversionRun::Add(TConversionJob job, std::optional<std::uint64_t> before) {
  auto slot = std::make_unique<Slot>();
  const std::string sourceFolder =
      job.sourceFolder.empty() ? path::FolderWithoutSeparator(job.source) : job.sourceFolder;
  slot->folder = TargetFolder(sourceFolder, job.source, job.treeRoot, job.settings);
  slot->name = TargetFileName(job.source, job.settings);
  if (const auto fault = CheckSettings(job.settings)) {
    slot->state = Slot::State::Done;
    slot->result.error =
        TError{TErrorKind::Policy, PlainTarget(slot->folder, slot->name), fault->reason};
  }
  slot->job = std::move(job);
  if (!slot->job.expected) {
    std::lock_guard names(namesMutex_);
    names_.AddSource(slot->job.source);
  }
  std::unique_lock lock(mutex_);
  auto at = order_.end();
  if (before) {
    at = std::find_if(order_.begin(), order_.end(),
                      [&](const std::unique_ptr<Slot>& s) { return s->job.id == *before; });
  }
  if (!slot->job.waitsFor.empty()) waits_ = true;
  byId_[slot->job.id] = slot.get();
  order_.insert(at, std::move(slot));
  // Workers are started as jobs come, never more than there are jobs.
  while (threads_.size() < options_.workers && threads_.size() < byId_.size()) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) throw;
      break;  // fewer workers still convert everything
    }
  }
  AfterChange(lock, Wake::One);
}

std::vector<std::uint64_t> TConversionRun::Remove(const std::vector<std::uint64_t>& ids) {
  std::vector<std::uint64_t> gone;
  std::unique_lock lock(mutex_);
  std::unordered_set<std::uint64_t> leaving;
  for (const std::uint64_t id : ids) {
    const auto it = byId_.find(id);
    if (it == byId_.end()) {
      gone.push_back(id);
      continue;
    }
    {
      std::lock_guard names(namesMutex_);
      names_.SourceDone(it->second->job.source);
    }
    leaving.insert(id);
    byId_.erase(it);
  }
  // Running work finds its slot gone when it reports, and is discarded then.
  order_.remove_if([&](const std::unique_ptr<Slot>& s) { return leaving.count(s->job.id) > 0; });
  AfterChange(lock, Wake::All);
  return gone;
}

void TConversionRun::ExpectSource(const std::string& path) {
  std::lock_guard names(namesMutex_);
  names_.AddSource(path);
}

void TConversionRun::ForgetSource(const std::string& path) {
  std::lock_guard names(namesMutex_);
  names_.SourceDone(path);
}

bool TConversionRun::Idle() const {
  std::lock_guard lock(mutex_);
  return IdleLocked();
}

RunTotals TConversionRun::Wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return IdleLocked(); });
  return totals_;
}

TConversionRun::Slot* TConversionRun::NextToStart() {
  std::size_t ahead = 0;
  for (const auto& slot : order_) {
    if (ahead++ >= lookAhead_) return nullptr;
    if (slot->state != Slot::State::Waiting) continue;
    const auto& waits = slot->job.waitsFor;
    const bool ready = std::all_of(waits.begin(), waits.end(), [this](std::uint64_t id) {
      return hadTurn_.count(id) > 0 || byId_.count(id) == 0;
    });
    if (ready) return slot.get();
  }
  return nullptr;
}

void TConversionRun::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Slot* slot = nullptr;
    wake_.wait(lock, [&] { return closing_ || (slot = NextToStart()) != nullptr; });
    if (closing_) return;
    slot->state = Slot::State::Working;
    ++working_;
    const std::uint64_t id = slot->job.id;
    const std::string source = slot->job.source;
    const std::string folder = slot->folder;
    const std::string name = slot->name;
    const TConversionSettings settings = slot->job.settings;
    const bool firstInFolder = sweptFolders_.insert(folder).second;
    lock.unlock();
    const auto started = std::chrono::steady_clock::now();
    TEncodedFile result;
    // The folder tree kept below the output folder: its folders are made as files need them.
    if (settings.keepTree && settings.place == TOutputPlace::Folder) {
      if (const std::error_code made = platform::CreateFolders(folder)) {
        result.error =
            WriteFailure(PlainTarget(folder, name), "the folder cannot be made: " + made.message());
      }
    }
    // What killed runs left in a target folder goes when a run first writes there.
    if (firstInFolder) RemoveLeftoversOfDeadRuns(folder);

    bool skipped = false;
    bool existing = false;
    const bool ready = !result.error;  // else told at its turn
    if (ready && options_.stop && options_.stop->load()) {
      skipped = true;
    } else if (ready && settings.namePolicy == TNamePolicy::Skip &&
               TargetNameTaken(PlainTarget(folder, name))) {
      existing = true;  // nothing to read: the file it would make is there
    } else if (ready) {
      std::optional<TError> refusal;
      MemoryBudget::Grant grant = ReserveMemory(source, *settings.format, PlainTarget(folder, name),
                                                *budget_, options_.stop, refusal);
      if (!grant) {
        skipped = !refusal;
        result.error = std::move(refusal);
      } else {
        try {
          result = ReadAndEncode(source, folder, name, settings, options_.load);
        } catch (const std::exception& e) {
          result.file.Discard();
          result.error = WriteFailure(PlainTarget(folder, name), e.what());
        }
      }
    }

    lock.lock();
    --working_;
    const auto it = byId_.find(id);
    if (it != byId_.end()) {
      it->second->state = Slot::State::Done;
      it->second->skipped = skipped;
      it->second->existing = existing;
      it->second->workMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - started)
                               .count();
      it->second->result = std::move(result);
    } else {
      // The job left the run meanwhile: its file goes without the lock held.
      lock.unlock();
      result.file.Discard();
      lock.lock();
    }
    AfterChange(lock, Wake::None);
  }
}

void TConversionRun::AfterChange(std::unique_lock<std::mutex>& lock, Wake wake) {
  PlaceReady(lock);
  // A job added lets one worker start it, jobs removed may let several; a file put in place wakes
  // them itself. A worker busy meanwhile looks for work before it waits again.
  if (wake == Wake::One) wake_.notify_one();
  if (wake == Wake::All) wake_.notify_all();
  if (!IdleLocked()) return;
  idle_.notify_all();
  if (drained_ && !closing_) {
    lock.unlock();
    drained_();
    lock.lock();
  }
}

void TConversionRun::PlaceReady(std::unique_lock<std::mutex>& lock) {
  // One thread at a time puts files in place; the others leave their finished work to it.
  if (placing_) return;
  placing_ = true;
  while (!closing_ && !order_.empty() && order_.front()->state == Slot::State::Done) {
    std::unique_ptr<Slot> slot = std::move(order_.front());
    order_.pop_front();
    byId_.erase(slot->job.id);
    lock.unlock();
    const FileOutcome outcome = Place(*slot);
    if (fileDone_) fileDone_(outcome);
    lock.lock();
    hadTurn_.insert(outcome.id);
    totals_.Count(outcome);
    // Room for one more job ahead; jobs waiting for this one may all be free to start.
    if (waits_) {
      wake_.notify_all();
    } else {
      wake_.notify_one();
    }
  }
  placing_ = false;
}

FileOutcome TConversionRun::Place(Slot& slot) {
  const auto started = std::chrono::steady_clock::now();
  FileOutcome out = PutInPlace(slot);
  out.milliseconds = slot.workMs + std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count();
  return out;
}

FileOutcome TConversionRun::PutInPlace(Slot& slot) {
  FileOutcome out;
  out.id = slot.job.id;
  out.source = slot.job.source;
  std::lock_guard names(namesMutex_);
  names_.SourceDone(slot.job.source);
  if (slot.skipped) {
    out.status = TFileStatus::Skipped;
    return out;
  }
  if (slot.existing) {
    out.status = TFileStatus::Existing;
    out.target = PlainTarget(slot.folder, slot.name);
    return out;
  }
  if (slot.result.error) {
    out.error = std::move(slot.result.error);
    return out;
  }
  const TargetOutcome placed = PlaceTarget(slot.result.file, slot.folder, slot.name,
                                           slot.job.settings.namePolicy, slot.job.source, names_);
  out.target = placed.target;
  out.error = placed.error;
  if (placed.existing) out.status = TFileStatus::Existing;
  if (!placed.placed) return out;
  names_.AddWritten(placed.target);
  out.status = TFileStatus::Converted;
  out.note = placed.note;
  out.notice = std::move(slot.result.notice);
  out.runNotice = std::move(slot.result.runNotice);
  out.trashedTo = placed.trashedTo;
  out.notTrashed = placed.notTrashed;
  if (slot.job.settings.keepDates) {
    if (std::string why = KeepDate(slot.job.source, out.target); !why.empty()) {
      out.notice += (out.notice.empty() ? "" : "; ") + why;
    }
  }
  return out;
}

RunTotals RunBatch(std::vector<TConversionJob> jobs, const TRunOptions& options,
                   const TConversionRun::FileDone& fileDone) {
  TConversionRun run(options, fileDone);
  // Every source is known before the first file is placed, as in a run of one file after the
  // other.
  for (TConversionJob& job : jobs) {
    run.ExpectSource(job.source);
    job.expected = true;
  }
  for (TConversionJob& job : jobs) run.Add(std::move(job));
  return run.Wait();
}

}  // namespace fexo
