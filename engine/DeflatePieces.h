// A zlib stream deflated a piece at a time by libdeflate, which only deflates a whole buffer at
// once, so that a large input is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "engine/KeptBuffer.h"

struct libdeflate_compressor;

namespace fexo {

// Each piece is deflated on its own (matches never reach back into the pieces before it) and its
// blocks are joined to the stream's: the final-block mark libdeflate puts on its last block is
// cleared, and an empty stored block brings the next piece to a byte boundary, as a sync flush
// does. Finding that last block means reading the piece's blocks through, so pieces are read two
// at a time: a piece's bytes may wait for the next piece. A stream of a single piece is byte for
// byte what libdeflate_zlib_compress makes of it.
class DeflatePieces {
 public:
  using Write = std::function<bool(std::span<const std::uint8_t>)>;

  // compressor: libdeflate's, at the level the stream is made with; used by this thread only.
  DeflatePieces(libdeflate_compressor* compressor, int level);
  DeflatePieces(const DeflatePieces&) = delete;
  DeflatePieces& operator=(const DeflatePieces&) = delete;

  // Deflates the next piece, the last one when last, and hands write the stream's bytes that are
  // ready, in order; after the last piece, all of them. False when a piece could not be deflated
  // (failure "deflate") or write failed (failure "write"); the stream is unusable then. Throws
  // std::bad_alloc when there is no memory for the output.
  bool Add(std::span<const std::uint8_t> piece, bool last, const Write& write);
  // What failed: "deflate" or "write"; "" before any failure.
  const char* Failure() const { return failure_; }

 private:
  std::uint8_t* Deflate(std::span<const std::uint8_t> piece, KeptBuffer& buffer,
                        std::size_t& streamAt, std::size_t& size);
  bool Hand(const Write& write, std::span<const std::uint8_t> bytes);

  libdeflate_compressor* compressor_;
  int level_;
  bool started_ = false;
  std::uint32_t adler_ = 1;
  const char* failure_ = "";
  KeptBuffer out_;
  // The piece deflated before, not yet joined: its bytes (after the stream's header when it is
  // the first) and the size of its deflate stream.
  KeptBuffer waiting_;
  std::size_t waitingAt_ = 0;
  std::size_t waitingSize_ = 0;
  bool waits_ = false;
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
// Both streams' last blocks, found together faster than one after the other.
bool FindLastBlocks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                    TLastBlock& lastA, TLastBlock& lastB);

}  // namespace fexo
