// Quick conversions: the run beside the sources, fed by this start and by the starts that join it.
#include "converter/QuickConversion.h"

#include <algorithm>

#include "converter/HandedPath.h"
#include "engine/PictureFormat.h"
#include "platform/Text.h"

namespace fexo {

namespace {

// The path is shortened in its middle to a limit of 200, so that a long path does not swamp the
// message.
std::string Refusal(const std::string& path, const std::string& why) {
  return "Cannot convert \"" + ShortenedInTheMiddle(ShownText(path), 200) + "\": " + why;
}

// The linear search keeps the lines in the order they first came, so a notice that every file
// reports is listed only once.
void AddOnce(std::vector<std::string>& lines, const std::string& line) {
  if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
}

}  // namespace

std::string QuickMessage(const TPictureFormat& format, std::string_view path) {
  // substr(1) drops the first character of the written extension before the NUL and the path are
  // appended.
  std::string message(format.WrittenExtension().substr(1));
  message += '\0';
  message += path;
  return message;
}

TQuickMessage ParseQuickMessage(std::string_view payload) {
  TQuickMessage message;
  const std::size_t nul = payload.find('\0');
  if (nul == std::string_view::npos) {
    message.error = "the message names no format";
    return message;
  }
  // The path is taken even when the format is refused; callers check `format` first and use
  // `error` in that case.
  message.format = WritableFormatNamed(payload.substr(0, nul));
  if (!message.format) message.error = "the message names no format tovFeXo writes";
  message.path = std::string(payload.substr(nul + 1));
  return message;
}

HandOffChannel::Options TQuickConversion::QuickChannel() {
  HandOffChannel::Options channel;
  channel.identifier = std::string(kChannelIdentifier);
  channel.receiver = "The running quick conversion";
  return channel;
}

TQuickConversion::TQuickConversion(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

TQuickConversion::~TQuickConversion() = default;

// Every start makes a new channel, and the handler is set before any path is handed off, so a
// start that arrives as soon as this process listens is already received.
bool TQuickConversion::Start(const TPictureFormat& format, const std::vector<std::string>& paths) {
  channel_ = std::make_unique<HandOffChannel>(options_.channel);
  channel_->SetMessageHandler([this](const std::string& payload) { return Receive(payload); });
  const bool subFolders = options_.choices.includeSubFolders;
  bool listening = false;
  for (const std::string& given : paths) {
    const std::string path = FromWorkingFolder(given);
    // Each path is checked here first, so that a refused one costs no round trip.
    const THandedFiles handed = CheckHandedPath(path, subFolders);
    if (!handed.refusal.empty()) {
      failures_.push_back(Refusal(path, handed.refusal));
      continue;
    }
    // Once this process listens, its remaining paths are added here directly, with no hand-off.
    if (listening) {
      AddFiles(format, handed);
      continue;
    }
    try {
      // HandOffOrListen either passes the message to a running receiver, in which case nothing is
      // added here, or makes this process the listener, in which case this path's files are added
      // here.
      if (channel_->HandOffOrListen(QuickMessage(format, path), path) ==
          HandOffChannel::Outcome::kListening) {
        listening = true;
        AddFiles(format, handed);
      }
    } catch (const HandOffError& e) {
      // A hand-off failure for one path is listed, and the loop goes on with the remaining paths.
      failures_.emplace_back(e.what());
    }
  }
  // When nothing is converted here, the channel is dropped and the conversion marked ended, so
  // Stop, CheckEnd and Receive all do nothing.
  if (!listening) {
    channel_.reset();
    ended_ = true;
  }
  return listening;
}

// An empty return accepts the payload; any other text is the handler's answer that says why it was
// refused.
std::string TQuickConversion::Receive(const std::string& payload) {
  const TQuickMessage message = ParseQuickMessage(payload);
  if (!message.format) return message.error;
  if (ended_ || stopping_) return "the quick conversion it was meant for has ended";
  const THandedFiles handed = CheckHandedPath(message.path, options_.choices.includeSubFolders);
  if (!handed.refusal.empty()) return handed.refusal;
  AddFiles(*message.format, handed);
  return {};
}

void TQuickConversion::AddFiles(const TPictureFormat& format, const THandedFiles& handed) {
  for (const std::string& leftOut : handed.leftOut) failures_.push_back("Left out " + leftOut);
  // The run is created with the first files and reused for every later start.
  if (!run_) {
    TRunOptions run;
    // std::max makes a worker count of 0 still run one worker.
    run.workers = std::max(1u, options_.workers);
    run.stop = &stop_;
    // Both reports reach this thread as queued calls, files told in a burst in one call.
    run_ = std::make_unique<TConversionRun>(
        run,
        [this](const FileOutcome& outcome) {
          // This runs on a worker thread. Only the outcome that finds the inbox empty posts
          // TakeTold, so a burst of outcomes costs one queued call; because TakeTold empties the
          // inbox, the next outcome posts again.
          bool first = false;
          {
            std::lock_guard lock(inboxMutex_);
            first = inbox_.empty();
            inbox_.push_back(outcome);
          }
          if (first)
            QMetaObject::invokeMethod(
                this, [this] { TakeTold(); }, Qt::QueuedConnection);
        },
        [this] {
          QMetaObject::invokeMethod(
              this, [this] { CheckEnd(); }, Qt::QueuedConnection);
        });
  }
  // The window's options, with the format named and the new files beside their sources.
  TConversionSettings settings = EffectiveSettings(options_.choices);
  settings.format = &format;
  settings.place = TOutputPlace::BesideSource;
  settings.outputFolder.clear();
  settings.keepTree = false;
  for (const std::string& file : handed.files) {
    TConversionJob job;
    // Ids keep growing across starts, so no two jobs of the run share one.
    job.id = nextId_++;
    job.source = file;
    job.treeRoot = handed.treeRoot;
    job.settings = settings;
    // pending_ mirrors the order in which files are added, which is the order InHand reports them.
    pending_.push_back(file);
    ++total_;
    run_->Add(std::move(job));
  }
  emit Changed();
}

void TQuickConversion::Stop() {
  // stopping_ makes Receive turn away later starts, while stop_ is the flag handed to the run
  // through run.stop.
  if (ended_ || !run_) return;
  stopping_ = true;
  stop_.store(true);
}

void TQuickConversion::TakeTold() {
  std::vector<FileOutcome> told;
  {
    std::lock_guard lock(inboxMutex_);
    // The inbox is swapped out under the lock and handled outside it, so the workers never wait
    // while outcomes are counted.
    told.swap(inbox_);
  }
  for (const FileOutcome& outcome : told) {
    // Files are told in their turn's order, which is the order they were added in.
    const auto it = std::find(pending_.begin(), pending_.end(), outcome.source);
    if (it != pending_.end()) pending_.erase(it);
    ++done_;
    switch (outcome.status) {
      case TFileStatus::Converted:
        ++converted_;
        if (!outcome.note.empty()) notes_.push_back(outcome.source + ": " + outcome.note);
        if (!outcome.notice.empty()) notes_.push_back(outcome.source + ": " + outcome.notice);
        if (!outcome.runNotice.empty()) AddOnce(notes_, outcome.runNotice);
        if (!outcome.trashedTo.empty()) ++trashed_;
        if (!outcome.notTrashed.empty())
          notes_.push_back(outcome.target + ": replaced for good: " + outcome.notTrashed);
        break;
      case TFileStatus::Failed:
        failures_.push_back(outcome.error ? outcome.error->Message()
                                          : Refusal(outcome.source, "not converted"));
        break;
      case TFileStatus::Existing:
        ++existing_;
        break;
      case TFileStatus::Skipped:
        ++skipped_;
        break;
    }
  }
  emit Changed();
  CheckEnd();
}

void TQuickConversion::CheckEnd() {
  // The conversion ends only when every added file has been told and the run is idle.
  if (ended_ || !run_ || done_ < total_ || !run_->Idle()) return;
  {
    std::lock_guard lock(inboxMutex_);
    // An outcome may still sit in the inbox, waiting for a TakeTold that has not run yet; ending
    // now would lose it.
    if (!inbox_.empty()) return;
  }
  ended_ = true;
  // Example: with trashed_ = 3 the note reads "3 replaced files went to the Trash."
  if (trashed_ > 0) {
    notes_.push_back(trashed_ == 1
                         ? std::string("1 replaced file went to the Trash.")
                         : std::to_string(trashed_) + " replaced files went to the Trash.");
  }
  // A start from now on begins a conversion of its own.
  channel_.reset();
  emit Finished();
}

}  // namespace fexo
