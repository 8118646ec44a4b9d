// The resampler alone on a decoded photograph: to a long edge of 1600 pixels, opaque 8-bit,
// with alpha, and 16-bit.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <filesystem>

#include "engine/JpegCodec.h"
#include "engine/Resize.h"

namespace {

// mate_Wood.jpg decoded, 2560 x 1920; null when the corpus is absent.
const QImage& Photo() {
  // Decoded on the first call through the engine's JPEG reader; as a function-local static it is
  // built once and shared by every argument.
  static const QImage photo = [] {
    QFile file(QString::fromStdString(
        (std::filesystem::path(FEXO_CORPUS_DIR) / "photos/jpeg/mate_Wood.jpg").string()));
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    const QByteArray bytes = file.readAll();
    fexo::TError error;
    const auto image =
        fexo::ReadJpeg(fexo::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                   std::size_t(bytes.size())),
                       error);
    return image ? *image : QImage();
  }();
  return photo;
}

void BM_Resize(benchmark::State& state) {
  // The argument carries a QImage::Format value; the conversion below gives the resampler its
  // input in that format, outside the timing.
  const QImage::Format format = QImage::Format(state.range(0));
  if (Photo().isNull()) {
    state.SkipWithError("no corpus photos beside the repository");
    return;
  }
  const QImage source = Photo().convertToFormat(format);
  // The target size is fixed before the loop, so only ResizePicture is timed.
  const QSize size =
      fexo::ResizedSize(source.size(), {fexo::TResizeMode::LongEdge, 1600, 0, false});
  for (auto _ : state) {
    const QImage out = fexo::ResizePicture(source, size);
    benchmark::DoNotOptimize(out.constBits());
  }
  // Source megapixels times iterations, divided by the elapsed time through kIsRate, so the rate
  // counts input pixels, not output pixels.
  state.counters["MP/s"] = benchmark::Counter(
      double(source.width()) * source.height() / 1e6 * double(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resize)
    ->Arg(QImage::Format_RGB32)
    ->Arg(QImage::Format_ARGB32)
    ->Arg(QImage::Format_RGBX64)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
