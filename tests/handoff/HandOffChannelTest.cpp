// The hand-off channel between starts: election of one receiver, delivery, stale sockets, time
// limits and refusal of bad messages. Starts are real processes of the handoff_peer helper.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "handoff/HandOffChannel.h"
#include "handoff/HandOffFrame.h"
#include "platform/FileLock.h"

namespace fexo {
namespace {

using Outcome = HandOffChannel::Outcome;

// Each test gets a fresh temporary directory: peers share its run folder for the socket and its
// lock file, and the receiving peer appends what it takes to received.log beside it.
class HandOffChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    folder_ = temp_.path().toStdString() + "/run";
    // The folder is new for each test, so mkdir must succeed; mode 0700 keeps it to the current
    // user.
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    log_ = temp_.path().toStdString() + "/received.log";
  }

  // The lock file that marks a receiver is this path plus ".lock", as the unanswered-sender test
  // uses it.
  std::string SocketPath() const { return folder_ + "/tovFeXo_context"; }

  // fileLimit, when given, is the most descriptors the peer may open (its soft and hard limit).
  std::unique_ptr<QProcess> StartPeer(const std::string& path, int limitMs = 10000,
                                      rlim_t fileLimit = 0) {
    auto process = std::make_unique<QProcess>();
    // A fileLimit of 0 keeps the descriptor limit inherited from the test; the modifier runs in
    // the child before exec, so only the peer is limited.
    if (fileLimit != 0) {
      process->setChildProcessModifier([fileLimit] {
        const rlimit limit{fileLimit, fileLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      });
    }
    // The peer's arguments in order: the shared folder, the path to hand off, its wait limit in
    // milliseconds and the log file.
    process->start(QStringLiteral(FEXO_BINARY_DIR "/handoff_peer"),
                   {QString::fromStdString(folder_), QString::fromStdString(path),
                    QString::number(limitMs), QString::fromStdString(log_)});
    return process;
  }

  struct Ended {
    int code = -1;
    std::string error;
  };

  // A crash or a kill gives code -1, so only a normal exit can match an expected code; the whole
  // standard error comes back for messages and diagnostics.
  static Ended Finish(QProcess& process, int waitMs = 20000) {
    EXPECT_TRUE(process.waitForFinished(waitMs)) << "a start did not end";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString()};
  }

  // Starts a sender without a descriptor limit and blocks until it ends.
  Ended RunPeer(const std::string& path, int limitMs = 10000) {
    auto process = StartPeer(path, limitMs);
    return Finish(*process);
  }

  // Waits until the log holds the payload: the receiver has taken it and is now acting on it.
  void AwaitRecord(const std::string& payload) const {
    // Re-reads the whole log every 10 ms for up to 10 s.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      const std::vector<std::string> records = Received();
      if (std::find(records.begin(), records.end(), payload) != records.end()) return;
      QThread::msleep(10);
    }
    ADD_FAILURE() << "the receiver never took " << payload;
  }

  bool WasReceived(const std::string& payload) const {
    const std::vector<std::string> records = Received();
    return std::find(records.begin(), records.end(), payload) != records.end();
  }

  // The peer that wins the election prints the line "receiver"; any other first line fails the
  // test, as does silence for 10 s.
  static void AwaitReceiver(QProcess& process) {
    QDeadlineTimer deadline(10000);
    while (!process.canReadLine() && !deadline.hasExpired()) {
      process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    ASSERT_TRUE(process.canReadLine()) << "no receiver came up";
    ASSERT_EQ(process.readLine().trimmed().toStdString(), "receiver");
  }

  // Records written by the receiving peer: its own path, then every payload it accepted.
  std::vector<std::string> Received() const {
    std::ifstream in(log_, std::ios::binary);
    std::vector<std::string> records;
    std::size_t size = 0;
    char colon = 0;
    // Records are "<length>:<bytes>\n", so payloads with spaces, newlines or no bytes at all, as
    // sent in the first test, read back intact; reading stops at end of file or at the first
    // record without a length and colon.
    while (in >> size && in.get(colon) && colon == ':') {
      std::string payload(size, '\0');
      in.read(payload.data(), static_cast<std::streamsize>(size));
      in.get();  // '\n'
      records.push_back(payload);
    }
    return records;
  }

  // QTemporaryDir removes the directory and its contents when the fixture is destroyed.
  QTemporaryDir temp_;
  std::string folder_;
  std::string log_;
};

