// A zlib stream deflated in pieces inflates, through zlib itself, to the pieces joined; the last
// block of a deflate stream is found in every kind of block and nothing else is taken for one.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <QRandomGenerator>
#include <memory>
#include <vector>

#include "engine/DeflatePieces.h"

namespace fexo {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// What zlib inflates the stream to; empty with a failure when it is no complete zlib stream.
Bytes Inflated(const Bytes& stream, std::size_t expected) {
  Bytes out(expected + 1);
  uLongf size = out.size();
  const int result = uncompress(out.data(), &size, stream.data(), stream.size());
  EXPECT_EQ(result, Z_OK);
  out.resize(result == Z_OK ? size : 0);
  return out;
}

Bytes Random(std::size_t size, quint32 seed) {
  QRandomGenerator random(seed);
  Bytes b(size);
  for (std::uint8_t& v : b) v = std::uint8_t(random.generate());
  return b;
}

// Rows of a smooth picture with noise, as filtered photographs look: lengths and literals mixed.
Bytes PhotoLike(std::size_t size) {
  QRandomGenerator random(3);
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) {
    b[i] = std::uint8_t((i % 3000) / 40 + (random.bounded(8) == 0 ? random.bounded(9) : 0));
  }
  return b;
}

Bytes Joined(const Bytes& data, std::size_t pieceSize, int level) {
  Compressor compressor(libdeflate_alloc_compressor(level));
  DeflatePieces pieces(compressor.get(), level);
  Bytes stream;
  std::size_t at = 0;
  do {
    const std::size_t size = std::min(pieceSize, data.size() - at);
    const bool last = at + size == data.size();
    EXPECT_TRUE(pieces.Add({data.data() + at, size}, last, [&](std::span<const std::uint8_t> out) {
      stream.insert(stream.end(), out.begin(), out.end());
      return true;
    }));
    at += size;
  } while (at < data.size());
  return stream;
}

TEST(DeflatePieces, PiecesInflateToTheWholeAtEveryLevel) {
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"noise (stored blocks)", Random(300000, 1)},
      {"zeros (long matches)", Bytes(400000, 0)},
      {"photo-like", PhotoLike(700000)},
      {"a single byte", Bytes(1, 42)},
  };
  const std::size_t pieceSizes[] = {1, 997, 65536, 262144, 1 << 20};
  for (const auto& input : inputs) {
    for (const int level : {1, 6, 12}) {
      for (const std::size_t pieceSize : pieceSizes) {
        // Single-byte pieces over the larger inputs would only repeat the small cases slowly.
        if (pieceSize == 1 && input.data.size() > 4096) continue;
        SCOPED_TRACE(std::string(input.name) + ", level " + std::to_string(level) + ", pieces of " +
                     std::to_string(pieceSize));
        const Bytes stream = Joined(input.data, pieceSize, level);
        EXPECT_TRUE(Inflated(stream, input.data.size()) == input.data);
      }
    }
  }
}

TEST(DeflatePieces, OnePieceIsWhatLibdeflateMakesOfTheWhole) {
  const Bytes data = PhotoLike(200000);
  Compressor compressor(libdeflate_alloc_compressor(6));
  Bytes whole(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
  whole.resize(libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), whole.data(),
                                        whole.size()));
  EXPECT_TRUE(Joined(data, data.size(), 6) == whole);
  // A stream of several pieces starts with the same header.
  const Bytes pieces = Joined(data, 50000, 6);
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], whole[0]);
  EXPECT_EQ(pieces[1], whole[1]);
}

