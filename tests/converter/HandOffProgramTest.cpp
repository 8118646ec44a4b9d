// The hand-off between real starts of the program: the receiving window lives in this process,
// the other starts are tovFeXo processes running offscreen in the same private runtime folder.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QProgressBar>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "handoff/HandOffChannel.h"
#include "handoff/HandOffFrame.h"
#include "skin/FaceButton.h"
#include "tests/converter/MainFormTestSupport.h"
#include "tests/support/InstalledSandbox.h"

namespace fexo::test {
namespace {

class HandOffProgramTest : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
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

  struct Ended {
    int code = -1;  // -1: crashed or still running
    std::string err;
  };

  // Waits, while this process's window keeps answering, until the start ends.
  static Ended Wait(QProcess& process, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      process.waitForFinished(5);
    }
    EXPECT_EQ(process.state(), QProcess::NotRunning) << "the start did not end";
    return {process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
                ? process.exitCode()
                : -1,
            process.readAllStandardError().toStdString()};
  }

  // The exit code of a start that reports no error.
  static int Finish(QProcess& process, int ms = 30000) {
    const Ended ended = Wait(process, ms);
    EXPECT_EQ(ended.err.find("tovFeXo:"), std::string::npos) << ended.err;
    return ended.code;
  }

  int Run(const QStringList& arguments, const QString& workingFolder = {}) {
    return Finish(*Start(arguments, workingFolder));
  }

  // A real file under the fixture's folder, and the full path of a name there.
  QString File(const std::string& relative) { return Files({relative}).front(); }
  std::string Full(const std::string& relative) const {
    return folder.filePath(QString::fromStdString(relative)).toStdString();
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
  Tfrm_MainForm& first = MakeShown({File("a/1.png")});
  EXPECT_EQ(first.windowTitle(), QStringLiteral("tovFeXo_context"));
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[" + Full("a") + "/]", Full("a/1.png")}));

  QWidget other;  // another window has the focus when the file arrives
  other.show();
  other.activateWindow();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &other);

  EXPECT_EQ(Run({File("b/2.png")}), 0);
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[" + Full("a") + "/]", Full("a/1.png"),
                                                   "[" + Full("b") + "/]", Full("b/2.png")}));
  ASSERT_NE(Row(3), nullptr);
  EXPECT_EQ(Row(3)->text(), QStringLiteral("2.png"));
  EXPECT_TRUE(Row(3)->isVisible());
  EXPECT_TRUE(Control<TFaceButton>(first, "btn_Do")->isEnabled());
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &first) << "the receiver comes to the front";
}

// The window and quick conversions keep their hand-offs apart: a quick conversion started while
// the window receives converts its picture itself, in its small window, and leaves the list alone.
TEST_F(HandOffProgramTest, AQuickConversionTakesNothingFromTheWindow) {
  MakeShown({File("a/1.png")});
  const std::vector<std::string> queued = QueueText();
  const QString picture = folder.filePath(QStringLiteral("b/2.png"));
  QDir().mkpath(QFileInfo(picture).path());
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(picture));
  env_.insert(QStringLiteral("FEXO_AUTOPILOT"), QString());  // its window closes at the end
  const Ended ended =
      Wait(*Start({QStringLiteral("--convert-here"), QStringLiteral("jpeg"), picture}));
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_NE(ended.err.find("tovFeXo: 1 converted"), std::string::npos) << ended.err;
  EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("b/2.jpg"))));
  EXPECT_EQ(QueueText(), queued);
}

TEST_F(HandOffProgramTest, HandedPathsAreQueuedFromTheFolderEachStartWasMadeIn) {
  MakeShown({File("a/1.png")});
  const QString work = sandbox_.filePath(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/sub")));
  const std::string w = work.toStdString();
  for (const char* name : {"/plain.png", "/sub/rel.png"}) {
    QFile file(work + QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The same file again, files relative to the start's folder, and a selection of several.
  const QStringList starts[] = {{File("a/1.png")},
                                {QStringLiteral("plain.png")},
                                {QStringLiteral("./sub/rel.png")},
                                {File("a/0.png"), File("a/2.png")}};
  for (const QStringList& arguments : starts) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    EXPECT_EQ(Run(arguments, work), 0);
  }
  // Groups stand in the order of their folders' texts.
  std::vector<std::vector<std::string>> groups = {
      {"[" + Full("a") + "/]", Full("a/0.png"), Full("a/1.png"), Full("a/1.png"), Full("a/2.png")},
      {"[" + w + "/]", w + "/plain.png"},
      {"[" + w + "/sub/]", w + "/sub/rel.png"}};
  std::sort(groups.begin(), groups.end());
  std::vector<std::string> expected;
  for (const auto& group : groups) expected.insert(expected.end(), group.begin(), group.end());
  EXPECT_EQ(QueueText(), expected);
}

TEST_F(HandOffProgramTest, ARelativeStartPathIsQueuedInTheStartsFolderNotTheRoot) {
  const QString work = sandbox_.filePath(QStringLiteral("work"));
  ASSERT_TRUE(QDir().mkpath(work));
  QFile photo(work + QStringLiteral("/photo.png"));
  ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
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
  auto second = Start({File("a/1.png")});
  QDeadlineTimer deadline(30000);
  while (!QFileInfo::exists(SocketPath()) && !deadline.hasExpired()) second->waitForFinished(10);
  ASSERT_TRUE(QFileInfo::exists(SocketPath()));
  EXPECT_EQ(Run({File("b/2.png")}), 0);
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
    starts.push_back(Start({File("race/" + std::to_string(i) + ".png")}));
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
  EXPECT_EQ(Run({File("race/late.png")}), 0);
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

  Tfrm_MainForm& first = MakeShown({File("a/1.png")});
  EXPECT_EQ(first.windowTitle(), QStringLiteral("tovFeXo_context"));
  EXPECT_EQ(Run({File("b/2.png")}), 0);
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[" + Full("a") + "/]", Full("a/1.png"),
                                                   "[" + Full("b") + "/]", Full("b/2.png")}));
}

