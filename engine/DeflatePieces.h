// A zlib stream deflated a piece at a time by libdeflate, which only deflates a whole buffer at
// once, so that a large input is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/KeptBuffer.h"

struct libdeflate_compressor;

namespace fexo {

// Each piece is deflated on its own (matches never reach back into the pieces before it) and its
// blocks are joined to the stream's: the final-block mark libdeflate puts on its last block is
// cleared, and an empty stored block brings the next piece to a byte boundary, as a sync flush
// does. A stream of a single piece is byte for byte what libdeflate_zlib_compress makes of it.
class DeflatePieces {
 public:
  // compressor: libdeflate's, at the level the stream is made with; used by this thread only.
  DeflatePieces(libdeflate_compressor* compressor, int level);
  DeflatePieces(const DeflatePieces&) = delete;
  DeflatePieces& operator=(const DeflatePieces&) = delete;

  // Deflates the next piece, the last one when last, and gives the stream's bytes it ends: valid
  // until the next call. Empty when the piece could not be deflated (no memory, or the join
  // failed), after which the stream is unusable. Throws std::bad_alloc when there is no memory
  // for the output.
  std::span<const std::uint8_t> Add(std::span<const std::uint8_t> piece, bool last);

 private:
  libdeflate_compressor* compressor_;
  int level_;
  bool started_ = false;
  std::uint32_t adler_ = 1;
  KeptBuffer out_;
};

// Where the last block of a complete raw deflate stream begins and where it ends, in bits from the
// start of data: the bit after its end-of-block code (or, for a stored block, after its bytes).
// False when the bytes are no complete stream that ends within the last byte. data must be
// followed by 8 readable bytes, which are not looked at.
struct TLastBlock {
  std::size_t headerBit = 0;
  std::size_t endBit = 0;
};
bool FindLastBlock(std::span<const std::uint8_t> data, TLastBlock& last);

}  // namespace fexo
