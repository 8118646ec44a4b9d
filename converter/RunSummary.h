// What the window tells at the end of a run: how it ended, how many files were left as they were,
// and every file that was not written, took another name, lost part of its source or replaced a
// file, in groups a person can read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/ConversionRun.h"
#include "skin/MessageBox.h"

namespace fexo {

// How a run ended, as the window saw it.
struct TRunEnd {
  bool stopped = false;     // Stop was pressed
  bool cleared = false;     // Clear emptied the queue during the run
  std::size_t staying = 0;  // files left in the queue
};

// Collects the outcomes of a run and words its end message.
//
// Files that failed for the same reason in the same folder make one line ("Cannot write 12 files
// in "/out": Permission denied"); every path is quoted, shown with its control characters and
// stray bytes visible (ShownText) and, in the message itself, shortened in its middle when very
// long. The message lists a few lines of each group; its details list every file in full.
class TRunSummary {
 public:
  void Add(const FileOutcome& outcome);

  const TRunReport& Report() const { return report_; }

  // The end message, or nothing when the run ended as asked and has nothing to tell.
  std::optional<TMessage> Message(const TRunEnd& end) const;

 private:
  // Files with the same outcome: why, where, and which.
  struct TGroup {
    std::string verb;    // "Cannot read", "Cannot write", or empty
    std::string reason;  // shared by every file of the group
    std::string folder;  // the files' folder; empty when they have no path
    std::vector<std::string> paths;
  };
  static void AddTo(std::vector<TGroup>& groups, std::string verb, const std::string& path,
                    const std::string& reason, bool grouped);

  TRunReport report_;
  std::vector<TGroup> unreadable_;
  std::vector<TGroup> unwritable_;
  std::vector<TGroup> renamed_;
  std::vector<TGroup> noted_;
  std::vector<TGroup> replaced_;
};

}  // namespace fexo
