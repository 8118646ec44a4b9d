// Converting a planned batch with a pool of workers.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/OutputNaming.h"

namespace fexo {
class MemoryBudget;
}

namespace fexo {

// One file of a batch: where its new file goes, and which earlier files must be written first.
struct PlannedJob {
  std::string source;  // absolute path
  std::string folder;  // absolute output folder
  std::string name;    // target name before any index
  // Earlier jobs whose new file may be this source: it is read only after they have finished, as
  // it would be when the files are converted one by one.
  std::vector<std::size_t> waitsFor;
};

struct FileOutcome {
  std::size_t job = 0;
  std::string source;
  std::string target;  // empty when no target was chosen
  bool written = false;
  bool skipped = false;  // not tried: the run was stopped first
  std::string error;     // why it failed, naming the file
  // Set when overwrite could not use the plain name (another file of the run reads or wrote it):
  // why, and the name taken instead.
  std::string note;
};

struct RunTotals {
  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
};

struct RunSettings {
  TargetFormat format = TargetFormat::Bmp;
  bool overwrite = false;
  unsigned workers = 1;
  // Checked before each file is started; once true the files not yet started are skipped.
  const std::atomic<bool>* stop = nullptr;
  // The pixel memory all workers share; a file is started only once its announced size fits.
  // Empty: the run makes one of DefaultMemoryBudgetBytes().
  MemoryBudget* budget = nullptr;
};

// Converts every job: reserve its memory, read and encode into a temporary file beside the target,
// then, at the job's turn in queue order, choose the target name and put the file there. A file
// whose announced size is larger than the whole budget fails without being decoded. onFileDone is
// called once per job from the worker that ran it, so it must be safe to call from several
// threads.
RunTotals RunBatch(const std::vector<PlannedJob>& jobs, const RunSettings& settings,
                   const std::function<void(const FileOutcome&)>& onFileDone);

}  // namespace fexo