// Bytes that are no message, and paths that name no readable picture or folder (binary junk of
// the largest size, an empty path, a device, a folder without pictures), are refused with a
// reason and leave the queue alone.
TEST_F(HandOffProgramTest, MessagesThatNameNoPictureLeaveTheQueueAlone) {
  MakeShown({File("a/1.png")});
  ASSERT_TRUE(QDir().mkpath(folder.filePath("empty")));
  std::string binary;
  for (std::size_t i = 0; i < handoff::kMaxPathBytes; ++i)
    binary += static_cast<char>(i * 13 % 256);
  const struct {
    const char* label;
    std::string bytes;
    std::string reason;  // "": the frame is refused before it is read
  } cases[] = {
      {"not a frame", "not a frame at all", ""},
      {"oversized",
       handoff::EncodeFrame(handoff::kPathMessage, std::string(handoff::kMaxPathBytes + 1, 'x')),
       ""},
      {"binary", handoff::EncodeFrame(handoff::kPathMessage, binary),
       "the path holds a NUL byte, which no file name can"},
      {"empty", handoff::EncodeFrame(handoff::kPathMessage, ""), "the path is empty"},
      {"a device", handoff::EncodeFrame(handoff::kPathMessage, "/dev/zero"),
       "it is neither a regular file nor a folder"},
      {"a folder without pictures", handoff::EncodeFrame(handoff::kPathMessage, Full("empty")),
       "the folder holds no picture tovFeXo can read"},
  };
  const std::array<std::uint32_t, 1> refusedType = {handoff::kRefusedReply};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    socket.write(c.bytes.data(), static_cast<qint64>(c.bytes.size()));
    std::string reply;
    QDeadlineTimer deadline(5000);
    while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      reply += socket.readAll().toStdString();
    }
    reply += socket.readAll().toStdString();
    const handoff::ParsedFrame answer =
        handoff::ParseFrame(reply, refusedType, handoff::kMaxReplyBytes);
    ASSERT_EQ(answer.status, handoff::FrameStatus::kComplete);
    if (!c.reason.empty()) {
      EXPECT_EQ(answer.payload, c.reason);
    }
  }
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[" + Full("a") + "/]", Full("a/1.png")}));
}

