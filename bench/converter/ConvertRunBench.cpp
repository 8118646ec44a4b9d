// The conversion run through the real window: (a) the window's own work per file with a reader
// that returns a 1-pixel picture, over 10,000 queued files; (b) throughput of real conversions
// over the corpus photographs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "converter/MainFeXo.h"
#include "engine/PictureIO.h"
#include "singleton/Singleton.h"
#include "skin/MessageBox.h"

namespace {

using fexo::Tfrm_MainForm;
using Access = Tfrm_MainForm::TestAccess;

std::unique_ptr<Tfrm_MainForm> MakeWindow() {
  auto window = std::make_unique<Tfrm_MainForm>(QStringList(), fexo::SetUpSkin);
  window->show();
  fexo::SetMessagePresenter([](const fexo::TMessage& m) { return m.DefaultButton; });
  return window;
}

// Presses Convert! and lets the window work until its run is over. The GUI thread sleeps in an
// event loop between events, as it does under the program's own loop; a loop of processEvents
// calls would spin and take a core from the workers.
void RunToEnd(Tfrm_MainForm& window) {
  QEventLoop loop;
  QObject::connect(&window, &Tfrm_MainForm::RunFinished, &loop, &QEventLoop::quit);
  window.btn_DoClick();
  if (window.Running()) loop.exec();
}

// 10,000 files in 100 folders; the files need not exist, the stand-in reader never opens them.
QStringList ManyFiles() {
  QStringList files;
  for (int f = 0; f < 100; ++f) {
    for (int i = 0; i < 100; ++i) {
      files << QStringLiteral("/pictures/folder%1/photo%2.png")
                   .arg(f, 3, 10, QChar('0'))
                   .arg(i, 3, 10, QChar('0'));
    }
  }
  return files;
}

void BM_RunOverheadPerFile(benchmark::State& state) {
  auto window = MakeWindow();
  QImage tiny(1, 1, QImage::Format_RGB32);
  tiny.fill(Qt::black);
  window->SetPictureLoader(
      [&tiny](const std::string&, fexo::TError&) -> std::optional<QImage> { return tiny; });
  // The tiny pictures are written for real, each under its own name in one folder.
  QTemporaryDir out;
  window->lbl_rb_SpecificOutputDirClick();
  window->findChild<QLineEdit*>(QStringLiteral("ed_OutputDir"))->setText(out.path());
  const QStringList files = ManyFiles();
  for (auto _ : state) {
    state.PauseTiming();
    window->AddDialogFiles(files);
    state.ResumeTiming();
    RunToEnd(*window);
  }
  if (!Access::Queue(*window).empty()) state.SkipWithError("the queue did not empty");
  state.SetItemsProcessed(state.iterations() * files.size());
  // Seconds per file (shown with its SI prefix, "m" for milliseconds).
  state.counters["per_file"] =
      benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
  window.reset();
  fexo::TtovSingleton::ReleaseAll();
}
BENCHMARK(BM_RunOverheadPerFile)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

struct Conversion {
  const char* sourceFolder;  // under the corpus photos
  int formatIndex;
};
constexpr Conversion kConversions[] = {{"jpeg", 1}, {"png", 2}, {"jpeg", 0}};

void BM_RunThroughput(benchmark::State& state) {
  const Conversion& conversion = kConversions[state.range(0)];
  const QString photos = QStringLiteral(FEXO_CORPUS_DIR "/photos/") + conversion.sourceFolder;
  QStringList files;
  double sourceBytes = 0;
  for (const QFileInfo& info : QDir(photos).entryInfoList(QDir::Files, QDir::Name)) {
    files << info.filePath();
    sourceBytes += double(info.size());
  }
  if (files.isEmpty()) {
    state.SkipWithError("the corpus photos are absent");
    return;
  }
  QTemporaryDir out;
  auto window = MakeWindow();
  window->findChild<QComboBox*>(QStringLiteral("cb_Format"))
      ->setCurrentIndex(conversion.formatIndex);
  window->lbl_rb_DoOverwriteClick();
  window->lbl_rb_SpecificOutputDirClick();
  window->findChild<QLineEdit*>(QStringLiteral("ed_OutputDir"))->setText(out.path());
  for (auto _ : state) {
    state.PauseTiming();
    window->AddDialogFiles(files);
    state.ResumeTiming();
    RunToEnd(*window);
  }
  if (!Access::Queue(*window).empty()) state.SkipWithError("some photos were not converted");
  double outputBytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out.path().toStdString())) {
    outputBytes += double(entry.file_size());
  }
  state.SetItemsProcessed(state.iterations() * files.size());
  state.SetBytesProcessed(int64_t(state.iterations() * sourceBytes));
  state.counters["source_MB"] = sourceBytes / 1e6;
  state.counters["output_MB"] = outputBytes / 1e6;
  window.reset();
  fexo::TtovSingleton::ReleaseAll();
}
BENCHMARK(BM_RunThroughput)
    ->ArgName("jpg2png_png2jpg_jpg2bmp")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// User and system CPU seconds of a getrusage reading.
