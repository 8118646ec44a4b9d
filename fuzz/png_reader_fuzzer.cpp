// Fuzz target: any bytes as a PNG file either decode to a picture whose every byte is defined or
// give a reason, never a crash, a hang or memory beyond the engine's limit; read row by row, they
// give the same rows or the same reason.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/PngReader.h"
#include "fuzz/PictureSink.h"

namespace {

// The rows handed on against the whole picture's: any difference is a fault.
void CheckRows(fexo::Bytes data, const std::optional<QImage>& image, const fexo::TError& error) {
  fexo::TError rowError;
  int rows = 0;
  const fexo::TBandRead read = fexo::ReadPngRows(
      data,
      [&image](const QImage& properties, QSize size) {
        // A file the whole read refuses may fail only after its start, as its data is inflated.
        if (image && (properties.format() != image->format() || size != image->size())) {
          std::abort();
        }
        return true;
      },
      [&image, &rows](const uchar* line) {
        // Rows before a damaged one are handed on even when the whole read refuses the file.
        if (image &&
            (rows >= image->height() || std::memcmp(line, image->constScanLine(rows),
                                                    std::size_t(image->bytesPerLine())) != 0)) {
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
      if (rowError.reason != error.reason) std::abort();
      break;
    case fexo::TBandRead::Declined:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const fexo::Bytes data(bytes, size);
  fexo::TError error;
  const auto image = fexo::ReadPng(data, error);
  CheckRows(data, image, error);
  fexo::fuzz::Consume(image, error);
  return 0;
}
