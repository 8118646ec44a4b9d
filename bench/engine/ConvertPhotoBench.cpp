// The engine's conversions of real photographs in memory, reading and encoding without the files:
// PNG to JPEG (also with the library's own count for the Huffman tables), JPEG to BMP, JPEG to PNG.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <filesystem>
#include <map>
#include <string>

#include "engine/JpegCodec.h"
#include "engine/PictureIO.h"
#include "engine/PngReader.h"
#include "tests/support/ConvertTestSupport.h"

namespace {

// A corpus photo: its folder under the corpus photos and its file name; the name alone keys the
// cache in Bytes.
struct Source {
  const char* folder;
  const char* name;
};
// Indexed by state.range(0); DenseRange(0, 2) below reaches each of the three entries of both
// lists.
const Source kPngPhotos[] = {{"png", "stellarium_m31.png"},
                             {"png", "stellarium_mars.png"},
                             {"png", "stellarium_virgo_cluster.png"}};
const Source kJpegPhotos[] = {
    {"jpeg", "mate_Blinds.jpg"}, {"jpeg", "plasma_Path.jpg"}, {"jpeg", "mate_Wood.jpg"}};

// The file's bytes, read once; empty when the corpus is absent.
const QByteArray& Bytes(const Source& source) {
  // Shared by every benchmark and kept for the whole run. operator[] inserts an empty entry on
  // first lookup, so an empty entry means not yet read or unreadable, and a failed read is tried
  // again on the next call.
  static std::map<std::string, QByteArray> files;
  QByteArray& bytes = files[source.name];
  if (bytes.isEmpty()) {
    QFile file(QString::fromStdString(
        (std::filesystem::path(FEXO_CORPUS_DIR) / "photos" / source.folder / source.name)
            .string()));
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  }
  return bytes;
}

// PngToJpegLibraryCount differs from PngToJpeg only in its encoder: it calls WriteJpeg directly
// with fexo::kJpegQuality and HuffmanCounting::Library instead of the test helper.
enum class Route { PngToJpeg, PngToJpegLibraryCount, JpegToBmp, JpegToPng };

template <Route kRoute>
void BM_Convert(benchmark::State& state) {
  // The two PNG routes read from kPngPhotos, the others from kJpegPhotos; kRoute is fixed per
  // instantiation, so only one case of the switch below is ever taken in each.
  const bool fromPng = kRoute == Route::PngToJpeg || kRoute == Route::PngToJpegLibraryCount;
  const Source& source = (fromPng ? kPngPhotos : kJpegPhotos)[state.range(0)];
  const QByteArray& bytes = Bytes(source);
  if (bytes.isEmpty()) {
    state.SkipWithError("no corpus photos beside the repository");
    return;
  }
  // Built once outside the timed loop, so the timing holds only decoding and encoding.
  const fexo::Bytes data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         std::size_t(bytes.size()));
  qint64 outBytes = 0;
  double pixels = 0;
  // Each iteration decodes the photo afresh, so the reader's time is part of every route's figure.
  for (auto _ : state) {
    fexo::TError readError;
    const std::optional<QImage> image =
        fromPng ? fexo::ReadPng(data, readError) : fexo::ReadJpeg(data, readError);
    // A failed read ends the benchmark with the reader's own reason.
    if (!image) {
      state.SkipWithError(readError.reason.c_str());
      return;
    }
    // Output goes to a buffer in memory, so no file writing is timed.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    std::string error;
    bool ok = false;
    switch (kRoute) {
      case Route::PngToJpeg:
        ok = fexo::test::EncodeWith(*image, "jpg", buffer, &error);
        break;
      case Route::PngToJpegLibraryCount: {
        fexo::TError failure;
        ok = fexo::WriteJpeg(*image, fexo::kJpegQuality, buffer, failure,
                             fexo::HuffmanCounting::Library);
        error = failure.reason;
        break;
      }
      case Route::JpegToBmp:
        ok = fexo::test::EncodeWith(*image, "bmp", buffer, &error);
        break;
      case Route::JpegToPng:
        ok = fexo::test::EncodeWith(*image, "png", buffer, &error);
        break;
    }
    if (!ok) {
      state.SkipWithError(error.c_str());
      return;
    }
    // Only the last iteration's sizes are kept; every iteration reads the same input.
    outBytes = out.size();
    pixels = double(image->width()) * image->height();
  }
  state.SetLabel(source.name);
  // kIsIterationInvariantRate multiplies by the iteration count and divides by the elapsed time:
  // 12 megapixels over 10 iterations in 2 s reports 60 MPix/s.
  state.counters["MPix/s"] =
      benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["out_KiB"] = double(outBytes) / 1024;
}

BENCHMARK(BM_Convert<Route::PngToJpeg>)
    ->Name("Convert/png_to_jpg")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert<Route::PngToJpegLibraryCount>)
    ->Name("Convert/png_to_jpg_library_count")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert<Route::JpegToBmp>)
    ->Name("Convert/jpg_to_bmp")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Convert<Route::JpegToPng>)
    ->Name("Convert/jpg_to_png")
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