double Cpu(const rusage& r) {
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The GUI thread's own CPU time so far. On a loaded machine a stretch's wall time also holds the
// time other processes had the core; its CPU time is the window's own work.
qint64 ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// 3,000 small pictures, PNG and JPEG in turn, 64 to 200 pixels a side, in 30 folders of dir.
QStringList SmallPictures(const QString& dir) {
  QStringList files;
  for (int i = 0; i < 3000; ++i) {
    const int width = 64 + (i * 37) % 137;
    const int height = 64 + (i * 53) % 137;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
      auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < width; ++x)
        line[x] = qRgb(x * 255 / width, y * 255 / height, (x ^ y) + i);
    }
    const QString folder = dir + QStringLiteral("/small%1").arg(i % 30, 2, 10, QChar('0'));
    QDir().mkpath(folder);
    const bool png = i % 2 == 0;
    const QString file =
        folder + QStringLiteral("/picture%1.%2").arg(i, 4, 10, QChar('0')).arg(png ? "png" : "jpg");
    if (!picture.save(file, png ? "PNG" : "JPEG", 85)) return {};
    files << file;
  }
  return files;
}

// The photos (range(1) == 0) or 3,000 small pictures (range(1) == 1) converted to PNG by the
// window and by tovFeXo-cli, on the same files, format and cores; with range(0) == 1 the add
// dialog is opened on the first output folder and closed before the run.
void BM_WindowAgainstCli(benchmark::State& state) {
  QTemporaryDir sources;
  QStringList files;
  if (state.range(1) == 1) {
    files = SmallPictures(sources.path());
  } else {
    const QString photos = QStringLiteral(FEXO_CORPUS_DIR "/photos/jpeg");
    for (const QFileInfo& info : QDir(photos).entryInfoList(QDir::Files, QDir::Name)) {
      files << info.filePath();
    }
  }
  if (files.isEmpty()) {
    state.SkipWithError("the corpus photos are absent, or the small pictures could not be made");
    return;
  }
  QTemporaryDir out;
  auto window = MakeWindow();
  window->findChild<QComboBox*>(QStringLiteral("cb_Format"))->setCurrentIndex(1);
  window->lbl_rb_SpecificOutputDirClick();
  if (state.range(0) == 1) {
    QDir(out.path()).mkpath(QStringLiteral("window0"));
    QTimer::singleShot(200, [&out] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->setDirectory(out.path() + QStringLiteral("/window0"));
        QTimer::singleShot(300, dialog, &QDialog::reject);
      }
    });
    window->toolbtn_openClick();
  }
  // Both convert the same files in turn, each into a fresh folder, the one starting first taking
  // turns; the median of each is compared, so a burst of load elsewhere falls on one round.
  constexpr int kRounds = 3;
  std::vector<double> windowWall, cliWall, windowCpu, cliCpu, guiCpu;
  auto runWindow = [&](int round) {
    const QString folder = out.path() + QStringLiteral("/window%1").arg(round);
    QDir().mkpath(folder);
    window->findChild<QLineEdit*>(QStringLiteral("ed_OutputDir"))->setText(folder);
    window->AddDialogFiles(files);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    const qint64 guiBefore = ThreadCpuNs();
    RunToEnd(*window);
    guiCpu.push_back(double(ThreadCpuNs() - guiBefore) / 1e9);
    windowWall.push_back(timer.nsecsElapsed() / 1e9);
    getrusage(RUSAGE_SELF, &after);
    windowCpu.push_back(Cpu(after) - Cpu(before));
    if (!Access::Queue(*window).empty()) state.SkipWithError("some photos were not converted");
  };
  auto runCli = [&](int round) {
    const QString folder = out.path() + QStringLiteral("/cli%1").arg(round);
    QDir().mkpath(folder);
    QStringList args = {QStringLiteral("-f"), QStringLiteral("png"), QStringLiteral("-o"), folder};
    args << files;
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess cli;
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(FEXO_BINARY_DIR "/tovFeXo-cli"), args);
    cli.waitForFinished(-1);
    cliWall.push_back(timer.nsecsElapsed() / 1e9);
    getrusage(RUSAGE_CHILDREN, &after);
    cliCpu.push_back(Cpu(after) - Cpu(before));
    if (cli.exitCode() != 0) state.SkipWithError("tovFeXo-cli failed");
  };
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      if (round % 2 == 0) {
        runWindow(round);
        runCli(round);
      } else {
        runCli(round);
        runWindow(round);
      }
    }
  }
  state.counters["window_s"] = Median(windowWall);
  state.counters["cli_s"] = Median(cliWall);
  state.counters["ratio"] = Median(windowWall) / Median(cliWall);
  state.counters["window_cpu_s"] = Median(windowCpu);
  state.counters["cli_cpu_s"] = Median(cliCpu);
  state.counters["cpu_ratio"] = Median(windowCpu) / Median(cliCpu);
  // The window's share on its GUI thread: showing the run, and handing files to the engine.
  state.counters["gui_cpu_s"] = Median(guiCpu);
  window.reset();
  fexo::TtovSingleton::ReleaseAll();
}
BENCHMARK(BM_WindowAgainstCli)
    ->ArgNames({"after_add_dialog", "small_files"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The longest time the GUI thread stays away from its event loop while the window converts
// 80-megapixel pictures (JPEG to BMP): a 1 ms timer notes every return to the loop.
void BM_GuiBusyDuring80MegapixelRun(benchmark::State& state) {
  QTemporaryDir dir;
  QStringList files;
  QImage picture(10000, 8000, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x)
      line[x] = qRgb(x * 255 / 10000, y * 255 / 8000, (x ^ y) & 255);
  }
  for (int i = 0; i < 3; ++i) {
    const QString file = dir.filePath(QStringLiteral("big%1.jpg").arg(i));
    picture.save(file, "JPEG", 90);
    files << file;
  }
  picture = QImage();
  auto window = MakeWindow();
  window->lbl_rb_DoOverwriteClick();
  qint64 longestNs = 0;
  qint64 longestCpuNs = 0;
  for (auto _ : state) {
    window->AddDialogFiles(files);
    QElapsedTimer sinceLast;
    qint64 cpuAtLast = ThreadCpuNs();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longestNs = std::max(longestNs, sinceLast.nsecsElapsed());
      sinceLast.restart();
      const qint64 cpu = ThreadCpuNs();
      longestCpuNs = std::max(longestCpuNs, cpu - cpuAtLast);
      cpuAtLast = cpu;
    });
    sinceLast.start();
    tick.start();
    RunToEnd(*window);
    tick.stop();
  }
  if (!Access::Queue(*window).empty()) state.SkipWithError("some pictures were not converted");
  state.counters["longest_busy_ms"] = longestNs / 1e6;
  state.counters["longest_busy_cpu_ms"] = longestCpuNs / 1e6;
  window.reset();
  fexo::TtovSingleton::ReleaseAll();
}
BENCHMARK(BM_GuiBusyDuring80MegapixelRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
