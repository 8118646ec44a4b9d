// Fuzz target: any bytes as a bitmap either decode to a picture whose every byte is defined or give
// a reason, never a crash, a hang or memory beyond the engine's limit; read row by row, they give
// the same rows or the same reason.
#include <cstddef>
#include <cstdint>

#include "engine/BmpReader.h"
#include "fuzz/PictureSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const fexo::Bytes data(bytes, size);
  fexo::TError error;
  const auto image = fexo::ReadBmp(data, error);
  fexo::fuzz::CheckRows([data](const fexo::TBandStart& start, const fexo::TBandRow& row,
                               fexo::TError& e) { return fexo::ReadBmpRows(data, start, row, e); },
                        image, error);
  fexo::fuzz::Consume(image, error);
  return 0;
}
