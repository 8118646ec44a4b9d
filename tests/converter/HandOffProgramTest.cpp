// The hand-off between real starts of the program: the receiving window lives in this process,
// the other starts are tovFeXo processes running offscreen in the same private runtime folder.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QProgressBar>
#include <cstring>

#include "handoff/HandOffFrame.h"
#include "skin/FaceButton.h"
#include "tests/converter/MainFormTestSupport.h"
#include "tests/support/InstalledSandbox.h"

namespace fexo::test {
namespace {

class HandOffProgramTest : public MainFormFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.isValid());
    run_ = sandbox_.filePath(QStringLiteral("run"));
    ASSERT_EQ(::mkdir(run_.toUtf8().constData(), 0700), 0);
    QDir(sandbox_.path()).mkpath(QStringLiteral("root"));
    // The starts find this build installed, so they open the converter, not the setup wizard.
    ASSERT_TRUE(RecordBuildInstalled(sandbox_.filePath(QStringLiteral("root"))));
    hadRuntime_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", run_.toUtf8());
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env_.insert(QStringLiteral("FEXO_SYSROOT"), sandbox_.filePath(QStringLiteral("root")));
  }

  void TearDown() override {
    MainFormFixture::TearDown();
    if (hadRuntime_) {
      qputenv("XDG_RUNTIME_DIR", oldRuntime_);
    } else {
      qunsetenv("XDG_RUNTIME_DIR");
    }
  }

  QString SocketPath() const { return run_ + QStringLiteral("/tovFeXo_context"); }

  std::unique_ptr<QProcess> Start(const QStringList& arguments,
                                  const QString& workingFolder = {}) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env_);
    if (!workingFolder.isEmpty()) process->setWorkingDirectory(workingFolder);
    process->start(QStringLiteral(FEXO_BINARY_DIR "/tovFeXo"), arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  // Waits, while this process's window keeps answering, until the start ends; its exit code,
  // or -1 when it crashed or is still running.
  static int Finish(QProcess& process, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      process.waitForFinished(5);
    }
    const QByteArray error = process.readAllStandardError();
    EXPECT_EQ(process.state(), QProcess::NotRunning) << "the start did not end";
    EXPECT_FALSE(error.contains("tovFeXo:")) << error.toStdString();
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
               ? process.exitCode()
               : -1;
  }

  int Run(const QStringList& arguments, const QString& workingFolder = {}) {
    return Finish(*Start(arguments, workingFolder));
  }

  // The queue as "[folder]" for a header and the path for a file.
  std::vector<std::string> QueueText() const {
    std::vector<std::string> rows;
    for (const TtovFileInfo& entry : Access::Queue(*window)) {
      rows.push_back(entry.IsHeader ? "[" + entry.FolderPath + "]" : entry.FilePath);
    }
    return rows;
  }

  QTemporaryDir sandbox_;
  QString run_;
  bool hadRuntime_ = false;
  QByteArray oldRuntime_;
  QProcessEnvironment env_;
};

TEST_F(HandOffProgramTest, LaterStartHandsItsFileToTheFirstWindowAndEnds) {
  Tfrm_MainForm& first = MakeShown({QStringLiteral("/a/1.png")});
  EXPECT_EQ(first.windowTitle(), QStringLiteral("tovFeXo_context"));
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[/a/]", "/a/1.png"}));

  QWidget other;  // another window has the focus when the file arrives
  other.show();
  other.activateWindow();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &other);

  EXPECT_EQ(Run({QStringLiteral("/b/2.png")}), 0);
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[/a/]", "/a/1.png", "[/b/]", "/b/2.png"}));
  ASSERT_NE(Row(3), nullptr);
  EXPECT_EQ(Row(3)->text(), QStringLiteral("2.png"));
  EXPECT_TRUE(Row(3)->isVisible());
  EXPECT_TRUE(Control<TFaceButton>(first, "btn_Do")->isEnabled());
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &first) << "the receiver comes to the front";
}

TEST_F(HandOffProgramTest, HandedPathsAreQueuedFromTheFolderEachStartWasMadeIn) {
  MakeShown({QStringLiteral("/a/1.png")});
  const QString work = sandbox_.filePath(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work));
  const std::string w = work.toStdString();
  // The same file again, files without a folder or relative to the start's folder, an empty
  // argument, and extra arguments.
  const QStringList starts[] = {{QStringLiteral("/a/1.png")},
                                {QStringLiteral("plain.png")},
                                {QStringLiteral("./sub/rel.png")},
                                {QString()},
                                {QStringLiteral("/a/0.png"), QStringLiteral("/z/ignored.png")}};
  for (const QStringList& arguments : starts) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    EXPECT_EQ(Run(arguments, work), 0);
  }
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"", "[/a/]", "/a/0.png", "/a/1.png", "/a/1.png",
                                                   "[" + w + "/]", w + "/plain.png",
                                                   "[" + w + "/sub/]", w + "/sub/rel.png"}));
}

TEST_F(HandOffProgramTest, ARelativeStartPathIsQueuedInTheStartsFolderNotTheRoot) {
  const QString work = sandbox_.filePath(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work));
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work));
  MakeShown({QStringLiteral("photo.png")});
  QDir::setCurrent(before);
  const std::string w = work.toStdString();
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[" + w + "/]", w + "/photo.png"}));
}

