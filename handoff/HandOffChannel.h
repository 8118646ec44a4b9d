// The single-instance channel: a start with a file hands its path to the receiving instance, or
// becomes that instance.
#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/FileLock.h"

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace fexo {

// A hand-off that cannot be completed: the receiver does not answer in time, refuses the
// message, or the channel cannot be set up. The text says what failed and for which path, the
// path shown with its control characters and stray bytes visible.
class HandOffError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The channel is a local socket named after the identifier in the user's runtime folder,
// accessible to the user alone. Exactly one process at a time is the receiver: it holds the
// lock file beside the socket for as long as it lives, so simultaneous starts elect one
// receiver, and a socket left by a receiver that died is recognised as stale and replaced.
//
// A hand-off has one outcome both ends agree on: the sender reports success only after the
// receiver said the path is queued, and a sender that gives up first withdraws its message
// (see HandOffFrame.h), which the receiver then drops instead of queueing.
//
// The receiver never goes deaf: connections that have not yet sent a whole message are held up to
// a cap (the oldest is dropped for a new one), and whenever the server stops listening (the system
// refused it a descriptor, or its socket file was removed) the oldest waiting connections are
// dropped and the channel listens again.
class HandOffChannel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::string_view kIdentifier = "tovFeXo_context";

  struct Options {
    std::string folder;  // where the socket and its lock live; empty: the user's runtime folder
    std::string identifier = std::string(kIdentifier);
    // Who refused a path, as a sender's error names it.
    std::string receiver = "The tovFeXo window";
    // How long a start may take to deliver its path and hear that it was queued.
    std::chrono::milliseconds sendLimit{15000};
    // How long the receiver waits for the whole message once a sender connected.
    std::chrono::milliseconds receiveLimit{5000};
    // How long a sender that gave up still listens for an answer already on its way.
    std::chrono::milliseconds withdrawGrace{2000};
    // Connections held at once that have not sent a whole message yet.
    std::size_t maxWaitingConnections = 64;
    // How often the receiver checks that it still listens.
    std::chrono::milliseconds listenCheck{250};
  };

  enum class Outcome { kHandedOff, kListening };

  // Runs on the receiver for every accepted message, with the payload bytes, and returns why the
  // path cannot be queued, or nothing when it was queued. The sender is told after the handler
  // returned: that its path was queued, or the reason, which it ends with (HandOffError).
  using MessageHandler = std::function<std::string(const std::string& payload)>;

  explicit HandOffChannel(QObject* parent = nullptr);
  explicit HandOffChannel(Options options, QObject* parent = nullptr);
  ~HandOffChannel() override;

  // Delivers path to the receiving instance and returns kHandedOff once it confirmed that the
  // path is queued; when no receiver runs, this process becomes it and returns kListening.
  // Throws HandOffError when neither succeeds within the send limit.
  Outcome HandOffOrListen(std::string_view path);
  // The same for a message that carries more than the path: errors name `shown`, the path.
  Outcome HandOffOrListen(std::string_view payload, std::string_view shown);

  void SetMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }
  bool IsListening() const;
  const std::string& SocketPath() const { return socketPath_; }
  const std::string& LockPath() const { return lockPath_; }

 private:
  struct Incoming;
  struct Waiting;
  enum class Delivery { kQueued, kNoReceiver, kReceiverGone };
  using Deadline = std::chrono::steady_clock::time_point;

  void ResolvePaths();
  Delivery Deliver(std::string_view payload, std::string_view path, Deadline deadline);
  std::string AwaitReply(QLocalSocket& socket, std::string_view path, Deadline deadline,
                         bool& gone);
  void Listen();
  bool StartServer(std::string* error);
  void KeepListening();
  void DropOldestWaiting(std::size_t keep);
  void AcceptPending();
  void ReadIncoming(QLocalSocket& socket, Incoming& incoming);
  void ExpireIncoming(QLocalSocket& socket, Incoming& incoming);
  static void Answer(QLocalSocket& socket, Incoming& incoming, std::uint32_t type,
                     std::string_view text);
  std::string Describe(const std::string& what) const;
  std::string Withdraw(QLocalSocket& socket, std::string_view path);

  Options options_;
  std::string socketPath_;
  std::string lockPath_;
  MessageHandler handler_;
  platform::ExclusiveFileLock lock_;
  // Declared after the lock: the server (and its socket file) goes before the lock is dropped,
  // so a successor never has its fresh socket removed by us.
  std::unique_ptr<QLocalServer> server_;
  unsigned long long socketInode_ = 0;  // of the socket file this server made
  std::list<Waiting> waiting_;          // accepted, no whole message yet; oldest first
  QTimer* listenCheck_ = nullptr;
};

}  // namespace fexo
