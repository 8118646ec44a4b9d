// The single-instance channel between starts of the program.
#include "handoff/HandOffChannel.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <thread>

#include "handoff/HandOffFrame.h"
#include "platform/LocalSocket.h"
#include "platform/Path.h"
#include "platform/PeerUser.h"
#include "platform/RuntimeDir.h"
#include "platform/Text.h"

namespace fexo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::uint32_t, 1> kRequestTypes = {handoff::kPathMessage};
constexpr std::array<std::uint32_t, 2> kReplyTypes = {handoff::kQueuedReply,
                                                      handoff::kRefusedReply};
constexpr std::size_t kMaxRequestBytes = handoff::kHeaderSize + handoff::kMaxPathBytes;
// Starts that lose the election wait this long before they look for the winner again.
constexpr std::chrono::milliseconds kRetryPause{5};
// A file manager's multi-select starts one process per file at the same moment.
constexpr int kListenBacklog = 256;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

QString ToQString(const std::string& localPath) {
  return QFile::decodeName(QByteArray::fromStdString(localPath));
}

std::string Seconds(std::chrono::milliseconds limit) {
  const auto tenths = (limit.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

// Adds what has arrived of the receiver's answer to reply, never more than one answer's bytes,
// and parses it.
handoff::ParsedFrame ReadReply(QLocalSocket& socket, std::string& reply) {
  const std::size_t room = handoff::kHeaderSize + handoff::kMaxReplyBytes - reply.size();
  reply += socket.read(static_cast<qint64>(room)).toStdString();
  return handoff::ParseFrame(reply, kReplyTypes, handoff::kMaxReplyBytes);
}

// The path as a message shows it: quoted, every byte visible, a very long one shortened.
std::string Quoted(std::string_view path) {
  return "\"" + ShortenedInTheMiddle(ShownText(path), 200) + "\"";
}

// "" when a complete answer says the path was queued, else the receiver's reason.
std::string ReplyOutcome(const handoff::ParsedFrame& answer) {
  if (answer.type == handoff::kQueuedReply) return {};
  return answer.payload.empty() ? std::string("no reason given") : answer.payload;
}
}  // namespace

struct HandOffChannel::Incoming {
  std::string bytes;
  bool answered = false;
};

struct HandOffChannel::Waiting {
  QPointer<QLocalSocket> socket;
  std::shared_ptr<Incoming> incoming;
};

HandOffChannel::HandOffChannel(QObject* parent) : HandOffChannel(Options{}, parent) {}

HandOffChannel::HandOffChannel(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

HandOffChannel::~HandOffChannel() {
  if (server_) server_->close();
}

bool HandOffChannel::IsListening() const { return server_ && server_->isListening(); }

std::string HandOffChannel::Describe(const std::string& what) const {
  return "Server with ID " + options_.identifier + " " + what;
}

void HandOffChannel::ResolvePaths() {
  if (!socketPath_.empty()) return;
  if (options_.folder.empty()) {
    try {
      options_.folder = platform::RuntimeFolder();
    } catch (const std::runtime_error& e) {
      throw HandOffError(e.what());
    }
  }
  socketPath_ = path::Join(options_.folder, options_.identifier);
  lockPath_ = socketPath_ + ".lock";
}

HandOffChannel::Outcome HandOffChannel::HandOffOrListen(std::string_view path) {
  return HandOffOrListen(path, path);
}

HandOffChannel::Outcome HandOffChannel::HandOffOrListen(std::string_view payload,
                                                        std::string_view path) {
  ResolvePaths();
  const Deadline deadline = Clock::now() + options_.sendLimit;
  for (;;) {
    if (Deliver(payload, path, deadline) == Delivery::kQueued) return Outcome::kHandedOff;
    // Nobody answered. The lock elects one receiver among starts that race here; it is held
    // for the receiver's whole life, so a free lock also means any socket file is stale.
    try {
      lock_ = platform::ExclusiveFileLock::TryAcquire(lockPath_);
    } catch (const std::runtime_error& e) {
      throw HandOffError(e.what());
    }
    if (lock_.Held()) {
      Listen();
      return Outcome::kListening;
    }
    // Another start holds the lock: it is about to listen, or it listens but does not answer.
    if (Clock::now() >= deadline) throw HandOffError(Describe("is not active."));
    std::this_thread::sleep_for(kRetryPause);
  }
}

HandOffChannel::Delivery HandOffChannel::Deliver(std::string_view payload, std::string_view path,
                                                 Deadline deadline) {
  QLocalSocket socket;
  socket.connectToServer(ToQString(socketPath_));
  if (!socket.waitForConnected(RemainingMs(deadline))) return Delivery::kNoReceiver;
  if (!platform::PeerIsCurrentUser(socket.socketDescriptor())) {
    throw HandOffError(
        Describe("is run by another user; " + Quoted(path) + " was not handed over."));
  }
  if (payload.size() > handoff::kMaxPathBytes) {
    throw HandOffError("The path given is " + std::to_string(payload.size()) +
                       " bytes long, longer than a file path can be; it was not handed over.");
  }
  const std::string frame = handoff::EncodeFrame(handoff::kPathMessage, payload);
  socket.write(frame.data(), static_cast<qint64>(frame.size()));
  bool gone = false;
  const std::string refusal = AwaitReply(socket, path, deadline, gone);
  if (gone) return Delivery::kReceiverGone;
  if (!refusal.empty()) {
    throw HandOffError(options_.receiver + " did not queue " + Quoted(path) + ": " +
                       ShownText(refusal) + ".");
  }
  return Delivery::kQueued;
}

// Waits for the receiver's answer; returns "" when the path was queued, else why it was not.
std::string HandOffChannel::AwaitReply(QLocalSocket& socket, std::string_view path,
                                       Deadline deadline, bool& gone) {
  std::string reply;
  for (;;) {
    const handoff::ParsedFrame parsed = ReadReply(socket, reply);
    if (parsed.status == handoff::FrameStatus::kComplete) return ReplyOutcome(parsed);
    if (parsed.status == handoff::FrameStatus::kMalformed) {
      throw HandOffError(Describe("gave an unreadable answer (" + parsed.error + "); " +
                                  Quoted(path) + " may not have been queued."));
    }
    if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) {
      gone = true;  // the receiver ended before it answered: look for the next one
      return {};
    }
    if (RemainingMs(deadline) == 0) return Withdraw(socket, path);
    if (socket.bytesToWrite() > 0) socket.waitForBytesWritten(RemainingMs(deadline));
    socket.waitForReadyRead(RemainingMs(deadline));
  }
}

// Gives up on a receiver that has not answered: the message is withdrawn, so a receiver that
// reads it later drops it. An answer already on its way when the withdrawal crossed it is still
// taken: then the path was queued after all, or refused.
std::string HandOffChannel::Withdraw(QLocalSocket& socket, std::string_view path) {
  const std::string notHandedOver =
      Describe("did not answer within " + Seconds(options_.sendLimit) + "; " + Quoted(path) +
               " was not handed over.");
  if (!platform::StopSending(socket.socketDescriptor())) throw HandOffError(notHandedOver);
  const Deadline grace = Clock::now() + options_.withdrawGrace;
  std::string reply;
  for (;;) {
    const handoff::ParsedFrame parsed = ReadReply(socket, reply);
    if (parsed.status == handoff::FrameStatus::kComplete) return ReplyOutcome(parsed);
    const bool closed =
        socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0;
    if (parsed.status == handoff::FrameStatus::kMalformed || closed || RemainingMs(grace) == 0) {
      throw HandOffError(notHandedOver);
    }
    socket.waitForReadyRead(RemainingMs(grace));
  }
}

void HandOffChannel::Listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setListenBacklogSize(kListenBacklog);
  server_->setMaxPendingConnections(kListenBacklog);
  std::string error;
  if (!StartServer(&error)) {
    server_.reset();
    lock_.Release();
    throw HandOffError("Cannot listen on \"" + socketPath_ + "\": " + error);
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &HandOffChannel::AcceptPending);
  listenCheck_ = new QTimer(this);
  connect(listenCheck_, &QTimer::timeout, this, &HandOffChannel::KeepListening);
  listenCheck_->start(options_.listenCheck);
}

