// Fuzz target: any bytes as an AVIF file (libavif's parser, dav1d, our transforms and the libheif
// fallback) either decode to a picture whose every byte is defined or give a reason, never a
// crash, a hang or memory beyond the engine's limit.
#include <cstddef>
#include <cstdint>

#include "engine/AvifCodec.h"
#include "fuzz/PictureSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const fexo::Bytes data(bytes, size);
  fexo::TError error;
  const auto image = fexo::ReadAvif(data, error);
  fexo::fuzz::Consume(image, error);
  return 0;
}
