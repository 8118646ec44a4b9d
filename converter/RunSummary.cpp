// The end message of the window's run: how it ended and its files in groups.
#include "converter/RunSummary.h"

#include <algorithm>

#include "platform/Path.h"
#include "platform/Text.h"

namespace fexo {

namespace {

// Lines of each group the message lists; the details list them all.
constexpr std::size_t kListedLines = 10;
// Paths longer than this many characters are shortened in the message (not in its details).
constexpr std::size_t kShownPathChars = 90;

// For example, 1 gives "1 file" and 3 gives "3 files".
std::string Files(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

// Only the message shortens paths; the details always pass false.
std::string Quoted(const std::string& path, bool shorten) {
  const std::string shown = ShownText(path);
  return "\"" + (shorten ? ShortenedInTheMiddle(shown, kShownPathChars) : shown) + "\"";
}

std::string FileLine(const std::string& verb, const std::string& path, const std::string& reason,
                     bool shorten) {
  // An outcome with no path is told by its reason alone. An empty verb drops the verb and its
  // space.
  if (path.empty()) return ShownText(reason);
  return (verb.empty() ? "" : verb + " ") + Quoted(path, shorten) + ": " + ShownText(reason);
}

}  // namespace

// When grouped and the path is not empty, the path joins the first group with the same verb,
// reason and folder. Two "Permission denied" writes in one folder thus make one group. Otherwise
// each path gets a group of its own.
void TRunSummary::AddTo(std::vector<TGroup>& groups, std::string verb, const std::string& path,
                        const std::string& reason, bool grouped) {
  const std::string folder = path.empty() ? std::string() : path::FolderWithoutSeparator(path);
  if (grouped && !path.empty()) {
    for (TGroup& group : groups) {
      if (group.verb == verb && group.reason == reason && group.folder == folder &&
          !group.paths.empty()) {
        group.paths.push_back(path);
        return;
      }
    }
  }
  groups.push_back({std::move(verb), reason, folder, {path}});
}

void TRunSummary::Add(const FileOutcome& outcome) {
  // Every outcome reaches the report, whatever the lists below keep.
  report_.Add(outcome);
  if (outcome.Written()) {
    // A written file can appear in up to three lists. Renamed and noted files are never grouped,
    // so each keeps its own line. Replaced files are grouped by their target.
    if (!outcome.note.empty()) AddTo(renamed_, "", outcome.source, outcome.note, false);
    if (!outcome.notice.empty()) AddTo(noted_, "", outcome.source, outcome.notice, false);
    if (!outcome.notTrashed.empty()) AddTo(replaced_, "", outcome.target, outcome.notTrashed, true);
  } else if (outcome.error) {
    const TError& error = *outcome.error;
    // AboutSource decides both the list and the verb, so the two always agree.
    AddTo(error.AboutSource() ? unreadable_ : unwritable_,
          error.AboutSource() ? "Cannot read" : "Cannot write", error.path, error.reason, true);
  }
}

std::optional<TMessage> TRunSummary::Message(const TRunEnd& end) const {
  std::string text;
  std::string details;
  // The details are attached only when partial, that is, when the text leaves out or shortens
  // something.
  bool partial = false;  // the text does not name every file in full
  auto paragraph = [&text](const std::string& line) {
    if (!text.empty()) text += "\n\n";
    text += line;
  };

  // A cleared queue takes precedence over Stop in the wording.
  if (end.cleared) {
    paragraph("Stopped when the queue was cleared: " + Files(report_.totals.converted) +
              " converted.");
  } else if (end.stopped) {
    paragraph("Stopped: " + Files(report_.totals.converted) + " converted, " +
              std::to_string(end.staying) + (end.staying == 1 ? " stays" : " stay") +
              " in the queue.");
  }

  // Files left as they were under "Skip existing" are counted, so every file is accounted for.
  if (const std::size_t existing = report_.totals.existing; existing > 0) {
    const std::string left =
        existing == 1 ? std::string("1 file was left as it was: its new file exists.")
                      : Files(existing) + " were left as they were: their new files exist.";
    // After a stop, the converted count is already in the first paragraph, so it is not repeated.
    paragraph(end.stopped || end.cleared ? left
                                         : Files(report_.totals.converted) + " converted; " + left);
  }

  auto section = [&](const std::vector<TGroup>& groups, const std::string& one,
                     const std::string& many) {
    // The heading is its own paragraph. The group lines follow it with single line breaks.
    std::size_t files = 0;
    for (const TGroup& group : groups) files += group.paths.size();
    if (files == 0) return;
    const std::string heading = files == 1 ? one : std::to_string(files) + " " + many;
    paragraph(heading);
    details += heading + "\n";
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const TGroup& group = groups[i];
      for (const std::string& path : group.paths)
        details += FileLine(group.verb, path, group.reason, false) + "\n";
      // Only the first ten groups get a line in the text, while the details still take every path.
      // For example, 13 groups show 10 lines and "... and 3 more".
      if (i >= kListedLines) continue;
      std::string line;
      if (group.paths.size() == 1) {
        line = FileLine(group.verb, group.paths.front(), group.reason, true);
        // A single-file line counts as partial only if shortening actually changed it.
        partial = partial || line != FileLine(group.verb, group.paths.front(), group.reason, false);
      } else {
        line = (group.verb.empty() ? "" : group.verb + " ") + Files(group.paths.size()) + " in " +
               Quoted(group.folder, true) + ": " + ShownText(group.reason);
        // A group of several files names none of its paths, so the text is always partial.
        partial = true;
      }
      text += "\n" + line;
    }
    if (groups.size() > kListedLines) {
      text +=
          "\n... and " + std::to_string(groups.size() - kListedLines) + " more (see the details).";
      partial = true;
    }
    details += "\n";
  };

  // When the queue was cleared, nothing stays in it, so the heading drops that clause.
  const std::string stay = end.cleared ? ":" : " and stay in the queue:";
  const std::string stays = end.cleared ? ":" : " and stays in the queue:";
  section(unreadable_, "1 file could not be read" + stays, "files could not be read" + stay);
  section(unwritable_, "1 file could not be written" + stays, "files could not be written" + stay);
  const bool failed = report_.Failed();
  section(renamed_,
          "1 file was written under an indexed name, so that no file of the run was replaced:",
          "files were written under an indexed name, so that no file of the run was replaced:");
  section(noted_, "1 file was written without part of its source:",
          "files were written without part of their source:");
  section(replaced_, "1 file was replaced for good, as it could not go to the Trash:",
          "files were replaced for good, as they could not go to the Trash:");
  // What holds for every file of the format, told once.
  for (const std::string& notice : report_.runNotices) {
    std::string line = ShownText(notice) + ".";
    // Only an ASCII lowercase first letter is capitalised.
    if (line[0] >= 'a' && line[0] <= 'z') line[0] = char(line[0] - 'a' + 'A');
    paragraph(line);
    details += line + "\n\n";
  }
  if (report_.trashed > 0) {
    paragraph(report_.trashed == 1
                  ? std::string("1 replaced file went to the Trash.")
                  : std::to_string(report_.trashed) + " replaced files went to the Trash.");
  }

  // A run with nothing to tell gets no message at all.
  if (text.empty()) return std::nullopt;
  TMessage message{failed ? TMessageKind::Error : TMessageKind::Information,
                   failed ? QStringLiteral("Error") : QStringLiteral("tovFeXo"),
                   QString::fromStdString(text)};
  while (!details.empty() && details.back() == '\n') details.pop_back();
  if (partial) message.Details = QString::fromStdString(details);
  return message;
}

}  // namespace fexo
