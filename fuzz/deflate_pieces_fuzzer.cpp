// Fuzz target: data deflated in pieces of any size at any level inflates, through zlib, to the
// data; and any bytes read for their last deflate block are read within their bounds.
#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "engine/DeflatePieces.h"

namespace {

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void DeflateInPieces(const std::uint8_t* data, std::size_t size, int level, std::size_t pieceSize) {
  const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(level));
  if (!compressor) std::abort();
  fexo::DeflatePieces pieces(compressor.get(), level);
  std::vector<std::uint8_t> stream;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(pieceSize, size - at);
    const bool added =
        pieces.Add({data + at, n}, at + n == size, [&](std::span<const std::uint8_t> out) {
          stream.insert(stream.end(), out.begin(), out.end());
          return true;
        });
    if (!added) std::abort();
    at += n;
  } while (at < size);
  std::vector<std::uint8_t> back(size + 1);
  uLongf backSize = back.size();
  if (uncompress(back.data(), &backSize, stream.data(), stream.size()) != Z_OK ||
      backSize != size || !std::equal(data, data + size, back.begin())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int level = 1 + data[0] % 12;
  const std::size_t pieceSize = 1 + (std::size_t(data[1]) | std::size_t(data[2]) << 8);
  DeflateInPieces(data + 3, size - 3, level, pieceSize);

  // The bytes themselves as a deflate stream, followed by the 16 bytes the finder may read.
  std::vector<std::uint8_t> padded(data, data + size);
  padded.resize(size + 16, 0xa5);
  fexo::TLastBlock last;
  if (fexo::FindLastBlock({padded.data(), size}, last) &&
      ((last.endBit + 7) / 8 != size || last.headerBit >= last.endBit)) {
    std::abort();
  }
  return 0;
}
