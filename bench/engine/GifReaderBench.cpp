// GIF decoding of the corpus's largest GIFs: our reader against giflib with its palette expanded
// into a picture the same way, the measurement behind reading GIF with our own decoder.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/GifCodec.h"

namespace {

// Indexed by state.range(0); both benchmarks below run Arg(0) and Arg(1).
const char* const kGifs[] = {"modern-formats/oiio-images/gif/gif_tahoe_interlaced.gif",
                             "modern-formats/wuffs-testdata/hibiscus.regular.gif"};

const QByteArray& File(std::size_t index) {
  // One cache slot per entry of kGifs, filled on first use; a slot that stays empty is read again
  // on each call, and the benchmark then skips.
  static QByteArray files[std::size(kGifs)];
  if (files[index].isEmpty()) {
    QFile file(
        QString::fromStdString((std::filesystem::path(FEXO_CORPUS_DIR) / kGifs[index]).string()));
    if (file.open(QIODevice::ReadOnly)) files[index] = file.readAll();
  }
  return files[index];
}

// Read position over the GIF in memory, reached by giflib's input callback through the user data
// given to DGifOpen.
struct Reader {
  const QByteArray* bytes;
  int at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  // Hands giflib at most what remains: with 100 bytes left and count 256, take is 100; at the end
  // it returns 0.
  const int take = std::min(count, int(reader->bytes->size()) - reader->at);
  std::memcpy(out, reader->bytes->constData() + reader->at, std::size_t(take));
  reader->at += take;
  return take;
}

// The first image through giflib's line interface, expanded through its palette.
bool DecodeWithGiflib(const QByteArray& bytes, QImage& out) {
  Reader reader{&bytes, 0};
  int status = 0;
  // status receives giflib's error code; a null handle means the file could not be opened as a
  // GIF.
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &status);
  if (!gif) return false;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  bool done = false;
  // Walks the records until the first image is decoded, the terminator comes, or a call fails.
  while (!done && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* extension = nullptr;
      // Extensions are skipped block by block; DGifGetExtensionNext sets extension to null after
      // the last one.
      DGifGetExtension(gif, &code, &extension);
      while (extension) DGifGetExtensionNext(gif, &extension);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const GifImageDesc& desc = gif->Image;
    // A local color map takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    // The canvas has the logical screen size; the frame is drawn at its Left and Top offset, and
    // the rest stays 0 from fill(0).
    out = QImage(gif->SWidth, gif->SHeight, QImage::Format_ARGB32);
    out.fill(0);
    std::vector<GifPixelType> line(std::size_t(desc.Width));
    // Interlaced GIFs store rows in four passes; for a 10-row image the order is rows 0 and 8,
    // then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int step = desc.Interlace ? kStep[pass] : 1;
      for (int y = desc.Interlace ? kStart[pass] : 0; y < desc.Height; y += step) {
        if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) break;
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(desc.Top + y));
        for (int x = 0; x < desc.Width; ++x) {
          // The index is taken modulo ColorCount, so an index past the palette still lands on a
          // palette entry.
          const GifColorType& c = map->Colors[line[std::size_t(x)] % map->ColorCount];
          row[desc.Left + x] = qRgb(c.Red, c.Green, c.Blue);
        }
      }
    }
    done = true;
  }
  DGifCloseFile(gif, &status);
  // True once an image descriptor was read and its lines walked, even if a line read failed on the
  // way.
  return done;
}

// kOurs picks fexo::ReadGif, otherwise the giflib path; both end in a QImage, so both timings
// include building it.
template <bool kOurs>
void BM_ReadGif(benchmark::State& state) {
  const QByteArray& bytes = File(std::size_t(state.range(0)));
  if (bytes.isEmpty()) {
    state.SkipWithError("no corpus beside the repository");
    return;
  }
  const fexo::Bytes data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         std::size_t(bytes.size()));
  for (auto _ : state) {
    QImage image;
    if constexpr (kOurs) {
      fexo::TError error;
      auto read = fexo::ReadGif(data, error);
      if (read) image = std::move(*read);
    } else {
      DecodeWithGiflib(bytes, image);
    }
    if (image.isNull()) state.SkipWithError("the GIF did not decode");
    // Keeps the decoded pixels observable so the decode is not dropped as unused.
    benchmark::DoNotOptimize(image.constBits());
  }
  // Counted in compressed GIF bytes, so the throughput is input bytes per second.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes.size());
}

BENCHMARK(BM_ReadGif<true>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGif<false>)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
