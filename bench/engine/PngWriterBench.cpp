// PNG encoding of real photographs: our encoder against Qt's own writer, with the output size.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <filesystem>

#include "engine/PngWriter.h"

namespace {

// Indexed by state.range(0) through DenseRange(0, 2).
const char* const kPhotos[] = {"mate_Blinds.jpg", "plasma_Path.jpg", "mate_Aqua.jpg"};

// The photo decoded once; a null picture when the corpus is absent.
const QImage& Photo(std::size_t index) {
  // Decoded once per index through QImage::load and Qt's plug-ins; a failed load stays null and is
  // tried again on the next call.
  static QImage photos[std::size(kPhotos)];
  if (photos[index].isNull()) {
    const std::filesystem::path file =
        std::filesystem::path(FEXO_CORPUS_DIR) / "photos/jpeg" / kPhotos[index];
    photos[index].load(QString::fromStdString(file.string()));
  }
  return photos[index];
}

template <bool kOurs>
void BM_EncodePng(benchmark::State& state) {
  const QImage& photo = Photo(std::size_t(state.range(0)));
  if (photo.isNull()) {
    state.SkipWithError("no corpus photos beside the repository");
    return;
  }
  qint64 bytes = 0;
  for (auto _ : state) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    fexo::TError error;
    // Both encoders write into a buffer in memory, so only encoding is timed; kOurs selects
    // fexo::EncodePng, otherwise Qt's PNG writer.
    const bool ok =
        kOurs ? fexo::EncodePng(photo, buffer, error) : QImageWriter(&buffer, "png").write(photo);
    // A failure marks the benchmark as skipped with a generic message; the encoder's own error
    // text is not reported.
    if (!ok) state.SkipWithError("encoding failed");
    // Only the last iteration's size is reported; every iteration encodes the same photo.
    bytes = out.size();
  }
  state.SetLabel(kPhotos[state.range(0)]);
  // A 2560 x 1920 photo is 4.9152 megapixels; at 50 iterations in 2 s this reports about 123
  // MPix/s.
  state.counters["MPix/s"] = benchmark::Counter(double(photo.width()) * photo.height() / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["out_KiB"] = double(bytes) / 1024;
}

BENCHMARK(BM_EncodePng<true>)
    ->Name("EncodePng/ours")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng<false>)
    ->Name("EncodePng/qt")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt finds its picture plug-ins through it
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
