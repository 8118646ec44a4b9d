// Quick conversions through real starts of the program: files converted beside their sources
// with the remembered options, failures named, and later starts joining the running one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/QuickConversion.h"
#include "converter/WindowChoices.h"
#include "engine/PictureFormat.h"

namespace fexo::test {
namespace {

namespace fs = std::filesystem;

struct Ended {
  int code = -1;  // -1: crashed or still running
  std::string err;
};

class QuickConvertProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    for (const char* sub : {"pics", "config/tovarel", "run"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(root_ / "config"));
    env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(root_ / "run"));
    // No display and no session bus: the end is told on stderr alone, and no test notifies the
    // desktop of whoever runs it.
    for (const char* name :
         {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
      env_.remove(QString::fromLatin1(name));
    }
  }

  fs::path Pics() const { return root_ / "pics"; }

  // A picture with detail in it, so that the JPEG quality shows in the file's size.
  fs::path Picture(const std::string& relative, int side = 96) {
    fs::path path = Pics() / relative;
    fs::create_directories(path.parent_path());
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgb((x * 7) ^ y, (y * 13) % 256, x * y));
    }
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return path;
  }

  fs::path Damaged(const std::string& relative) {
    fs::path path = Pics() / relative;
    std::ofstream(path) << "\x89PNG\r\n\x1a\n not really a picture";
    return path;
  }

  void Remember(const TWindowChoices& choices) {
    std::ofstream(root_ / "config/tovarel/tovFeXo.conf") << FormatWindowChoices(choices);
  }

  std::unique_ptr<QProcess> Start(const QStringList& arguments) const {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env_);
    process->setWorkingDirectory(QString::fromStdString(Pics()));
    process->start(QStringLiteral(FEXO_BINARY_DIR "/tovFeXo"),
                   QStringList{QStringLiteral("--convert-here")} + arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
  }

  static Ended Wait(QProcess& process, int ms = 60000) {
    process.waitForFinished(ms);
    EXPECT_EQ(process.state(), QProcess::NotRunning) << "the start did not end";
    return {process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
                ? process.exitCode()
                : -1,
            process.readAllStandardError().toStdString()};
  }

  Ended Run(const QStringList& arguments) { return Wait(*Start(arguments)); }

  QTemporaryDir dir_;
  fs::path root_;
  QProcessEnvironment env_;
};

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(QuickConvertProgramTest, ConvertsBesideTheSourcesWithTheRememberedOptions) {
  TWindowChoices choices;
  choices.settings.quality = 20;
  choices.settings.prefix = "q_";
  // The window's own format and output folder do not apply: the action names the format, and
  // the new files go beside their sources.
  choices.settings.format = WritableFormatNamed("bmp");
  choices.settings.place = TOutputPlace::Folder;
  choices.settings.outputFolder = (root_ / "elsewhere").string();
  Remember(choices);
  Picture("a/one.png");
  Picture("b/two.png");
  Damaged("b/broken.png");

  const Ended ended = Run({"jpeg", "a/one.png", QString::fromStdString(Pics() / "b")});
  EXPECT_EQ(ended.code, 1) << ended.err;
  EXPECT_EQ(Names(Pics() / "a"), (std::vector<std::string>{"one.png", "q_one.jpg"}));
  EXPECT_EQ(Names(Pics() / "b"), (std::vector<std::string>{"broken.png", "q_two.jpg", "two.png"}));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
  // The failure names the file and says why; the end counts both.
  EXPECT_NE(ended.err.find("Cannot read \"" + (Pics() / "b/broken.png").string() + "\": "),
            std::string::npos)
      << ended.err;
  EXPECT_NE(ended.err.find("tovFeXo: 2 converted, 1 failed"), std::string::npos) << ended.err;

  // The remembered quality is the one written: the same picture at the default quality is larger.
  Remember(TWindowChoices{});
  const Ended plain = Run({"jpg", "a/one.png"});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_NE(plain.err.find("tovFeXo: 1 converted"), std::string::npos) << plain.err;
  ASSERT_TRUE(fs::exists(Pics() / "a/one.jpg"));
  EXPECT_LT(fs::file_size(Pics() / "a/q_one.jpg") * 3 / 2, fs::file_size(Pics() / "a/one.jpg"));
  const QImage written(QString::fromStdString(Pics() / "a/q_one.jpg"));
  EXPECT_EQ(written.size(), QSize(96, 96));
}

TEST_F(QuickConvertProgramTest, RefusesBadStartsAndNamesWhatItCannotConvert) {
  Picture("a.png");
  struct Case {
    const char* label;
    QStringList arguments;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {"no format", {}, 2, "no format given"},
      {"unknown format", {"gif", "a.png"}, 2, "\"gif\" is no format tovFeXo writes"},
      {"no file", {"png"}, 2, "no file given"},
      {"missing file", {"jpeg", "gone.png", "a.png"}, 1, "Cannot convert \""},
      {"not a picture type", {"webp", "notes.txt"}, 1, "its extension is not one of"},
  };
  std::ofstream(Pics() / "notes.txt") << "text";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ended ended = Run(c.arguments);
    EXPECT_EQ(ended.code, c.code) << ended.err;
    EXPECT_NE(ended.err.find(c.said), std::string::npos) << ended.err;
  }
  // The good file of a start with a bad one is converted all the same.
  EXPECT_TRUE(fs::exists(Pics() / "a.jpg"));
}

