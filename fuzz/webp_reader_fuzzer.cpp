// Fuzz target: any bytes as a WebP file (libwebp's demuxer and decoder, the first frame of an
// animation on its canvas) either decode to a picture whose every byte is defined or give a
// reason, never a crash, a hang or memory beyond the engine's limit.
#include <cstddef>
#include <cstdint>

#include "engine/WebpCodec.h"
#include "fuzz/PictureSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const fexo::Bytes data(bytes, size);
  fexo::TError error;
  const auto image = fexo::ReadWebp(data, error);
  fexo::fuzz::Consume(image, error);
  return 0;
}