TEST_F(HandOffChannelTest, LaterStartsHandTheirPathsToTheFirst) {
  // The first start becomes the receiver and logs its own path first.
  auto receiver = StartPeer("/pics/one.png");
  AwaitReceiver(*receiver);
  struct stat st {};
  ASSERT_EQ(::stat(SocketPath().c_str(), &st), 0);
  // Only the permission bits are compared: the socket must be 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the socket must be the user's alone";

  // Same file twice, a path without a folder, an empty payload and odd bytes all arrive as sent.
  const std::vector<std::string> sent = {"/pics/two.png", "/pics/two.png", "three.png", "",
                                         " /with space/and\nnewline.jpg"};
  // Each sender runs to its end before the next starts, so the log must list the receiver's path
  // and then the sent paths in sending order, duplicates and the empty one included.
  for (const std::string& path : sent) {
    SCOPED_TRACE(path);
    const Ended ended = RunPeer(path);
    EXPECT_EQ(ended.code, 0) << ended.error;
  }
  std::vector<std::string> expected = {"/pics/one.png"};
  expected.insert(expected.end(), sent.begin(), sent.end());
  EXPECT_EQ(Received(), expected);
  // The receiver never ends by itself, so each test kills it.
  receiver->kill();
  receiver->waitForFinished();
}

