// Quick conversions: the files of a context-menu action converted beside their sources with the
// window's remembered options, without the window; later starts join the running conversion.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "converter/WindowChoices.h"
#include "engine/ConversionRun.h"
#include "handoff/HandOffChannel.h"

namespace fexo {

struct THandedFiles;

// The message a start hands over: the written format's first extension, a NUL byte (which no
// path holds), then the absolute path.
std::string QuickMessage(const TPictureFormat& format, std::string_view path);

struct TQuickMessage {
  const TPictureFormat* format = nullptr;  // nullptr: the message is refused, `error` says why
  std::string path;
  std::string error;
};
TQuickMessage ParseQuickMessage(std::string_view payload);

// One quick conversion. The first start becomes the running one: it converts its files and those
// every later start hands over on the channel "tovFeXo_quick" (the window's hand-offs go on a
// channel of their own), each in the format its start named, until no file is left; then it stops
// listening, so a start after the end begins a conversion of its own.
class TQuickConversion : public QObject {
  Q_OBJECT

 public:
  static constexpr std::string_view kChannelIdentifier = "tovFeXo_quick";

  struct Options {
    // The window's remembered choices: every option but the format and the output place.
    TWindowChoices choices;
    HandOffChannel::Options channel = QuickChannel();
    unsigned workers = 1;
  };
  static HandOffChannel::Options QuickChannel();

  explicit TQuickConversion(Options options, QObject* parent = nullptr);
  ~TQuickConversion() override;

  // Hands each path (relative ones taken from the working folder) to the running conversion, or
  // makes this one the running conversion and starts converting. Paths that bring no file are
  // listed in Failures(), as are the files the run could not convert: one line each that names
  // the file and says why. Returns true when this process converts, false when all went to another
  // one (or none could go). Throws HandOffError when the channel cannot be set up at all.
  bool Start(const TPictureFormat& format, const std::vector<std::string>& paths);
  // The files whose work has not started are skipped, and later starts are turned away.
  void Stop();

  int Total() const { return total_; }  // files added so far
  int Done() const { return done_; }    // files told
  int Converted() const { return converted_; }
  int Existing() const { return existing_; }  // left as they were: their new file exists
  int Skipped() const { return skipped_; }    // not started: the conversion was stopped
  // The source whose turn it is, empty when none.
  std::string InHand() const { return pending_.empty() ? std::string() : pending_.front(); }
  const std::vector<std::string>& Failures() const { return failures_; }
  // What the run tells once at its end (metadata a format cannot hold, renamed files).
  const std::vector<std::string>& Notes() const { return notes_; }
  bool Ended() const { return ended_; }
  // A line the end lists among the notes (a settings file that could not be used).
  void Note(std::string line) { notes_.insert(notes_.begin(), std::move(line)); }

 signals:
  void Changed();  // a file was added or told
  void Finished();

 private:
  std::string Receive(const std::string& payload);
  void AddFiles(const TPictureFormat& format, const THandedFiles& handed);
  void TakeTold();
  void CheckEnd();

  Options options_;
  std::unique_ptr<HandOffChannel> channel_;
  std::uint64_t nextId_ = 0;
  int total_ = 0;
  int done_ = 0;
  int converted_ = 0;
  int existing_ = 0;
  int skipped_ = 0;
  int trashed_ = 0;  // files overwrite replaced that went to the Trash
  bool ended_ = false;
  bool stopping_ = false;
  std::atomic<bool> stop_{false};
  std::deque<std::string> pending_;  // sources in turn order, not told yet
  std::vector<std::string> failures_;
  std::vector<std::string> notes_;
  std::mutex inboxMutex_;
  std::vector<FileOutcome> inbox_;
  // Last: it goes first, so no worker tells anything once the rest is gone.
  std::unique_ptr<TConversionRun> run_;
};

}  // namespace fexo