bool HandOffChannel::StartServer(std::string* error) {
  const QString name = ToQString(socketPath_);
  // We hold the lock, so a socket file there is stale (its owner died) or our own lost one.
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    *error = server_->errorString().toStdString();
    return false;
  }
  socketInode_ = platform::SocketFileIdentity(socketPath_);
  return true;
}

// The server stops listening for good when the system refuses it a descriptor for a new
// connection, and nobody can reach it once its socket file is removed or replaced. Either way it
// frees descriptors by dropping the older half of the connections that still owe their message,
// and listens again; a failure is tried again at the next check.
void HandOffChannel::KeepListening() {
  // A socket file whose identity could not be read when it was made is judged by the server alone.
  if (server_->isListening() &&
      (socketInode_ == 0 || platform::SocketFileIdentity(socketPath_) == socketInode_)) {
    return;
  }
  DropOldestWaiting(waiting_.size() / 2);
  server_->close();
  std::string error;
  StartServer(&error);
}

void HandOffChannel::DropOldestWaiting(std::size_t keep) {
  std::erase_if(waiting_, [](const Waiting& w) { return !w.socket || w.incoming->answered; });
  while (waiting_.size() > keep) {
    if (QLocalSocket* socket = waiting_.front().socket) {
      socket->abort();
      socket->deleteLater();
    }
    waiting_.pop_front();
  }
}

