// Fuzz target: any bytes as an any-map either decode to a picture whose every byte is defined or
// give a reason, never a crash, a hang or memory beyond the engine's limit; read row by row, they
// give the same rows or the same reason.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/PnmReader.h"
#include "fuzz/PictureSink.h"

namespace {

// The rows handed on against the whole picture's pixels: any difference is a fault.
void CheckRows(fexo::Bytes data, const std::optional<QImage>& image, const fexo::TError& error) {
  fexo::TError rowError;
  int rows = 0;
  std::size_t pixelBytes = 0;
  const fexo::TBandRead read = fexo::ReadPnmRows(
      data, "PPM",
      [&image, &pixelBytes](const QImage& properties, QSize size) {
        if (!image || properties.format() != image->format() || size != image->size()) {
          std::abort();
        }
        pixelBytes = std::size_t(size.width()) * std::size_t(properties.depth() / 8);
        return true;
      },
      [&image, &rows, &pixelBytes](const uchar* line) {
        if (rows >= image->height() ||
            std::memcmp(line, image->constScanLine(rows), pixelBytes) != 0) {
          std::abort();
        }
        ++rows;
      },
      rowError);
  switch (read) {
    case fexo::TBandRead::Done:
      if (!image || rows != image->height()) std::abort();
      break;
    case fexo::TBandRead::Failed:
      if (image || rowError.reason != error.reason) std::abort();
      break;
    case fexo::TBandRead::Declined:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const fexo::Bytes data(bytes, size);
  fexo::TError error;
  const auto image = fexo::ReadPnm(data, "PPM", error);
  CheckRows(data, image, error);
  fexo::fuzz::Consume(image, error);
  return 0;
}