// Twenty peers start at once: exactly one must stay as receiver, the other nineteen must exit
// normally with 0, and the log must hold all twenty paths once each, the receiver's own included.
TEST_F(HandOffChannelTest, SimultaneousStartsElectExactlyOneReceiver) {
  constexpr int kStarts = 20;
  std::vector<std::unique_ptr<QProcess>> starts;
  starts.reserve(kStarts);
  for (int i = 0; i < kStarts; ++i) starts.push_back(StartPeer("/race/" + std::to_string(i)));

  // Every start but the receiver ends; the receiver runs until it is killed.
  const auto running = [&starts] {
    return std::count_if(starts.begin(), starts.end(),
                         [](const auto& p) { return p->state() != QProcess::NotRunning; });
  };
  QDeadlineTimer deadline(30000);
  // The short waitForFinished on each process keeps their states updated; the loop stops when one
  // is left or after 30 s.
  while (running() > 1 && !deadline.hasExpired()) {
    for (auto& process : starts) process->waitForFinished(5);
  }
  ASSERT_EQ(running(), 1) << "exactly one start must stay as the receiver";
  QProcess* receiver = nullptr;
  for (auto& process : starts) {
    if (process->state() != QProcess::NotRunning) {
      receiver = process.get();
      continue;
    }
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
  }
  AwaitReceiver(*receiver);

  std::vector<std::string> received = Received();
  // Arrival order under the race is not fixed, so both lists are sorted before comparing.
  std::sort(received.begin(), received.end());
  std::vector<std::string> expected;
  expected.reserve(kStarts);
  for (int i = 0; i < kStarts; ++i) expected.push_back("/race/" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(received, expected) << "every path must be queued exactly once";
  receiver->kill();
  receiver->waitForFinished();
}

TEST_F(HandOffChannelTest, SocketOfADeadReceiverIsReplacedByTheNextStart) {
  auto dead = StartPeer("/old.png");
  AwaitReceiver(*dead);
  dead->kill();  // SIGKILL: the socket file stays behind
  dead->waitForFinished();
  // Asserting the file is still there makes sure the next start really meets a stale socket.
  ASSERT_TRUE(std::filesystem::exists(SocketPath()));

  auto next = StartPeer("/new.png");
  AwaitReceiver(*next);
  const Ended ended = RunPeer("/later.png");
  EXPECT_EQ(ended.code, 0) << ended.error;
  // Both receivers write to the same log, so it runs on from the dead one's path.
  EXPECT_EQ(Received(), (std::vector<std::string>{"/old.png", "/new.png", "/later.png"}));
  next->kill();
  next->waitForFinished();
}

// The test takes the receiver's lock itself and runs no event loop, so nothing ever answers. With
// the lock held and no socket, the sender exits 2 with the local-socket error; with a server that
// listens but is never served, it exits 2 saying it did not answer within its 500 ms limit, shown
// as 0.5 s. Each must end within 8 s.
TEST_F(HandOffChannelTest, SenderGivesUpOnAReceiverThatDoesNotAnswer) {
  // Holds the receiver's lock; the events of the server below are never processed.
  platform::ExclusiveFileLock lock =
      platform::ExclusiveFileLock::TryAcquire(SocketPath() + ".lock");
  ASSERT_TRUE(lock.Held());
  {
    SCOPED_TRACE("lock held, nothing listens");
    QElapsedTimer clock;
    clock.start();
    const Ended ended = RunPeer("/a.png", 500);
    EXPECT_EQ(ended.code, 2);
    EXPECT_NE(ended.error.find("Server with ID tovFeXo_context is not active."), std::string::npos)
        << ended.error;
    EXPECT_LT(clock.elapsed(), 8000);
  }
  QLocalServer silent;
  // The server listens on the exact socket path, but its events are never processed, so
  // connections are never answered.
  ASSERT_TRUE(silent.listen(QString::fromStdString(SocketPath())));
  {
    SCOPED_TRACE("listens, accepts, never answers");
    QElapsedTimer clock;
    clock.start();
    const Ended ended = RunPeer("/a.png", 500);
    EXPECT_EQ(ended.code, 2);
    EXPECT_NE(ended.error.find("did not answer within 0.5 s"), std::string::npos) << ended.error;
    EXPECT_LT(clock.elapsed(), 8000);
  }
}

// Each case first sends /busy/<ms>, which busyMs describes as how long the receiver stays stuck,
// then a late sender with its own limit. Case 1: busy 3500 ms and limit 300 ms, so the receiver is
// still stuck when the sender's grace ends. Case 2: busy 1200 ms, and the receiver is free during
// the grace, yet the path must not be queued. Case 3: busy 1000 ms under an 8000 ms limit, so it
// is queued and exits 0.
TEST_F(HandOffChannelTest, ASenderThatGaveUpIsNeverQueuedAndOneThatHeardQueuedAlwaysIs) {
  auto receiver = StartPeer("/first.png");
  AwaitReceiver(*receiver);
  struct Case {
    const char* label;
    int busyMs;   // how long the receiver is stuck when the start arrives
    int limitMs;  // how long the start waits for the answer
    bool queued;
    const char* error;  // what a start that failed says
  };
  const Case cases[] = {
      {"gives up, receiver still stuck when its grace ends", 3500, 300, false,
       "did not answer within 0.3 s"},
      {"gives up, receiver free again during its grace", 1200, 300, false,
       "gave up waiting, so its path was not queued"},
      {"waits long enough", 1000, 8000, true, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string busy = "/busy/" + std::to_string(c.busyMs);
    auto stuck = StartPeer(busy, 20000);
    // Waiting for the busy record ensures the receiver is already stuck before the late sender
    // connects.
    AwaitRecord(busy);
    const std::string path = "/late/" + std::to_string(n++) + ".png";
    const Ended ended = RunPeer(path, c.limitMs);
    // The busy sender may wait up to 20000 ms, so it outlasts every stuck period and ends with 0.
    EXPECT_EQ(Finish(*stuck).code, 0);
    receiver->waitForReadyRead(300);  // the receiver has handled the late start by now
    EXPECT_EQ(ended.code, c.queued ? 0 : 2) << ended.error;
    EXPECT_EQ(WasReceived(path), c.queued) << "the start's outcome and the queue disagree";
    // Case 3's empty fragment is found in any string, so only the failing cases check their
    // message.
    EXPECT_NE(ended.error.find(c.error), std::string::npos) << ended.error;
  }
  receiver->kill();
  receiver->waitForFinished();
}

TEST_F(HandOffChannelTest, AFloodOfIdleConnectionsDoesNotDeafenTheReceiver) {
  struct Case {
    const char* label;
    rlim_t fileLimit;
  };
  // 1024 descriptors are fewer than the flood's 3000 connections; with 40 they run out even
  // sooner, and the receiver must start listening again.
  const Case cases[] = {
      {"more idle connections than the receiver has descriptors", 1024},
      {"descriptors run out before the cap: the receiver listens again", 40},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto receiver = StartPeer("/receiver/" + std::to_string(n) + ".png", 10000, c.fileLimit);
    AwaitReceiver(*receiver);
    QProcess flood;
    flood.start(QStringLiteral(FEXO_BINARY_DIR "/handoff_peer"),
                {"--flood", QString::fromStdString(folder_), "3000"});
    QDeadlineTimer deadline(90000);
    while (!flood.canReadLine() && flood.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
      flood.waitForReadyRead(100);
    }
    // A flood helper that exits with code 3 skips the case, with its standard error as the reason.
    if (flood.state() == QProcess::NotRunning && flood.exitCode() == 3) {
      GTEST_SKIP() << flood.readAllStandardError().toStdString();
    }
    // The helper prints "flooded 3000" once all its connections are open; any other line means the
    // receiver stopped accepting.
    EXPECT_EQ(flood.readLine().trimmed().toStdString(), "flooded 3000")
        << "the receiver stopped taking connections";

    const std::string path = "/after-flood/" + std::to_string(n++) + ".png";
    QElapsedTimer clock;
    clock.start();
    // The hand-off after the flood must still succeed; its time is printed but not asserted.
    const Ended ended = RunPeer(path);
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(ended.code, 0) << ended.error;
    EXPECT_TRUE(WasReceived(path));
    std::printf("[   INFO   ] hand-off after the flood took %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(receiver->state(), QProcess::Running) << "the flood ended the receiver";
    // The flood is ended only after the checks, so they run while the flood process is still
    // running.
    flood.closeWriteChannel();
    flood.waitForFinished();
    receiver->kill();
    receiver->waitForFinished();
  }
}

// The receiver runs in this process so that its message handler can be watched directly.
class HandOffReceiverTest : public HandOffChannelTest {
 protected:
  // The receiver lives in this process with a 300 ms receive limit. The handler refuses any path
  // starting with /refuse/ and uses the rest as the reason: "/refuse/not a picture" gives "not a
  // picture", since the prefix is 8 characters. It records every other path and accepts it by
  // returning an empty string.
  void SetUp() override {
    HandOffChannelTest::SetUp();
    HandOffChannel::Options options;
    options.folder = folder_;
    options.receiveLimit = std::chrono::milliseconds(300);
    receiver_ = std::make_unique<HandOffChannel>(options);
    // Takes every path but those under /refuse/, which it refuses with the rest as its reason.
    receiver_->SetMessageHandler([this](const std::string& p) -> std::string {
      if (p.rfind("/refuse/", 0) == 0) return p.substr(8);
      handled_.push_back(p);
      return {};
    });
    // The folder is fresh, so no other receiver exists and this channel must become the listener.
    ASSERT_EQ(receiver_->HandOffOrListen("/first.png"), Outcome::kListening);
  }

  // Sends raw bytes and returns the receiver's whole answer ("" when it closed without one).
  std::string Exchange(const std::string& bytes, bool closeAfterWriting = false) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(SocketPath()));
    std::string reply;
    bool gone = false;
    QObject::connect(&socket, &QLocalSocket::disconnected, [&gone] { gone = true; });
    QObject::connect(&socket, &QLocalSocket::readyRead,
                     [&] { reply += socket.readAll().toStdString(); });
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (closeAfterWriting) socket.disconnectFromServer();
    QDeadlineTimer deadline(5000);
    while (!gone && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(gone) << "the receiver kept the connection open";
    return reply;
  }

  std::unique_ptr<HandOffChannel> receiver_;
  std::vector<std::string> handled_;
};

TEST_F(HandOffReceiverTest, BadMessagesAreRefusedWithoutReachingTheHandler) {
  // Only the first 8 bytes of a refusal frame are compared, so whatever reason text the receiver
  // adds does not matter.
  const std::string refused = handoff::EncodeFrame(handoff::kRefusedReply, "").substr(0, 8);
  // The path is one byte over kMaxPathBytes.
  const std::string oversized =
      handoff::EncodeFrame(handoff::kPathMessage, std::string(handoff::kMaxPathBytes + 1, 'a'));
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"stray text", "hello, is anybody there?"},
      {"oversized path", oversized},
      {"reply type", handoff::EncodeFrame(handoff::kQueuedReply, "/x.png")},
      {"stalls halfway", handoff::EncodeFrame(handoff::kPathMessage, "/x.png").substr(0, 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Exchange(c.bytes).substr(0, 8), refused);
  }
  // Whatever the receiver does with a partial frame whose sender hangs up, the handler must not
  // see it.
  Exchange(handoff::EncodeFrame(handoff::kPathMessage, "/x.png").substr(0, 10), true);
  EXPECT_TRUE(handled_.empty());

  // An accepted path is answered with an empty queued frame, and only then does the handler hold
  // it.
  const std::string queued = handoff::EncodeFrame(handoff::kQueuedReply, "");
  EXPECT_EQ(Exchange(handoff::EncodeFrame(handoff::kPathMessage, "/ok.png")), queued);
  EXPECT_EQ(handled_, std::vector<std::string>{"/ok.png"});
}

// A path the handler refuses is answered with its reason, cut to the reply's limit between
// characters, never inside one.
TEST_F(HandOffReceiverTest, ARefusalCarriesTheHandlersReason) {
  EXPECT_EQ(Exchange(handoff::EncodeFrame(handoff::kPathMessage, "/refuse/not a picture")),
            handoff::EncodeFrame(handoff::kRefusedReply, "not a picture"));
  std::string euros;
  // Each euro sign is 3 bytes. Of the 600 bytes, the expected reply keeps 510, which is 170 whole
  // signs, so the cut falls between characters.
  for (int i = 0; i < 200; ++i) euros += "\xE2\x82\xAC";  // 600 bytes
  const std::string reply =
      Exchange(handoff::EncodeFrame(handoff::kPathMessage, "/refuse/" + euros));
  const std::array<std::uint32_t, 1> refusedType = {handoff::kRefusedReply};
  // The reply must parse as one complete frame of the refused type within the reply size limit.
  const handoff::ParsedFrame parsed =
      handoff::ParseFrame(reply, refusedType, handoff::kMaxReplyBytes);
  ASSERT_EQ(parsed.status, handoff::FrameStatus::kComplete);
  EXPECT_EQ(parsed.payload, euros.substr(0, 510));
  EXPECT_TRUE(handled_.empty());
}

TEST_F(HandOffReceiverTest, ASocketFileRemovedFromUnderTheReceiverIsMadeAgain) {
  ASSERT_TRUE(std::filesystem::remove(SocketPath()));
  // The receiver must recreate its socket file within 5 s while events are pumped here, and then
  // take a path as usual.
  QDeadlineTimer deadline(5000);
  while (!std::filesystem::exists(SocketPath()) && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_TRUE(std::filesystem::exists(SocketPath())) << "the receiver stayed unreachable";
  EXPECT_EQ(Exchange(handoff::EncodeFrame(handoff::kPathMessage, "/back.png")),
            handoff::EncodeFrame(handoff::kQueuedReply, ""));
  EXPECT_EQ(handled_, std::vector<std::string>{"/back.png"});
}

TEST_F(HandOffReceiverTest, TooLongPathIsRefusedBySenderAndQueueStaysUntouched) {
  // A slash plus kMaxPathBytes characters is one byte too long: the sender must exit 2 with its
  // message, and the handler in this process never sees the path.
  const Ended ended = RunPeer("/" + std::string(handoff::kMaxPathBytes, 'p'));
  EXPECT_EQ(ended.code, 2);
  EXPECT_NE(ended.error.find("longer than a file path can be"), std::string::npos) << ended.error;
  EXPECT_TRUE(handled_.empty());
}

}  // namespace
}  // namespace fexo
