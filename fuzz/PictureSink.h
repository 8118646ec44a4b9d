// What the picture fuzz targets do with a result: pass every pixel row through a checked library
// call (so that the sanitizer sees each byte's address) and check that a refusal says why.
#pragma once

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo::fuzz {

inline void Consume(const std::optional<QImage>& image, const TError& error) {
  if (!image) {
    if (error.reason.empty()) std::abort();  // a refusal must say why
    return;
  }
  const auto rowBytes = static_cast<std::size_t>(image->width()) * image->depth() / 8;
  volatile std::size_t found = 0;
  for (int y = 0; y < image->height(); ++y) {
    // Not memcpy or a loop: the checked call costs little next to the coverage instrumentation.
    if (std::memchr(image->constScanLine(y), 0x5a, rowBytes)) found = found + 1;
  }
}

// A reader's rows, read as they come, against the whole picture it reads: the same pixels row by
// row, or the same refusal before any row. read(start, row, error) reads the same bytes.
template <typename ReadRows>
void CheckRows(const ReadRows& read, const std::optional<QImage>& image, const TError& error) {
  TError rowError;
  int rows = 0;
  std::size_t pixelBytes = 0;
  const TBandRead result = read(
      [&image, &pixelBytes](const QImage& properties, QSize size) {
        if (!image || properties.format() != image->format() || size != image->size() ||
            properties.colorTable() != image->colorTable()) {
          std::abort();
        }
        pixelBytes = std::size_t(size.width()) * std::size_t(properties.depth()) / 8;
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
  switch (result) {
    case TBandRead::Done:
      if (!image || rows != image->height()) std::abort();
      break;
    case TBandRead::Failed:
      if (image || rowError.reason != error.reason) std::abort();
      break;
    case TBandRead::Declined:
      break;
  }
}

}  // namespace fexo::fuzz