TEST_F(HandOffProgramTest, StartWithoutFileNeverListens) {
  Tfrm_MainForm& plain = MakeShown();
  EXPECT_EQ(plain.windowTitle(), QStringLiteral("tovFexo"));
  EXPECT_FALSE(QFileInfo::exists(SocketPath()));

  // So the next start with a file opens a second, receiving window, and later starts go there.
  auto second = Start({QStringLiteral("/a/1.png")});
  QDeadlineTimer deadline(30000);
  while (!QFileInfo::exists(SocketPath()) && !deadline.hasExpired()) second->waitForFinished(10);
  ASSERT_TRUE(QFileInfo::exists(SocketPath()));
  EXPECT_EQ(Run({QStringLiteral("/b/2.png")}), 0);
  EXPECT_EQ(second->state(), QProcess::Running);
  EXPECT_TRUE(Access::Queue(plain).empty());
  second->kill();
  second->waitForFinished();
}

TEST_F(HandOffProgramTest, SimultaneousStartsEndWithOneReceiver) {
  constexpr int kStarts = 20;
  std::vector<std::unique_ptr<QProcess>> starts;
  starts.reserve(kStarts);
  for (int i = 0; i < kStarts; ++i)
    starts.push_back(Start({QStringLiteral("/race/%1.png").arg(i)}));
  const auto running = [&starts] {
    return std::count_if(starts.begin(), starts.end(),
                         [](const auto& p) { return p->state() != QProcess::NotRunning; });
  };
  QDeadlineTimer deadline(60000);
  while (running() > 1 && !deadline.hasExpired()) {
    for (auto& process : starts) process->waitForFinished(5);
  }
  ASSERT_EQ(running(), 1) << "exactly one start must stay as the receiving window";
  // Each start that ended was told that its file is queued; so is the one that came after.
  for (auto& process : starts) {
    if (process->state() == QProcess::NotRunning) {
      EXPECT_EQ(Finish(*process), 0);
    }
  }
  EXPECT_EQ(Run({QStringLiteral("/race/late.png")}), 0);
  for (auto& process : starts) {
    process->kill();
    process->waitForFinished();
  }
}

TEST_F(HandOffProgramTest, SocketLeftByADeadReceiverIsReplaced) {
  // A bound socket whose process is gone: the file stays, nobody accepts.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = SocketPath().toUtf8();
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);

  Tfrm_MainForm& first = MakeShown({QStringLiteral("/a/1.png")});
  EXPECT_EQ(first.windowTitle(), QStringLiteral("tovFeXo_context"));
  EXPECT_EQ(Run({QStringLiteral("/b/2.png")}), 0);
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[/a/]", "/a/1.png", "[/b/]", "/b/2.png"}));
}

TEST_F(HandOffProgramTest, MalformedAndOversizedMessagesLeaveTheQueueAlone) {
  MakeShown({QStringLiteral("/a/1.png")});
  const std::string refused = handoff::EncodeFrame(handoff::kRefusedReply, "").substr(0, 8);
  const std::string messages[] = {
      "not a frame at all",
      handoff::EncodeFrame(handoff::kPathMessage, std::string(handoff::kMaxPathBytes + 1, 'x')),
  };
  for (const std::string& message : messages) {
    SCOPED_TRACE(message.substr(0, 20));
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    socket.write(message.data(), static_cast<qint64>(message.size()));
    std::string reply;
    QDeadlineTimer deadline(5000);
    while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      reply += socket.readAll().toStdString();
    }
    reply += socket.readAll().toStdString();
    EXPECT_EQ(reply.substr(0, 8), refused);
  }
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[/a/]", "/a/1.png"}));
}

TEST_F(HandOffProgramTest, EmptyPathHandedOverIsReportedUnreadableByTheRun) {
  const QString picture = Files({"a/1.png"}).front();
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(picture, "PNG"));
  Tfrm_MainForm& w = MakeShown({picture});
  EXPECT_EQ(Run({QString()}), 0);
  ASSERT_EQ(QueueText().front(), "") << "the empty entry is queued";

  MessageRecorder recorder;
  ASSERT_TRUE(ConvertAndWait(w));
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_TRUE(recorder.messages[0].Text.startsWith("1 file could not be read"));
  EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("a/1.bmp"))))
      << "the readable file is converted all the same";
}

// A file handed over while the run converts another joins the run: it grows the total and is
// converted in its turn.
TEST_F(HandOffProgramTest, AFileHandedOverDuringTheRunIsConvertedInItsTurn) {
  const QStringList pictures = Files({"a/1.png", "a/2.png"});
  for (const QString& picture : pictures) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture, "PNG"));
  }
  Tfrm_MainForm& w = MakeShown({pictures[0]});
  LoadGate gate;
  w.SetPictureLoader(gate.Loader());
  gate.Hold(pictures[0].toStdString());
  w.btn_DoClick();
  EXPECT_EQ(Run({pictures[1]}), 0);
  EXPECT_EQ(Control<QProgressBar>(w, "pbar")->maximum(), 3);
  gate.ReleaseAll();
  ASSERT_TRUE(WaitFor([&w] { return !w.Running(); }));
  EXPECT_TRUE(Access::Queue(w).empty());
  EXPECT_EQ(Control<QLabel>(w, "lbl_Progress")->text(), QStringLiteral("2.png (3/3)"));
  EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("a/2.bmp"))));
  EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("a/1.bmp"))));
}

}  // namespace
}  // namespace fexo::test