// With "overwrite" remembered, a picture converted into its own format replaces itself: the old
// file goes to the Trash, and the end says so.
TEST_F(QuickConvertProgramTest, AReplacedFileGoesToTheTrashAndTheEndSaysSo) {
  TWindowChoices choices;
  choices.settings.namePolicy = TNamePolicy::Overwrite;
  Remember(choices);
  env_.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(root_ / "data"));
  Picture("a.png");
  const Ended ended = Run({"png", "a.png"});
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_EQ(Names(Pics()), (std::vector<std::string>{"a.png"}));
  EXPECT_TRUE(fs::exists(root_ / "data/Trash/files/a.png"));
  EXPECT_NE(ended.err.find("tovFeXo: 1 replaced file went to the Trash."), std::string::npos)
      << ended.err;
}

TEST_F(QuickConvertProgramTest, ADamagedSettingsFileGivesTheDefaultsWithANotice) {
  const fs::path settings = root_ / "config/tovarel/tovFeXo.conf";
  std::ofstream(settings) << "not our settings\n";
  Picture("a.png");
  const Ended ended = Run({"webp", "a.png"});
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_NE(ended.err.find("was not used"), std::string::npos) << ended.err;
  EXPECT_TRUE(fs::exists(Pics() / "a.webp"));
  // The file is the window's to replace: the quick conversion leaves it as it was.
  std::ifstream in(settings);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "not our settings\n");
}

// Starts made at the same moment, and a start made while a conversion runs, join one run: the
// running start converts every file and tells the end; the others end at once without a word.
TEST_F(QuickConvertProgramTest, StartsWhileOneRunsJoinItsRun) {
  // Enough work that the first start is still converting when the others come.
  const fs::path big = Picture("many/0.png", 900);
  for (int i = 1; i < 24; ++i) fs::copy_file(big, Pics() / ("many/" + std::to_string(i) + ".png"));
  Picture("late/b.png");
  Picture("late/c.png");

  auto first = Start({"webp", "many"});
  auto together = Start({"png", "many"});
  // Once the running start listens, a later one joins it.
  const fs::path socket = root_ / "run" / std::string(TQuickConversion::kChannelIdentifier);
  QDeadlineTimer deadline(20000);
  while (!fs::exists(socket) && !deadline.hasExpired()) QThread::msleep(5);
  ASSERT_TRUE(fs::exists(socket));
  const Ended later = Run({"jpeg", "late/b.png", "late/c.png"});
  const Ended one = Wait(*first);
  const Ended other = Wait(*together);

  EXPECT_EQ(later.code, 0) << later.err;
  EXPECT_EQ(later.err, "");
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(other.code, 0) << other.err;
  // Exactly one start ran, and it counted every file.
  const std::string& ran = one.err.empty() ? other.err : one.err;
  EXPECT_TRUE(one.err.empty() != other.err.empty()) << one.err << other.err;
  EXPECT_NE(ran.find("tovFeXo: 50 converted"), std::string::npos) << ran;
  EXPECT_EQ(Names(Pics() / "late"), (std::vector<std::string>{"b.jpg", "b.png", "c.jpg", "c.png"}));
  // Each file in the format its start named.
  EXPECT_TRUE(fs::exists(Pics() / "many/23.webp"));
  EXPECT_TRUE(fs::exists(Pics() / "many/230001.png"));
  // At the end the running start stops listening, so the next start runs on its own.
  EXPECT_FALSE(fs::exists(socket));
}

// A notification server: records what it is sent and answers each with an id.
class NotificationServer : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QStringLiteral("Notify")) return false;
    received.push_back(message.arguments());
    connection.send(message.createReply(QVariant::fromValue(1u)));
    return true;
  }
  std::vector<QVariantList> received;
};

TEST_F(QuickConvertProgramTest, TheEndIsToldOverTheSessionBusWhenItOffersNotifications) {
  // A session bus of the test's own, with the server on it.
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                            QStringLiteral("--print-address=1")});
  if (!bus.waitForStarted(5000)) GTEST_SKIP() << "no dbus-daemon to make a session bus with";
  ASSERT_TRUE(bus.waitForReadyRead(5000));
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  const QString name = QStringLiteral("notifications");
  {
    QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    ASSERT_TRUE(connection.isConnected());
    NotificationServer server;
    ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                 &server));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    Picture("a.png");
    Damaged("b.png");
    env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    auto process = Start({"webp", "a.png", "b.png"});
    QDeadlineTimer deadline(60000);
    while (process->state() != QProcess::NotRunning && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      process->waitForFinished(5);
    }
    const Ended ended = Wait(*process);
    EXPECT_EQ(ended.code, 1) << ended.err;
    ASSERT_EQ(server.received.size(), 1u);
    const QVariantList& notify = server.received.front();
    ASSERT_EQ(notify.size(), 8);
    EXPECT_EQ(notify[0].toString(), QStringLiteral("tovFeXo"));
    EXPECT_EQ(notify[3].toString(), QStringLiteral("tovFeXo: 1 converted, 1 failed"));
    EXPECT_TRUE(notify[4].toString().contains(QStringLiteral("b.png")))
        << notify[4].toString().toStdString();
    connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  }
  QDBusConnection::disconnectFromBus(name);
  bus.kill();
  bus.waitForFinished();
}

TEST(QuickMessageTest, CarriesTheFormatAndThePath) {
  const TQuickMessage message =
      ParseQuickMessage(QuickMessage(*WritableFormatNamed("webp"), "/a/b\n.png"));
  ASSERT_NE(message.format, nullptr);
  EXPECT_EQ(message.format, WritableFormatNamed("webp"));
  EXPECT_EQ(message.path, "/a/b\n.png");
  EXPECT_EQ(ParseQuickMessage("/a/b.png").format, nullptr);
  EXPECT_EQ(ParseQuickMessage(std::string("gif\0/a.png", 10)).format, nullptr);
}

}  // namespace
}  // namespace fexo::test
