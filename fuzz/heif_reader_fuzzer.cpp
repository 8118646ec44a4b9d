// Fuzz target: any bytes as a HEIF file (our reading of its boxes, libheif, our HEVC decoder on
// libde265, the JPEG item through our JPEG reader) either decode to a picture whose every byte is
// defined or give a reason, never a crash, a hang or memory beyond the engine's limit.
#include <cstddef>
#include <cstdint>

#include "engine/HeifCodec.h"
#include "fuzz/PictureSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const fexo::Bytes data(bytes, size);
  fexo::TError error;
  const auto image = fexo::ReadHeif(data, error);
  fexo::fuzz::Consume(image, error);
  return 0;
}