// A start whose path is refused ends with exit code 1 and the reason on one line, its path shown
// with every byte visible; the window's queue stays as it was.
TEST_F(HandOffProgramTest, ARefusedStartEndsWithTheReason) {
  MakeShown({File("a/1.png")});
  File("texts/notes.txt");
  env_.insert(QStringLiteral("FEXO_AUTOPILOT"), QString());  // its message goes to stderr
  const struct {
    QString argument;
    std::string told;
  } cases[] = {
      {QString(), "did not queue \"\": the path is empty."},
      {QStringLiteral("/dev/zero"),
       "did not queue \"/dev/zero\": it is neither a regular file nor a folder."},
      {QString::fromStdString(Full("texts/notes.txt")),
       "did not queue \"" + Full("texts/notes.txt") +
           "\": its extension is not one of a picture format tovFeXo reads."},
      {QString::fromStdString(Full("a/\x1B[31mred\tone.png")),
       "did not queue \"" + Full("a/\\x1B[31mred\\tone.png") +
           "\": there is no such file or folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    const Ended ended = Wait(*Start({c.argument}));
    EXPECT_EQ(ended.code, 1);
    EXPECT_NE(ended.err.find(c.told), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find('\x1B'), std::string::npos) << "no raw control character";
  }
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[" + Full("a") + "/]", Full("a/1.png")}));
}

// Starts the program with arguments taken byte for byte (no text conversion on the way) and
// waits, while this process keeps answering, until it ends; its stderr is returned in `err`.
int RunRaw(const std::vector<std::string>& arguments, const QProcessEnvironment& env,
           std::string& err) {
  const std::string program = FEXO_BINARY_DIR "/tovFeXo";
  std::vector<std::string> envText;
  for (const QString& e : env.toStringList()) envText.push_back(e.toStdString());
  char errName[] = "/tmp/fexo-raw-err-XXXXXX";
  const int errFd = mkstemp(errName);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errFd, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(envText.size() + 1);
    for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  QDeadlineTimer deadline(120000);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (deadline.hasExpired()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the start did not end";
      break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  std::ifstream said(errName, std::ios::binary);
  err.assign(std::istreambuf_iterator<char>(said), {});
  close(errFd);
  unlink(errName);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file manager's %F hands a whole selection to one start: every path reaches the receiver, in
// the selection's order, each byte as it was (a newline, bytes that are no UTF-8); a path that
// names no picture is refused by name and the others still go.
TEST_F(HandOffProgramTest, ASelectionOfThousandsArrivesWholeAndInOrder) {
  std::vector<std::string> received;
  HandOffChannel receiver;
  receiver.SetMessageHandler([&received](const std::string& payload) {
    received.push_back(payload);
    return std::string();
  });
  ASSERT_EQ(receiver.HandOffOrListen("/nothing/yet.png"), HandOffChannel::Outcome::kListening);
  env_.insert(QStringLiteral("FEXO_AUTOPILOT"), QString());  // its message goes to stderr

  // Paths put together byte by byte: a QString on the way would turn the stray bytes into U+FFFD.
  const std::string base = folder.path().toStdString() + "/many/";
  std::vector<std::string> paths;
  for (int i = 1999; i >= 0; --i) {  // not in name order: the order given is kept
    paths.push_back(base + std::to_string(i) + ".png");
  }
  paths.insert(paths.begin() + 1000, base + "new\nline.png");
  paths.push_back(base + "latin1 \xE9t\xE9.png");
  std::filesystem::create_directories(base);
  for (const std::string& path : paths) std::ofstream(path).put('x');
  std::string err;
  EXPECT_EQ(RunRaw(paths, env_, err), 0) << err;
  EXPECT_EQ(received, paths);

  received.clear();
  const std::string missing = base + "gone \xFF.png";
  EXPECT_EQ(RunRaw({paths[0], missing, paths[1]}, env_, err), 1);
  EXPECT_NE(err.find("did not queue \"" + base + "gone \\xFF.png" +
                     "\": there is no such file or folder."),
            std::string::npos)
      << err;
  EXPECT_EQ(received, (std::vector<std::string>{paths[0], paths[1]}));
}

// The first start of a selection becomes the receiving window with every readable path queued,
// and says which were not.
TEST_F(HandOffProgramTest, AFirstStartWithASelectionQueuesItAll) {
  MessageRecorder recorder;
  const QStringList files = Files({"s/b.png", "s/a.png"});
  Tfrm_MainForm& w = MakeShown({files[0], QStringLiteral("/dev/zero"), files[1]});
  EXPECT_EQ(w.windowTitle(), QStringLiteral("tovFeXo_context"));
  EXPECT_EQ(QueueText(),
            (std::vector<std::string>{"[" + Full("s") + "/]", Full("s/a.png"), Full("s/b.png")}));
  ASSERT_TRUE(WaitFor([&recorder] { return !recorder.messages.empty(); }, 5000));
  EXPECT_EQ(recorder.messages[0].Text.toStdString(),
            "tovFeXo did not queue \"/dev/zero\": it is neither a regular file nor a folder.");
}

// A folder handed over brings its readable pictures, not those of its sub-folders.
TEST_F(HandOffProgramTest, AFolderHandedOverQueuesItsPictures) {
  MakeShown({File("a/1.png")});
  Files({"f/x.png", "f/y.jpg", "f/notes.txt", "f/sub/z.png"});
  EXPECT_EQ(Run({folder.filePath("f")}), 0);
  EXPECT_EQ(QueueText(),
            (std::vector<std::string>{"[" + Full("a") + "/]", Full("a/1.png"),
                                      "[" + Full("f") + "/]", Full("f/x.png"), Full("f/y.jpg")}));
}

// A start whose own file cannot be queued still opens as the receiving window, says why, and
// takes the files of later starts.
TEST_F(HandOffProgramTest, AStartWhoseFileIsRefusedStillReceives) {
  MessageRecorder recorder;
  Tfrm_MainForm& w = MakeShown({QStringLiteral("/dev/zero")});
  EXPECT_EQ(w.windowTitle(), QStringLiteral("tovFeXo_context"));
  EXPECT_TRUE(Access::Queue(w).empty());
  ASSERT_TRUE(WaitFor([&recorder] { return !recorder.messages.empty(); }, 5000));
  EXPECT_EQ(recorder.messages[0].Text.toStdString(),
            "tovFeXo did not queue \"/dev/zero\": it is neither a regular file nor a folder.");
  EXPECT_EQ(Run({File("b/2.png")}), 0);
  EXPECT_EQ(QueueText(), (std::vector<std::string>{"[" + Full("b") + "/]", Full("b/2.png")}));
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
