// tovFeXo-cli: converts the pictures named on the command line, many at once.
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/BatchPlan.h"
#include "cli/CliOptions.h"
#include "cli/JsonReport.h"
#include "cli/ProgressReport.h"
#include "cli/Terminal.h"
#include "engine/ConversionRun.h"
#include "engine/SourceList.h"
#include "platform/FileOps.h"
#include "platform/ProcessLimits.h"

namespace {

using namespace fexo::cli;
using namespace fexo;

std::atomic<bool> gStopRequested{false};

// The first interrupt lets the files being written finish, so no temporary file is left behind;
// a second one ends the program at once.
extern "C" void OnInterrupt(int signal) {
  gStopRequested.store(true);
  std::signal(signal, SIG_DFL);
}

// The picture readers' own warnings would add stray lines to the one line per failed file; that
// line already carries the reader's reason.
void KeepSeriousMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "tovFeXo-cli: %s\n", Printable(message.toStdString()).c_str());
  }
}

int BadArguments(const std::string& message) {
  std::fprintf(stderr, "tovFeXo-cli: %s\nTry 'tovFeXo-cli --help' for more information.\n",
               Printable(message).c_str());
  return kExitBadArguments;
}

// Why the output folder cannot take files, or "" when it is a folder. A missing one is made,
// with its parents, as command lines do.
std::string OutputFolderProblem(const std::string& p) {
  std::error_code ec;
  const auto status = std::filesystem::status(p, ec);
  if (std::filesystem::is_directory(status)) return {};
  if (std::filesystem::exists(status)) return "output folder '" + p + "' is not a folder";
  if (const std::error_code made = platform::CreateFolders(p)) {
    return "cannot make the output folder '" + p + "': " + made.message();
  }
  return {};
}

// The inputs the --files-from list names, after those of the command line; why it cannot be
// read otherwise.
std::string AddListedInputs(CliOptions& options) {
  if (options.filesFrom.empty()) return {};
  const bool standardInput = options.filesFrom == "-";
  const std::string shown = standardInput ? "standard input" : "'" + options.filesFrom + "'";
  std::FILE* file = standardInput ? stdin : std::fopen(options.filesFrom.c_str(), "rb");
  if (!file) return "cannot read the file list " + shown + ": " + std::strerror(errno);
  std::string list;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) list.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  if (!standardInput) std::fclose(file);
  if (failed) return "cannot read the file list " + shown;
  for (std::string& input : SplitFileList(list, options.nulSeparated)) {
    options.inputs.push_back(std::move(input));
  }
  if (options.inputs.empty()) return "the file list " + shown + " names no files or folders";
  return {};
}

int Convert(CliOptions options) {
  if (const std::string problem = AddListedInputs(options); !problem.empty()) {
    return BadArguments(problem);
  }
  if (options.settings.place == TOutputPlace::Folder) {
    const std::string problem = OutputFolderProblem(options.settings.outputFolder);
    if (!problem.empty()) return BadArguments(problem);
  }
  const SourceList sources = CollectSources(options.inputs, options.recursive);
  if (sources.files.empty() && sources.problems.empty()) {
    std::fputs("tovFeXo-cli: no pictures found\n", stderr);
    return kExitSomeFailed;
  }
  ProgressReport report(stderr, IsTerminal(stderr), sources.files.size(), TerminalColumns(stderr));
  for (const SourceProblem& problem : sources.problems) {
    report.Problem(problem.Message());
    if (options.json) std::printf("%s\n", ProblemJson(problem).c_str());
  }

  TRunOptions run;
  run.workers = options.jobs;
  run.stop = &gStopRequested;
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  const RunTotals totals =
      RunBatch(PlanJobs(sources.files, options, sources.roots), run, [&](const FileOutcome& o) {
        report.FileDone(o);
        // Files are told one at a time, so the lines never mix.
        if (options.json) std::printf("%s\n", OutcomeJson(o).c_str());
      });
  report.End();
  // With --json, standard output holds the objects alone.
  std::FILE* summary = options.json ? stderr : stdout;
  std::fprintf(summary, "%s\n", SummaryLine(totals, sources.problems.size()).c_str());
  if (const std::size_t trashed = report.Trashed(); trashed > 0) {
    std::fprintf(summary, "%zu replaced %s went to the Trash.\n", trashed,
                 trashed == 1 ? "file" : "files");
  }
  for (const std::string& notice : report.RunNotices()) {
    std::printf("Note: %s.\n", Printable(notice).c_str());
  }
  std::fflush(stdout);
  return ExitCodeFor(totals, sources.problems.size());
}

}  // namespace

int main(int argc, char* argv[]) {
  qInstallMessageHandler(KeepSeriousMessages);
  fexo::platform::KeepLargeBlocksForReuse();
  try {
    const ParsedCommandLine parsed =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.action) {
      case CliAction::Help:
        std::fputs(UsageText().c_str(), stdout);
        return kExitConverted;
      case CliAction::Version:
        std::printf("tovFeXo-cli %s\n", FEXO_VERSION);
        return kExitConverted;
      case CliAction::Error:
        return BadArguments(parsed.error);
      case CliAction::Run:
        break;
    }
    return Convert(parsed.options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovFeXo-cli: %s\n", Printable(e.what()).c_str());
    return kExitSomeFailed;
  }
}
