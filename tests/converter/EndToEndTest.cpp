// Whole starts of the program in a sandboxed system root, driven by its autopilot: the setup
// wizard on a fresh machine, an installation into a chosen folder, the installed copy, the
// refusals, uninstalling, a user without administrator rights, an unreadable settings file, and
// the converter window's run into a full disk and killed midway.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/PictureFormat.h"
#include "installer/Setup.h"
#include "tests/support/ConvertTestSupport.h"
#include "tests/support/InstallCheck.h"
#include "tests/support/InstalledSandbox.h"

namespace fexo {
namespace {

namespace fs = std::filesystem;

struct Ended {
  int code = -1;  // -1: crashed or did not end
  QString err;
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Open to every user, so a start as an ordinary user can work in it too.
    ::chmod(dir_.path().toUtf8().constData(), 0755);
    root = dir_.filePath(QStringLiteral("root"));
    temp = dir_.filePath(QStringLiteral("tmp"));
    const QString config = dir_.filePath(QStringLiteral("config"));
    for (const QString& folder : {root, temp, dir_.filePath(QStringLiteral("run")), config}) {
      ASSERT_TRUE(QDir().mkpath(folder));
      ::chmod(folder.toUtf8().constData(), 0777);
    }
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("FEXO_SYSROOT"), root);
    env.insert(QStringLiteral("TEMP"), temp);
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/tester"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
    // The window remembers its choices here, not in the home of the test's made-up user.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.remove(QStringLiteral("FEXO_MSIEXEC"));
    env.remove(QStringLiteral("FEXO_AUTOPILOT_ANSWER"));
    env.remove(QStringLiteral("XDG_DESKTOP_DIR"));
  }

  // Starts `program` under the autopilot with these steps and waits until it ends.
  // With killAfterMs of 0 or more the start is killed (SIGKILL) that long after it began.
  Ended Run(const QString& program, const QString& steps, const QStringList& arguments = {},
            const QString& answer = QString(), bool asOrdinaryUser = false, int killAfterMs = -1) {
    QProcess process;
    QProcessEnvironment processEnv = env;
    processEnv.insert(QStringLiteral("FEXO_AUTOPILOT"), steps);
    if (!answer.isNull()) processEnv.insert(QStringLiteral("FEXO_AUTOPILOT_ANSWER"), answer);
    process.setProcessEnvironment(processEnv);
    if (asOrdinaryUser && ::geteuid() == 0) {
      process.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
      });
    }
    process.start(program, arguments);
    Ended ended;
    if (!process.waitForStarted(10000)) return ended;
    const bool finished = process.waitForFinished(killAfterMs >= 0 ? killAfterMs : 60000);
    ended.err = QString::fromLocal8Bit(process.readAllStandardError());
    if (!finished && killAfterMs >= 0) {
      process.kill();
      process.waitForFinished();
      return ended;
    }
    if (!finished) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "the start did not end:\n" << ended.err.toStdString();
      return ended;
    }
    if (process.exitStatus() == QProcess::NormalExit) ended.code = process.exitCode();
    return ended;
  }

  Ended RunBuild(const QString& steps = QString(), const QString& answer = QString()) {
    return Run(QStringLiteral(FEXO_BINARY_DIR "/tovFeXo"), steps, {}, answer);
  }
  Ended RunBuildWith(const QString& steps, const QStringList& arguments, int killAfterMs = -1) {
    return Run(QStringLiteral(FEXO_BINARY_DIR "/tovFeXo"), steps, arguments, QString(), false,
               killAfterMs);
  }

  std::set<std::string> Files() const { return test::Snapshot(dir_.path().toStdString()); }
  fs::path Root() const { return root.toStdString(); }

  QString root;
  QString temp;
  QProcessEnvironment env;

 private:
  QTemporaryDir dir_;
};

// A picture whose every pixel differs from its neighbours, so it compresses poorly.
QImage Noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  quint32 state = 12345;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      line[x] = 0xFF000000u | (state >> 8);
    }
  }
  return image;
}

const char* kOpened = "converter window open";
const char* kWizard = "setup wizard open";

TEST_F(EndToEndTest, AFreshStartShowsOnlyTheWizardAndEndsWithoutFiles) {
  const auto before = Files();
  const Ended ended = RunBuild(QStringLiteral("btn_Step2;btn_Step1;lbl_ckb_DesktopShortcut;close"));
  EXPECT_EQ(ended.code, 0) << ended.err.toStdString();
  EXPECT_TRUE(ended.err.contains(QLatin1String(kWizard))) << ended.err.toStdString();
  EXPECT_FALSE(ended.err.contains(QLatin1String(kOpened)));
  EXPECT_EQ(Files(), before);
}

