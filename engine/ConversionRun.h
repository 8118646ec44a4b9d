// The conversion run both front ends use: files read and encoded by workers ahead of their turn,
// each put in place at its turn in the order it was added, and told as it is.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/ConversionSettings.h"
#include "engine/Error.h"
#include "engine/FileConversion.h"
#include "engine/PictureIO.h"
#include "engine/TargetChoice.h"

namespace fexo {

class MemoryBudget;

// One file of a run.
struct TConversionJob {
  std::uint64_t id = 0;  // unique within the run
  std::string source;
  // The folder "beside the source" means; empty: the folder of the source's path.
  std::string sourceFolder;
  // The folder the source was added with (a dropped or walked folder), below which its
  // sub-folders are made again when settings.keepTree is set; empty: none.
  std::string treeRoot;
  TConversionSettings settings;
  // Jobs added earlier whose new file may be this source: it is read only after their turn, as
  // it would be when the files are converted one by one.
  std::vector<std::uint64_t> waitsFor;
  // The source was announced with ExpectSource: the job takes that count over.
  bool expected = false;
};

enum class TFileStatus {
  Converted,  // written under target
  Failed,     // not written: error says why
  Skipped,    // not tried: the run was stopped first
  Existing,   // not written: the new file exists and the policy leaves it as it is
};

struct FileOutcome {
  std::uint64_t id = 0;
  std::string source;
  std::string target;  // where the new file went, or was meant to go; empty when none was chosen
  TFileStatus status = TFileStatus::Failed;
  std::optional<TError> error;
  // Set when overwrite could not use the plain name (another file of the run reads or wrote it):
  // why, and the name taken instead.
  std::string note;
  // What the new file leaves out of its source ("text left out: ..."), if anything.
  std::string notice;
  // What every file of the run in its format leaves out ("metadata left out: a BMP file cannot
  // hold EXIF, XMP or IPTC"): told once at the end of the run, not for each file.
  std::string runNotice;
  // How long the file's reading, encoding and putting in place took.
  std::int64_t milliseconds = 0;
  // Overwrite replaced a file: where it went in the Trash, or why it could not go there and was
  // replaced for good (then trashedTo is empty). Both empty when nothing was replaced.
  std::string trashedTo;
  std::string notTrashed;

  bool Written() const { return status == TFileStatus::Converted; }
};

struct RunTotals {
  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;   // the run was stopped before them
  std::size_t existing = 0;  // left as they were: their new file exists
  std::size_t notices = 0;   // written without part of their source (FileOutcome::notice)

  void Count(TFileStatus status);
  void Count(const FileOutcome& outcome);
};

// What a run tells at its end, in the groups a front end lists: one line per file.
struct TRunReport {
  RunTotals totals;
  std::vector<std::string> unreadable;  // "Cannot read ...": the source could not be read
  std::vector<std::string> unwritable;  // "Cannot write ...": the new file could not be written
  std::vector<std::string> renamed;     // "<source>: <note>": written under an indexed name
  std::vector<std::string> noted;       // "<source>: <notice>": written without part of it
  std::vector<std::string> runNotices;  // every file's runNotice once, in the order first told
  std::size_t trashed = 0;              // files overwrite replaced that went to the Trash
  std::vector<std::string> replaced;    // "<target>: <why>": replaced without going to the Trash

  void Add(const FileOutcome& outcome);
  bool Failed() const { return !unreadable.empty() || !unwritable.empty(); }
};

struct TRunOptions {
  unsigned workers = 1;
  // The pixel memory the workers share; a file is decoded only once its announced size fits, and
  // one larger than the whole budget fails without being decoded. Empty: the run makes its own
  // of DefaultMemoryBudgetBytes().
  MemoryBudget* budget = nullptr;
  TLoadPicture load = LoadPicture;
  // Once true, the jobs not started yet are skipped.
  const std::atomic<bool>* stop = nullptr;
};

class TConversionRun {
 public:
  // Called once per job at its turn, in turn order, one call at a time: from a worker, or from
  // the thread that called Remove.
  using FileDone = std::function<void(const FileOutcome&)>;
  // Called when the run holds no job any more and no worker is busy, from the thread that made it
  // so.
  using Drained = std::function<void()>;

  TConversionRun(TRunOptions options, FileDone fileDone, Drained drained = {});
  // Jobs not started are dropped; running work is waited for and discarded, temporary files
  // removed. Nothing is told any more.
  ~TConversionRun();
  TConversionRun(const TConversionRun&) = delete;
  TConversionRun& operator=(const TConversionRun&) = delete;

  // The job takes its turn after every job added before it, or just before the job `before` when
  // that has not had its turn yet. Settings that cannot be used fail the job at its turn, without
  // reading it.
  void Add(TConversionJob job, std::optional<std::uint64_t> before = std::nullopt);

  // Jobs that have not had their turn leave the run without a word; their work is discarded. All
  // leave before the turn moves on. Returns the ids that were not in the run any more (their turn
  // had come, or they were never added).
  std::vector<std::uint64_t> Remove(const std::vector<std::uint64_t>& ids);

  // A source that a job added later will read: overwrite never replaces it meanwhile. The job
  // takes the count over when it says it was expected; forget it when no such job will come.
  void ExpectSource(const std::string& path);
  void ForgetSource(const std::string& path);

  // How many jobs the workers take on ahead of the turn; jobs beyond wait unread. A front end
  // that reads its settings as late as possible adds no more than this.
  std::size_t LookAhead() const { return lookAhead_; }

  // True when every job added has had its turn or left, and no worker is busy.
  bool Idle() const;

  // Waits until the run is idle; for a front end that has added all its jobs.
  RunTotals Wait();

 private:
  struct Slot;
  void Work();
  Slot* NextToStart();
  void PlaceReady(std::unique_lock<std::mutex>& lock);
  FileOutcome Place(Slot& slot);
  FileOutcome PutInPlace(Slot& slot);
  enum class Wake { None, One, All };
  void AfterChange(std::unique_lock<std::mutex>& lock, Wake wake);
  bool IdleLocked() const { return order_.empty() && working_ == 0 && !placing_; }

  TRunOptions options_;
  FileDone fileDone_;
  Drained drained_;
  std::unique_ptr<MemoryBudget> ownBudget_;
  MemoryBudget* budget_ = nullptr;
  std::size_t lookAhead_ = 1;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // workers: a job may be started, or the run is closing
  std::condition_variable idle_;
  std::list<std::unique_ptr<Slot>> order_;  // jobs in turn order that have not had their turn
  std::unordered_map<std::uint64_t, Slot*> byId_;
  std::unordered_set<std::uint64_t> hadTurn_;
  std::unordered_set<std::string> sweptFolders_;
  std::size_t working_ = 0;  // encodes running, those of removed jobs included
  bool placing_ = false;     // a thread is putting files in place
  bool closing_ = false;
  bool waits_ = false;  // some job waits for others
  RunTotals totals_;
  std::vector<std::thread> threads_;

  std::mutex namesMutex_;  // placing decides names against what the run still reads and wrote
  TRunNames names_;
};

// Runs the jobs, all added at once, and waits for the end.
RunTotals RunBatch(std::vector<TConversionJob> jobs, const TRunOptions& options,
                   const TConversionRun::FileDone& fileDone);

}  // namespace fexo
