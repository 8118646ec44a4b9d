// Progress bar, failure lines, summary and exit code of the batch converter.
#include "cli/ProgressReport.h"

#include <algorithm>

#include "platform/Path.h"

namespace fexo::cli {

namespace {

// UTF-8 continuation bytes have the top two bits 10.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of characters in UTF-8 text (continuation bytes do not count).
std::size_t CharCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

// At most width characters of the text, cut before a character boundary.
std::string FirstChars(std::string_view text, std::size_t width) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    // Cuts just before the lead byte of character width + 1, so a multi-byte character is never
    // split: width 2 of "aéb" gives "aé".
    if (chars == width) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes are replaced one for one with '?', and bytes of 0x80 and above are kept, so
    // the UTF-8 text still measures the same.
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

std::string ProgressBarLine(std::size_t done, std::size_t total, int columns,
                            std::string_view name) {
  const std::string counts = "  " + std::to_string(done) + "/" + std::to_string(total);
  // The line uses one column less than the terminal has; 0 or 1 columns give width 0, which drops
  // the name and turns off the final cut.
  const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  // The bar takes half the room left by the counts, from 10 to 30 cells; the name gets the rest.
  const std::size_t room = width > counts.size() + 2 ? width - counts.size() - 2 : 0;
  const std::size_t cells = std::clamp<std::size_t>(room / 2, 10, 30);
  // An empty total shows a full bar, and min keeps done > total from overfilling it.
  const std::size_t filled = total == 0 ? cells : std::min(cells, done * cells / total);
  std::string line = "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "]";
  line += counts;
  const std::size_t used = line.size();
  // The name is added only when more than two columns remain after the counts; it gets the
  // two-space gap and then whatever room is left.
  if (!name.empty() && width > used + 2) {
    line += "  " + FirstChars(Printable(name), width - used - 2);
  }
  // A narrow terminal can still be overrun by the 10-cell minimum plus the counts, so the whole
  // line is cut to the width.
  return CharCount(line) > width && width > 0 ? FirstChars(line, width) : line;
}

std::string SummaryLine(const RunTotals& totals, std::size_t inputProblems) {
  // Inputs that could not be used count as failures and as part of the total.
  const std::size_t failed = totals.failed + inputProblems;
  const std::size_t all = totals.converted + failed + totals.skipped + totals.existing;
  std::string line = "Converted " + std::to_string(totals.converted) + " of " +
                     std::to_string(all) + (all == 1 ? " file, " : " files, ");
  if (totals.existing > 0) {
    line += std::to_string(totals.existing) + " left as " +
            (totals.existing == 1 ? "it was" : "they were") + " (the new file exists), ";
  }
  line += std::to_string(failed) + " failed";
  if (totals.skipped > 0) {
    line += ", " + std::to_string(totals.skipped) + " not started (interrupted)";
  }
  if (totals.notices > 0) {
    line += "; " + std::to_string(totals.notices) + (totals.notices == 1 ? " was" : " were") +
            " written without part of the source";
  }
  return line + ".";
}

int ExitCodeFor(const RunTotals& totals, std::size_t inputProblems) {
  const bool allDone = totals.failed == 0 && totals.skipped == 0 && inputProblems == 0;
  // A run that finished nothing (no conversions and no existing files) exits with kExitSomeFailed
  // even when nothing failed.
  return allDone && totals.converted + totals.existing > 0 ? kExitConverted : kExitSomeFailed;
}

ProgressReport::ProgressReport(std::FILE* stream, bool showBar, std::size_t total, int columns)
    : stream_(stream), showBar_(showBar), total_(total), columns_(columns) {
  std::lock_guard lock(mutex_);
  DrawBar();
}

void ProgressReport::ClearBar() {
  // "\r" goes back to the start of the line and ESC[K erases to its end, so the next message
  // starts on a clean line.
  if (showBar_) std::fputs("\r\x1b[K", stream_);
}

void ProgressReport::DrawBar() {
  if (!showBar_) return;
  std::fputs(("\r" + ProgressBarLine(done_, total_, columns_, lastName_) + "\x1b[K").c_str(),
             stream_);
  // The bar has no newline, so the flush is needed to show it at once.
  std::fflush(stream_);
}

void ProgressReport::Problem(const std::string& message) {
  std::lock_guard lock(mutex_);
  ClearBar();
  std::fprintf(stream_, "%s\n", Printable(message).c_str());
  DrawBar();
}

void ProgressReport::FileDone(const FileOutcome& outcome) {
  // The mutex keeps a report's lines whole and the counters right when calls overlap.
  std::lock_guard lock(mutex_);
  ++done_;
  lastName_ = path::FileName(outcome.source);
  if (outcome.status == TFileStatus::Failed) {
    ClearBar();
    const std::string message = outcome.error ? outcome.error->Message() : outcome.source;
    std::fprintf(stream_, "%s\n", Printable(message).c_str());
  }
  if (!outcome.trashedTo.empty()) ++trashed_;
  // Run notices are collected once each, compared by their text.
  if (!outcome.runNotice.empty() &&
      std::find(runNotices_.begin(), runNotices_.end(), outcome.runNotice) == runNotices_.end()) {
    runNotices_.push_back(outcome.runNotice);
  }
  if (!outcome.notTrashed.empty()) {
    ClearBar();
    std::fprintf(stream_, "%s: %s\n", Printable(outcome.target).c_str(),
                 Printable(outcome.notTrashed).c_str());
  }
  // The note and notice of a written file are joined as in the JSON reason.
  if (outcome.Written() && (!outcome.note.empty() || !outcome.notice.empty())) {
    ClearBar();
    const std::string note = outcome.note.empty()     ? outcome.notice
                             : outcome.notice.empty() ? outcome.note
                                                      : outcome.note + "; " + outcome.notice;
    std::fprintf(stream_, "%s: %s\n", Printable(outcome.source).c_str(), Printable(note).c_str());
  }
  // The bar is redrawn after any message lines, so it always stays on the last line.
  DrawBar();
}

void ProgressReport::End() {
  std::lock_guard lock(mutex_);
  // The bar is cleared without being redrawn, leaving the cursor at the start of an empty line for
  // the summary.
  ClearBar();
  std::fflush(stream_);
}

}  // namespace fexo::cli