TEST_F(EndToEndTest, InstallRunTheInstalledCopyRefuseTheOtherThenUninstall) {
  const QString target = root + QStringLiteral("/apps/Picture Tools");
  const Ended install =
      RunBuild(QStringLiteral("ed_InstallPath=%1;lbl_ckb_DesktopShortcut;btn_Step2;"
                              "btn_Continue;btn_Finish")
                   .arg(target));
  ASSERT_EQ(install.code, 0) << install.err.toStdString();
  EXPECT_EQ(install.err.count(QStringLiteral(": Completed (")), 5) << install.err.toStdString();
  EXPECT_TRUE(
      install.err.contains(QStringLiteral("Cleaning up the temporary folder: Completed (100)")));
  EXPECT_FALSE(install.err.contains(QLatin1String(kOpened))) << "the wizard started the converter";

  // The program, the licence and the notes in the chosen folder; the record; the entries.
  const fs::path installed = target.toStdString();
  for (const char* name : {"tovFeXo", "EULA.html", "ReleaseNotes.txt"})
    EXPECT_TRUE(fs::is_regular_file(installed / name)) << name;
  EXPECT_EQ(test::ReadText(installed / "tovFeXo"), test::ReadText(FEXO_BINARY_DIR "/tovFeXo"));
  const fs::path record = Root() / "var/lib/tovarel/tovFexo/setup.xml";
  ASSERT_TRUE(fs::exists(record));
  EXPECT_NE(test::ReadText(record).find("<InstallPath>" + target.toStdString() + "</InstallPath>"),
            std::string::npos);
  const fs::path menu = Root() / "usr/local/share/applications/tovarel/tovFexo";
  EXPECT_TRUE(fs::exists(menu / "tovFexo.desktop"));
  EXPECT_TRUE(fs::exists(Root() / "home/tester/Desktop/tovFexo.desktop"));
  const auto convert = test::ReadDesktopEntry(menu / "convert.desktop");
  EXPECT_EQ(convert.at("Name"), "Convert with tovarel.FeXo...");
  // The installed entry offers the converter for every type the format table reads.
  std::string types;
  for (const std::string& type : ReadableMimeTypes()) types += type + ";";
  EXPECT_EQ(convert.at("MimeType"), types);
  EXPECT_EQ(test::ExecArguments(convert.at("Exec"), "/pics/a b.png"),
            (std::vector<std::string>{(installed / "tovFeXo").string(), "/pics/a b.png"}));
  EXPECT_TRUE(fs::is_empty(temp.toStdString())) << "staged files remain";

  // The installed copy opens the converter; the build's own copy is refused.
  const Ended fromInstalled =
      Run(QString::fromStdString((installed / "tovFeXo").string()), QString());
  EXPECT_EQ(fromInstalled.code, 0) << fromInstalled.err.toStdString();
  EXPECT_TRUE(fromInstalled.err.contains(QLatin1String(kOpened)))
      << fromInstalled.err.toStdString();
  const Ended fromBuild = RunBuild();
  EXPECT_EQ(fromBuild.code, 0);
  EXPECT_TRUE(
      fromBuild.err.contains(QStringLiteral("The software is already installed on your system.")))
      << fromBuild.err.toStdString();
  EXPECT_FALSE(fromBuild.err.contains(QLatin1String(kOpened)));

  // Uninstalling with the installer the installation left behind brings the wizard back.
  QProcess uninstall;
  uninstall.setProcessEnvironment(env);
  uninstall.start(
      QString::fromStdString((Root() / "var/lib/msiexec/tovarel.tovFexo/msiexec").string()),
      {QStringLiteral("/X"), QStringLiteral("tovarel.tovFexo")});
  ASSERT_TRUE(uninstall.waitForFinished(30000));
  EXPECT_EQ(uninstall.exitCode(), 0) << uninstall.readAllStandardError().toStdString();
  EXPECT_FALSE(fs::exists(installed / "tovFeXo"));
  EXPECT_FALSE(fs::exists(record));
  const Ended afterUninstall = RunBuild();
  EXPECT_EQ(afterUninstall.code, 0);
  EXPECT_TRUE(afterUninstall.err.contains(QLatin1String(kWizard)))
      << afterUninstall.err.toStdString();
}

TEST_F(EndToEndTest, ARecordedOtherVersionShowsItsMessageAndEnds) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.0.0.999",
       "(information) \"Information\": Please uninstall the previous version before updating"},
      {"1.1.0.0",
       "(information) \"Information\": A more up to date version is already installed on your "
       "system"},
      {"2.0.1.610",
       "(error) \"Error\": tovarel.Fexo has determined that a different version of the software is "
       "already installed."},
  };
  for (const auto& [version, message] : cases) {
    SCOPED_TRACE(version);
    ASSERT_TRUE(test::WriteInstallRecord(root, QString::fromLatin1(version),
                                         QStringLiteral(FEXO_BINARY_DIR "/")));
    const Ended ended = RunBuild();
    EXPECT_EQ(ended.code, 0);
    EXPECT_TRUE(ended.err.contains(QLatin1String(message))) << ended.err.toStdString();
    EXPECT_FALSE(ended.err.contains(QLatin1String(kOpened)));
    EXPECT_FALSE(ended.err.contains(QLatin1String(kWizard)));
  }
}