void HandOffChannel::AcceptPending() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!platform::PeerIsCurrentUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setReadBufferSize(static_cast<qint64>(kMaxRequestBytes));
    auto incoming = std::make_shared<Incoming>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this,
            [this, socket, incoming] { ReadIncoming(*socket, *incoming); });
    QTimer::singleShot(options_.receiveLimit, socket,
                       [this, socket, incoming] { ExpireIncoming(*socket, *incoming); });
    waiting_.push_back({socket, incoming});
    DropOldestWaiting(options_.maxWaitingConnections);
    ReadIncoming(*socket, *incoming);
  }
}

void HandOffChannel::ReadIncoming(QLocalSocket& socket, Incoming& incoming) {
  if (incoming.answered) return;
  const std::size_t room = kMaxRequestBytes - incoming.bytes.size();
  incoming.bytes += socket.read(static_cast<qint64>(room)).toStdString();
  handoff::ParsedFrame parsed =
      handoff::ParseFrame(incoming.bytes, kRequestTypes, handoff::kMaxPathBytes);
  if (parsed.status == handoff::FrameStatus::kNeedMore) return;
  if (parsed.status == handoff::FrameStatus::kMalformed) {
    Answer(socket, incoming, handoff::kRefusedReply, parsed.error);
    return;
  }
  // A sender that gave up waiting has withdrawn its message: it reported the path as not handed
  // over, so the path must not be queued. Checked right before queueing, with no wait between
  // this, the handler and the answer.
  if (socket.state() != QLocalSocket::ConnectedState ||
      platform::PeerStoppedSending(socket.socketDescriptor())) {
    Answer(socket, incoming, handoff::kRefusedReply,
           "the start gave up waiting, so its path was not queued");
    return;
  }
  std::string refusal;
  try {
    if (handler_) refusal = handler_(parsed.payload);
  } catch (const std::exception& e) {
    // The sender learns it was not queued; the error itself is the receiver's to report.
    Answer(socket, incoming, handoff::kRefusedReply, e.what());
    throw;
  }
  if (refusal.empty()) {
    Answer(socket, incoming, handoff::kQueuedReply, {});
  } else {
    Answer(socket, incoming, handoff::kRefusedReply, refusal);
  }
}

void HandOffChannel::ExpireIncoming(QLocalSocket& socket, Incoming& incoming) {
  // The receiver may have been busy: take what already arrived before giving up on it.
  if (!incoming.answered && socket.bytesAvailable() == 0) socket.waitForReadyRead(0);
  ReadIncoming(socket, incoming);
  if (!incoming.answered) {
    Answer(socket, incoming, handoff::kRefusedReply,
           "no complete message within " + Seconds(options_.receiveLimit));
  }
}

void HandOffChannel::Answer(QLocalSocket& socket, Incoming& incoming, std::uint32_t type,
                            std::string_view text) {
  incoming.answered = true;
  // Cut to the reply's limit between characters, not inside one.
  std::size_t size = std::min(text.size(), handoff::kMaxReplyBytes);
  while (size > 0 && size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
    --size;
  const std::string frame = handoff::EncodeFrame(type, text.substr(0, size));
  socket.write(frame.data(), static_cast<qint64>(frame.size()));
  socket.flush();
  socket.disconnectFromServer();  // closes once the answer is written
}

}  // namespace fexo