// A raw deflate stream made by zlib with the strategy, ended by the flush, and followed by the 16
// bytes the block finder may read.
Bytes ZlibRaw(const Bytes& data, int level, int strategy, bool blocksOnTheWay) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const std::size_t half = blocksOnTheWay ? data.size() / 2 : 0;
  z.next_in = const_cast<std::uint8_t*>(data.data());
  z.avail_in = uInt(half);
  if (half > 0) {
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  }
  z.avail_in = uInt(data.size() - half);
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(DeflatePieces, FindsTheLastBlockOfEveryKindAloneAndInPairs) {
  const Bytes text = PhotoLike(5000);
  const struct {
    const char* name;
    int level;
    int strategy;
  } kinds[] = {
      {"stored", 0, Z_DEFAULT_STRATEGY},
      {"fixed codes", 6, Z_FIXED},
      {"dynamic codes", 9, Z_DEFAULT_STRATEGY},
      {"runs only", 6, Z_RLE},
  };
  struct Found {
    std::string name;
    Bytes stream;  // followed by the 16 bytes the finder may read
    std::size_t size;
    TLastBlock last;
  };
  std::vector<Found> found;
  for (const auto& kind : kinds) {
    for (const bool blocksOnTheWay : {false, true}) {
      Found f{std::string(kind.name) + (blocksOnTheWay ? ", after a flush" : ""),
              ZlibRaw(text, kind.level, kind.strategy, blocksOnTheWay),
              0,
              {}};
      SCOPED_TRACE(f.name);
      f.size = f.stream.size();
      f.stream.resize(f.size + 16, 0);
      ASSERT_TRUE(FindLastBlock({f.stream.data(), f.size}, f.last));
      // The final mark is the block's first bit, and the stream ends within the byte after it.
      EXPECT_TRUE(f.stream[f.last.headerBit / 8] >> (f.last.headerBit % 8) & 1);
      EXPECT_EQ((f.last.endBit + 7) / 8, f.size);
      EXPECT_EQ(f.last.headerBit == 0, !blocksOnTheWay);
      found.push_back(std::move(f));
    }
  }
  // Read two at a time, every pair finds what each finds alone.
  for (const Found& a : found) {
    for (const Found& b : found) {
      SCOPED_TRACE(a.name + " with " + b.name);
      TLastBlock lastA;
      TLastBlock lastB;
      ASSERT_TRUE(
          FindLastBlocks({a.stream.data(), a.size}, {b.stream.data(), b.size}, lastA, lastB));
      EXPECT_EQ(lastA.headerBit, a.last.headerBit);
      EXPECT_EQ(lastA.endBit, a.last.endBit);
      EXPECT_EQ(lastB.headerBit, b.last.headerBit);
      EXPECT_EQ(lastB.endBit, b.last.endBit);
      EXPECT_FALSE(
          FindLastBlocks({a.stream.data(), a.size - 1}, {b.stream.data(), b.size}, lastA, lastB));
    }
  }
}

TEST(DeflatePieces, AFailedWriteIsTold) {
  const Bytes data = PhotoLike(300000);
  Compressor compressor(libdeflate_alloc_compressor(6));
  DeflatePieces pieces(compressor.get(), 6);
  const auto refuse = [](std::span<const std::uint8_t>) { return false; };
  // The first piece waits for its partner; the second hands both out.
  EXPECT_TRUE(pieces.Add({data.data(), 100000}, false, refuse));
  EXPECT_FALSE(pieces.Add({data.data() + 100000, 100000}, false, refuse));
  EXPECT_STREQ(pieces.Failure(), "write");
}

TEST(DeflatePieces, RefusesWhatIsNoCompleteStream) {
  Bytes stream = ZlibRaw(PhotoLike(20000), 9, Z_DEFAULT_STRATEGY, true);
  const std::size_t size = stream.size();
  stream.resize(size + 16, 0);
  TLastBlock last;
  // Every shorter cut, and bytes after the end.
  for (std::size_t cut = 0; cut < size; ++cut) {
    EXPECT_FALSE(FindLastBlock({stream.data(), cut}, last)) << "cut at " << cut;
  }
  EXPECT_FALSE(FindLastBlock({stream.data(), size + 2}, last));
  // A block of the reserved type, and noise.
  const Bytes reserved = {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(FindLastBlock({reserved.data(), 2}, last));
  // Noise is read within its bounds; what it may pass for still ends in its last byte.
  for (quint32 seed = 0; seed < 500; ++seed) {
    const Bytes noise = Random(300 + 16, seed);
    if (FindLastBlock({noise.data(), 300}, last)) {
      EXPECT_EQ((last.endBit + 7) / 8, 300u);
      EXPECT_LT(last.headerBit, last.endBit);
    }
  }
}

}  // namespace
}  // namespace fexo