TEST_F(EndToEndTest, AnOrdinaryUserWhoAnswersNoInstallsNothing) {
  const auto before = Files();
  const Ended ended = Run(QStringLiteral(FEXO_BINARY_DIR "/tovFeXo"),
                          QStringLiteral("btn_Step2;btn_Continue"), {}, QStringLiteral("No"), true);
  EXPECT_EQ(ended.code, 0) << ended.err.toStdString();
  EXPECT_TRUE(ended.err.contains(
      QStringLiteral("(warning) \"Not enough credentials\": Setup has determined")))
      << ended.err.toStdString();
  EXPECT_FALSE(ended.err.contains(QStringLiteral("setup step:"))) << "the installation started";
  EXPECT_EQ(Files(), before);
}

TEST_F(EndToEndTest, AnUnreadableSettingsFileIsReportedAndEndsWithAnError) {
  const fs::path record = Root() / "var/lib/tovarel/tovFexo/setup.xml";
  fs::create_directories(record.parent_path());
  std::ofstream(record) << "<setup><Version>1.0.1.610";
  const Ended ended = RunBuild();
  EXPECT_NE(ended.code, 0);
  EXPECT_NE(ended.code, -1) << "the start crashed or hung";
  EXPECT_TRUE(ended.err.contains(QString::fromStdString(record.string())))
      << ended.err.toStdString();
  EXPECT_FALSE(ended.err.contains(QLatin1String(kOpened)));
}

// The converter window driven from outside as a user drives it: a run into a full disk is told
// with the file's name and the system's reason, the file stays queued and the program ends with 1;
// with room, the same run writes the picture and ends with 0.
TEST_F(EndToEndTest, TheWindowsRunTellsAFullDiskAndEndsWithOne) {
  ASSERT_TRUE(test::RecordBuildInstalled(root));
  const QString source = root + QStringLiteral("/pictures/photo.jpg");
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/pictures")));
  ASSERT_TRUE(Noise(600, 400).save(source, "JPEG", 90));
  const QString full = root + QStringLiteral("/full");
  test::SmallDisk disk(full.toStdString(), 64L * 1024);
  if (!disk.Usable()) GTEST_SKIP() << "cannot mount a small disk here";
  const QString steps =
      QStringLiteral("cb_Format=PNG;lbl_rb_SpecificOutputDir;ed_OutputDir=%1;btn_Do");
  const Ended failed = RunBuildWith(steps.arg(full), {source});
  EXPECT_EQ(failed.code, 1) << failed.err.toStdString();
  EXPECT_TRUE(failed.err.contains(QStringLiteral("1 file could not be written and stays in the "
                                                 "queue:\nCannot write \"%1/photo.png\": No space "
                                                 "left on device")
                                      .arg(full)))
      << failed.err.toStdString();
  EXPECT_TRUE(fs::is_empty(full.toStdString()));

  const QString roomy = root + QStringLiteral("/out");
  ASSERT_TRUE(QDir().mkpath(roomy));
  const Ended converted = RunBuildWith(steps.arg(roomy), {source});
  EXPECT_EQ(converted.code, 0) << converted.err.toStdString();
  EXPECT_FALSE(converted.err.contains(QStringLiteral("tovFeXo message")));
  EXPECT_EQ(QImage(roomy + QStringLiteral("/photo.png")).size(), QSize(600, 400));
}

