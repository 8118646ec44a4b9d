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

}  // namespace fexo::fuzz
