// Skin engine timings: the square cover of a 650 x 327 frame, frame composition, one window paint.
// Run: fexo_bench_skin (draws offscreen unless QT_QPA_PLATFORM says otherwise).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "skin/AshTheme.h"
#include "skin/ThemeController.h"

namespace fexo::bench {

// The system's skin over the image store, made once for all benchmarks.
struct Skin {
  Tfrm_themes store;
  TtovFormMask* mask = TtovSingleton::Create<TtovFormMask>();
  Skin() {
    mask->Name = kAshThemeName;
    AssignStorePictures(*mask, store);
    mask->CloseButtonLeft = 1;
    mask->CloseButtonTop = 16;
  }
};

// Made on first use and ended in main, while the application object still exists.
std::unique_ptr<Skin> gSkin;

Skin& TheSkin() {
  if (!gSkin) gSkin = std::make_unique<Skin>();
  return *gSkin;
}

void BM_ComputeRegions(benchmark::State& state) {
  const QImage frame = TheSkin().mask->ComposeFrame(650, 327);
  std::size_t squares = 0;
  for (auto _ : state) {
    const TFormRegions regions = ComputeRegions(frame);
    squares = regions.size();
    benchmark::DoNotOptimize(regions.data());
  }
  state.counters["squares"] = double(squares);
}
BENCHMARK(BM_ComputeRegions)->Unit(benchmark::kMicrosecond);

void BM_ComposeFrame(benchmark::State& state) {
  TtovFormMask* mask = TheSkin().mask;
  for (auto _ : state) {
    QImage frame = mask->ComposeFrame(650, 327);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMicrosecond);

// One synchronous repaint of a skinned window: frame and reflection into the buffer, the buffer
// onto the window.
void BM_FormPaint(benchmark::State& state) {
  auto* controller = TtovSingleton::Create<TtovThemeController>();
  if (controller->FindMask(kAshThemeName) < 0) controller->AddMask(TheSkin().mask);
  QWidget window;
  window.resize(650, 327);
  window.show();
  controller->AddForm(&window, kAshThemeName);
  QApplication::processEvents();
  for (auto _ : state) window.repaint();
}
BENCHMARK(BM_FormPaint)->Unit(benchmark::kMicrosecond);

}  // namespace fexo::bench

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fexo::TtovSingleton::ReleaseAll();
  fexo::bench::gSkin.reset();
  return 0;
}