// Driven by keys alone: Tab to the list, Return converts, and Stop pressed at once ends the run
// after the file in hand. The end message counts what was converted; exactly those pictures are
// there, whole, and the rest stays queued. A key the autopilot cannot name fails the start.
TEST_F(EndToEndTest, TheKeyboardStartsARunThatStopsAfterTheFileInHand) {
  ASSERT_TRUE(test::RecordBuildInstalled(root));
  const QString pictures = root + QStringLiteral("/pictures");
  ASSERT_TRUE(QDir().mkpath(pictures));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(Noise(1200, 900).save(pictures + QStringLiteral("/p%1.png").arg(i), "PNG"));
  }
  const QString out = root + QStringLiteral("/out");
  const Ended ended = RunBuildWith(
      QStringLiteral("cb_Format=JPEG;lbl_rb_SpecificOutputDir;ed_OutputDir=%1;key=Tab;key=Tab;"
                     "key=Tab;key=Return;btn_Do")
          .arg(out),
      {pictures});
  EXPECT_EQ(ended.code, 0) << ended.err.toStdString();
  // The folder is offered and made first; the run converts, and is stopped.
  EXPECT_TRUE(ended.err.contains(QStringLiteral("does not exist."))) << ended.err.toStdString();
  const QRegularExpression told(
      QStringLiteral("Stopped: (\\d+) files? converted, (\\d+) stays? "
                     "in the queue\\."));
  const QRegularExpressionMatch match = told.match(ended.err);
  ASSERT_TRUE(match.hasMatch()) << ended.err.toStdString();
  const int converted = match.captured(1).toInt();
  EXPECT_EQ(converted + match.captured(2).toInt(), 6);
  EXPECT_LT(converted, 6) << "the run was not stopped";
  int whole = 0;
  for (const auto& e : fs::directory_iterator(out.toStdString())) {
    EXPECT_EQ(QImage(QString::fromStdString(e.path().string())).size(), QSize(1200, 900))
        << e.path();
    ++whole;
  }
  EXPECT_EQ(whole, converted);

  const Ended unnamed = RunBuildWith(QStringLiteral("key=NoSuchKey"), {pictures});
  EXPECT_EQ(unnamed.code, 1);
  EXPECT_TRUE(unnamed.err.contains(QStringLiteral("no key is named"))) << unnamed.err.toStdString();
}

// The autopilot drives the Options dialog as a user would; what it set is remembered, and the next
// start converts with it: the format, and the pictures of a handed folder's sub-folders.
TEST_F(EndToEndTest, OptionsChosenInOneStartAreUsedByTheNext) {
  ASSERT_TRUE(test::RecordBuildInstalled(root));
  const QString pictures = root + QStringLiteral("/pictures");
  ASSERT_TRUE(QDir().mkpath(pictures + QStringLiteral("/sub")));
  ASSERT_TRUE(Noise(40, 30).save(pictures + QStringLiteral("/a.bmp"), "BMP"));
  ASSERT_TRUE(Noise(40, 30).save(pictures + QStringLiteral("/sub/b.bmp"), "BMP"));
  const Ended chosen = RunBuild(
      QStringLiteral("cb_Format=PNG;btn_Options;ed_Quality=90;lbl_ckb_SubFolders;key=Tab;btn_OK"));
  EXPECT_EQ(chosen.code, 0) << chosen.err.toStdString();
  EXPECT_TRUE(chosen.err.contains(QStringLiteral("the focus is on lbl_ckb_Lossless")))
      << "the keys went to the dialog: " << chosen.err.toStdString();
  QFile file(env.value(QStringLiteral("XDG_CONFIG_HOME")) +
             QStringLiteral("/tovarel/tovFeXo.conf"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray remembered = file.readAll();
  for (const char* line : {"format=png\n", "quality=90\n", "includeSubFolders=true\n"}) {
    EXPECT_TRUE(remembered.contains(line)) << line << " in " << remembered.toStdString();
  }

  const Ended converted = RunBuildWith(QStringLiteral("btn_Do"), {pictures});
  EXPECT_EQ(converted.code, 0) << converted.err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(pictures + QStringLiteral("/a.png")));
  EXPECT_TRUE(QFileInfo::exists(pictures + QStringLiteral("/sub/b.png")));
}

// Killed at any moment of its run, the window leaves no part of a picture: the output folder
// holds the whole picture under its name, or nothing.
TEST_F(EndToEndTest, AWindowKilledDuringItsRunLeavesOnlyACompletePicture) {
  ASSERT_TRUE(test::RecordBuildInstalled(root));
  const QString source = root + QStringLiteral("/pictures/big.png");
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/pictures")));
  ASSERT_TRUE(Noise(3000, 2000).save(source, "PNG"));
  const QString out = root + QStringLiteral("/out");
  if (!test::UnnamedFilesPossible(root.toStdString())) {
    GTEST_SKIP() << "this file system cannot hold a picture without a name until its turn";
  }
  for (const int killAfterMs : {150, 250, 350, 450, 550, 700, 900}) {
    SCOPED_TRACE("killed after " + std::to_string(killAfterMs) + " ms");
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    RunBuildWith(
        QStringLiteral("cb_Format=PNG;lbl_rb_SpecificOutputDir;ed_OutputDir=%1;btn_Do").arg(out),
        {source}, killAfterMs);
    for (const auto& e : fs::directory_iterator(out.toStdString())) {
      EXPECT_EQ(e.path().filename(), "big.png");
      EXPECT_EQ(QImage(QString::fromStdString(e.path().string())).size(), QSize(3000, 2000));
    }
    for (const auto& e : fs::directory_iterator(root.toStdString() + "/pictures"))
      EXPECT_EQ(e.path().filename(), "big.png");
  }
}

}  // namespace
}  // namespace fexo
