// The queue list of the real window: adding 10,000 files from one dialog result (sort, group,
// refresh), and one refresh of a 10,000-entry queue, at the top and scrolled to the middle.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <random>

#include "converter/MainFeXo.h"
#include "singleton/Singleton.h"

namespace {

using fexo::Tfrm_MainForm;
using Access = Tfrm_MainForm::TestAccess;

constexpr int kFiles = 10000;

std::unique_ptr<Tfrm_MainForm> MakeWindow() {
  auto window = std::make_unique<Tfrm_MainForm>(QStringList(), fexo::SetUpSkin);
  window->show();
  return window;
}

// 10,000 paths in 100 folders, in a shuffled order as a dialog may hand them over.
QStringList ManyFiles() {
  QStringList files;
  for (int f = 0; f < 100; ++f) {
    for (int i = 0; i < kFiles / 100; ++i) {
      files << QStringLiteral("/pictures/folder %1/photo %2.jpg")
                   .arg(f, 3, 10, QChar('0'))
                   .arg(i, 3, 10, QChar('0'));
    }
  }
  std::shuffle(files.begin(), files.end(), std::mt19937(7));
  return files;
}

void BM_AddTenThousandFiles(benchmark::State& state) {
  const auto window = MakeWindow();
  const QStringList files = ManyFiles();
  for (auto _ : state) {
    state.PauseTiming();
    window->toolbtn_clearClick();
    state.ResumeTiming();
    window->AddDialogFiles(files);
  }
  state.counters["entries"] = static_cast<double>(Access::Queue(*window).size());
}
BENCHMARK(BM_AddTenThousandFiles)->Unit(benchmark::kMillisecond);

void BM_RefreshTenThousandEntries(benchmark::State& state) {
  const auto window = MakeWindow();
  window->AddDialogFiles(ManyFiles());
  window->findChild<QScrollBar*>(QStringLiteral("scroll"))
      ->setValue(static_cast<int>(state.range(0)));
  for (auto _ : state) window->RefreshQueueList();
  state.counters["entries"] = static_cast<double>(Access::Queue(*window).size());
}
BENCHMARK(BM_RefreshTenThousandEntries)->Arg(0)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Scrolling through the whole list once, a page at a time, as a user paging down would.
void BM_PageThroughTenThousandEntries(benchmark::State& state) {
  const auto window = MakeWindow();
  window->AddDialogFiles(ManyFiles());
  auto* scroll = window->findChild<QScrollBar*>(QStringLiteral("scroll"));
  for (auto _ : state) {
    for (int position = 0; position <= scroll->maximum(); position += scroll->pageStep()) {
      scroll->setValue(position);
    }
    scroll->setValue(0);
  }
}
BENCHMARK(BM_PageThroughTenThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fexo::TtovSingleton::ReleaseAll();
  return 0;
}
