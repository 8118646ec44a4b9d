// What the batch converter tells the user while and after it runs: a progress bar on a terminal,
// one line per failed file, a summary and the exit code.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ConversionRun.h"

namespace fexo::cli {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitBadArguments = 2;

// The text with every control character (newline and escape included) shown as '?', so a file
// name can neither break the one-line-per-file report nor steer the terminal.
std::string Printable(std::string_view text);

// "[#####.....]  3/10  name", at most columns - 1 characters wide.
std::string ProgressBarLine(std::size_t done, std::size_t total, int columns,
                            std::string_view name);

// "Converted 3 of 6 files, 1 left as it was (the new file exists), 2 failed." (inputProblems
// count as failed files), with the files not started and those written without part of their
// source when there are any.
std::string SummaryLine(const RunTotals& totals, std::size_t inputProblems);

// 0 when there was something to convert and all of it was converted or left as it was (its new
// file exists), otherwise 1.
int ExitCodeFor(const RunTotals& totals, std::size_t inputProblems);

// Writes failure lines and, when showBar, a progress bar redrawn on one line of the stream. Safe
// to call from several threads.
class ProgressReport {
 public:
  ProgressReport(std::FILE* stream, bool showBar, std::size_t total, int columns);

  void Problem(const std::string& message);
  void FileDone(const FileOutcome& outcome);
  // Clears the bar; call before printing the summary.
  void End();
  // How many files overwrite replaced went to the desktop's Trash.
  std::size_t Trashed() const {
    std::lock_guard lock(mutex_);
    return trashed_;
  }
  // What the run told once rather than for each file, each once, in the order first told.
  std::vector<std::string> RunNotices() const {
    std::lock_guard lock(mutex_);
    return runNotices_;
  }

 private:
  void ClearBar();
  void DrawBar();

  mutable std::mutex mutex_;
  std::FILE* stream_;
  bool showBar_;
  std::size_t total_;
  int columns_;
  std::size_t done_ = 0;
  std::size_t trashed_ = 0;
  std::string lastName_;
  std::vector<std::string> runNotices_;
};

}  // namespace fexo::cli
