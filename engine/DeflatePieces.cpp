// A zlib stream deflated a piece at a time, the pieces' blocks joined bit for bit.
#include "engine/DeflatePieces.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <memory>

namespace fexo {

namespace {

// Bits of the stream read least significant first, as deflate packs them, held in a register and
// refilled 8 bytes at a time. Up to 16 bytes after the stream's last are read, but their bits are
// never taken as long as the caller stops once Over.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> data)
      : data_(data.data()), size_(data.size()), limit_(data.size() * 8) {}

  // At least 56 bits in hand; false, and nothing read, once the reading is past the stream.
  bool Refill() {
    if (next_ > size_ + 8) {
      broken_ = true;
      return false;
    }
    std::uint64_t v = 0;
    std::memcpy(&v, data_ + next_, sizeof v);
    held_ |= v << count_;
    next_ += (63 - count_) >> 3;
    count_ |= 56;
    return true;
  }
  std::uint64_t Held() const { return held_; }
  // Skips bits known to be in hand.
  void SkipHeld(unsigned n) {
    held_ >>= n;
    count_ -= n;
  }
  void Skip(unsigned n) {
    if (n > count_) {
      broken_ = true;
      return;
    }
    held_ >>= n;
    count_ -= n;
  }
  unsigned Take(unsigned n) {
    if (count_ < n) Refill();
    const auto v = unsigned(held_ & ((std::uint64_t(1) << n) - 1));
    Skip(n);
    return v;
  }
  std::size_t At() const { return next_ * 8 - count_; }
  void MoveTo(std::size_t bit) {
    next_ = bit >> 3;
    held_ = 0;
    count_ = 0;
    Refill();
    Skip(unsigned(bit & 7));
  }
  // True once more bits were taken than the stream holds.
  bool Over() const { return broken_ || At() > limit_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t limit_;
  std::size_t next_ = 0;  // the next byte to load
  std::uint64_t held_ = 0;
  unsigned count_ = 0;  // bits in held_
  bool broken_ = false;
};

constexpr unsigned kFastBits = 10;
constexpr unsigned kFastMask = (1u << kFastBits) - 1;
constexpr int kMaxBits = 15;

// A canonical Huffman code, with what reading it bit by bit needs.
struct Code {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, 288> sorted{};  // symbols in code order
};

unsigned Reversed(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// The code of the lengths, and each symbol's bits as they come in the stream (codes), for
// symbols with a length. False for lengths that give more codes than bits allow; an incomplete
// code is taken, as decoders take it, and its unused codes fail when met.
bool Build(Code& c, const std::uint8_t* lengths, int symbols,
           std::array<std::uint16_t, 288>& codes) {
  c.count.fill(0);
  for (int s = 0; s < symbols; ++s) ++c.count[lengths[s]];
  c.count[0] = 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = (left << 1) - c.count[len];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, kMaxBits + 2> offset{};
  std::array<unsigned, kMaxBits + 1> next{};
  unsigned code = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    offset[len + 1] = std::uint16_t(offset[len] + c.count[len]);
    code = (code + c.count[len - 1]) << 1;
    next[len] = code;
  }
  for (int s = 0; s < symbols; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    c.sorted[offset[len]++] = std::uint16_t(s);
    codes[std::size_t(s)] = std::uint16_t(Reversed(next[len]++, len));
  }
  return true;
}

// Fills a table of the next kFastBits bits with entry(symbol, length) for every code that fits,
// and with empty where none does.
template <typename Entry>
void Fill(std::array<std::uint16_t, 1u << kFastBits>& table, const std::uint8_t* lengths,
          int symbols, const std::array<std::uint16_t, 288>& codes, std::uint16_t empty,
          Entry entry) {
  table.fill(empty);
  for (int s = 0; s < symbols; ++s) {
    const unsigned len = lengths[s];
    if (len == 0 || len > kFastBits) continue;
    const std::uint16_t value = entry(s, len);
    for (unsigned k = codes[std::size_t(s)]; k <= kFastMask; k += 1u << len) table[k] = value;
  }
}

// The next symbol, read bit by bit with at least 15 bits in hand: -1 for a code the lengths left
// unused.
int SlowSymbol(const Code& c, Bits& bits) {
  std::uint64_t next = bits.Held();
  int code = 0;
  int first = 0;
  int index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code |= int(next & 1);
    next >>= 1;
    const int count = c.count[len];
    if (code - count < first) {
      bits.Skip(unsigned(len));
      return c.sorted[std::size_t(index) + std::size_t(code - first)];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The tables a Huffman-coded block's symbols are skipped with. An entry holds the bits to skip
// for the symbol, its extra bits included; kMatch marks a length, after which a distance comes;
// kSpecial one read otherwise: the end of the block (kEnd), or a code too long for the table,
// unused or of no symbol, read bit by bit.
constexpr std::uint16_t kMatch = 0x20;
constexpr std::uint16_t kSpecial = 0x40;
constexpr std::uint16_t kEnd = 0x80;

struct BlockCodes {
  Code literals;
  Code distances;
  std::array<std::uint16_t, 1u << kFastBits> literalTable{};
  std::array<std::uint16_t, 1u << kFastBits> distanceTable{};
};

bool BuildBlock(BlockCodes& b, const std::uint8_t* literalLengths, int literalCount,
                const std::uint8_t* distanceLengths, int distanceCount) {
  std::array<std::uint16_t, 288> codes{};
  if (!Build(b.literals, literalLengths, literalCount, codes)) return false;
  Fill(b.literalTable, literalLengths, literalCount, codes, kSpecial, [](int s, unsigned len) {
    if (s < 256) return std::uint16_t(len);
    if (s == 256) return std::uint16_t(kSpecial | kEnd | len);
    if (s > 285) return kSpecial;
    return std::uint16_t(kMatch | (len + kLengthExtra[std::size_t(s - 257)]));
  });
  if (!Build(b.distances, distanceLengths, distanceCount, codes)) return false;
  Fill(b.distanceTable, distanceLengths, distanceCount, codes, kSpecial, [](int s, unsigned len) {
    return s > 29 ? kSpecial : std::uint16_t(len + kDistanceExtra[std::size_t(s)]);
  });
  return true;
}

// A symbol read the slow way: the literal or length whose entry is special, then the distance a
// length takes.
enum class Slow { Next, End, Bad };
Slow SkipSlowly(Bits& bits, const BlockCodes& b, unsigned entry) {
  if (entry & kSpecial) {
    if (entry & kEnd) {
      bits.Skip(entry & 31);
      return Slow::End;
    }
    const int symbol = SlowSymbol(b.literals, bits);
    if (symbol < 0 || symbol > 285) return Slow::Bad;
    if (symbol < 256) return Slow::Next;
    if (symbol == 256) return Slow::End;
    bits.Skip(kLengthExtra[std::size_t(symbol - 257)]);
  } else {
    bits.Skip(entry & 31);
  }
  const int distance = SlowSymbol(b.distances, bits);
  if (distance < 0 || distance > 29) return Slow::Bad;
  bits.Skip(kDistanceExtra[std::size_t(distance)]);
  return Slow::Next;
}

// Takes the next symbol of the block, with its extra bits and distance, when the tables give it
// at once: false, nothing taken, for one to be read the slow way. Literals and matches take the
// same way, without a branch between them: a literal's distance entry is looked up and not used.
inline bool FastSymbol(Bits& bits, const BlockCodes& b) {
  // At most 15 + 5 bits of length and 15 + 13 of distance.
  if (!bits.Refill()) return false;
  const std::uint64_t held = bits.Held();
  const unsigned entry = b.literalTable[held & kFastMask];
  const unsigned distance = b.distanceTable[(held >> (entry & 31)) & kFastMask];
  const unsigned match = 0u - ((entry >> 5) & 1u);
  if (((entry | (distance & match)) & kSpecial) != 0) return false;
  bits.SkipHeld((entry & 31) + (distance & 31 & match));
  return true;
}

const BlockCodes& FixedCodes() {
  static const BlockCodes codes = [] {
    BlockCodes c;
    std::array<std::uint8_t, 288> literals{};
    for (std::size_t s = 0; s < 288; ++s) literals[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    std::array<std::uint8_t, 30> distances{};
    distances.fill(5);
    BuildBlock(c, literals.data(), 288, distances.data(), 30);
    return c;
  }();
  return codes;
}

// Reads a dynamic block's code lengths and makes its tables.
bool ReadDynamicHeader(Bits& bits, BlockCodes& block) {
  const unsigned literalCount = bits.Take(5) + 257;
  const unsigned distanceCount = bits.Take(5) + 1;
  const unsigned lengthCodes = bits.Take(4) + 4;
  if (literalCount > 286 || distanceCount > 30) return false;
  static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> codeLengths{};
  for (unsigned i = 0; i < lengthCodes; ++i) codeLengths[kOrder[i]] = std::uint8_t(bits.Take(3));
  Code lengthCode;
  std::array<std::uint16_t, 288> codes{};
  if (!Build(lengthCode, codeLengths.data(), 19, codes)) return false;
  std::array<std::uint16_t, 1u << kFastBits> lengthTable{};
  Fill(lengthTable, codeLengths.data(), 19, codes, 0,
       [](int s, unsigned len) { return std::uint16_t(s << 4 | int(len)); });
  std::array<std::uint8_t, 286 + 30> lengths{};
  const unsigned total = literalCount + distanceCount;
  for (unsigned i = 0; i < total;) {
    if (bits.Over()) return false;
    bits.Refill();
    const unsigned entry = lengthTable[bits.Held() & kFastMask];
    if (entry == 0) return false;  // code-length codes are at most 7 bits: an unused code
    bits.Skip(entry & 15);
    const unsigned symbol = entry >> 4;
    if (symbol < 16) {
      lengths[i++] = std::uint8_t(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    unsigned times = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      repeated = lengths[i - 1];
      times = 3 + bits.Take(2);
    } else {
      times = symbol == 17 ? 3 + bits.Take(3) : 11 + bits.Take(7);
    }
    if (i + times > total) return false;
    for (unsigned k = 0; k < times; ++k) lengths[i++] = repeated;
  }
  if (lengths[256] == 0) return false;
  return BuildBlock(block, lengths.data(), int(literalCount), lengths.data() + literalCount,
                    int(distanceCount));
}

bool SkipStored(Bits& bits, std::size_t bytes) {
  bits.MoveTo((bits.At() + 7) & ~std::size_t(7));
  if (bits.At() / 8 + 4 > bytes) return false;
  const unsigned length = bits.Take(16);
  if (bits.Take(16) != (~length & 0xffffu)) return false;
  bits.MoveTo(bits.At() + std::size_t(length) * 8);
  return true;
}

void PutBig32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// Bytes a joined piece may take beyond its deflate stream: the stored block that ends it (up to
// one byte of header, four of length), and the bytes the block finder reads beyond the stream.
constexpr std::size_t kJoinBytes = 5;
constexpr std::size_t kReadBeyond = 16;

// A walk through the blocks of one stream.
struct Walk {
  explicit Walk(std::span<const std::uint8_t> d) : data(d), bits(d) {}
  std::span<const std::uint8_t> data;
  Bits bits;
  const BlockCodes* codes = nullptr;  // of the Huffman-coded block being read
  std::unique_ptr<BlockCodes> dynamic;
  std::size_t header = 0;  // where the block being read began
  bool final = false;
  bool ended = false;  // past the final block
};

// Reads on from the end of a block: headers, and stored blocks whole, until a Huffman-coded
// block's symbols begin or the final block is past. False for a damaged stream.
bool NextBlock(Walk& w) {
  for (;;) {
    if (w.bits.Over()) return false;
    if (w.final) {
      w.ended = true;
      return true;
    }
    w.header = w.bits.At();
    w.final = w.bits.Take(1) != 0;
    switch (w.bits.Take(2)) {
      case 0:
        if (!SkipStored(w.bits, w.data.size())) return false;
        break;
      case 1:
        w.codes = &FixedCodes();
        return !w.bits.Over();
      case 2:
        if (!w.dynamic) w.dynamic = std::make_unique<BlockCodes>();
        w.codes = w.dynamic.get();
        return ReadDynamicHeader(w.bits, *w.dynamic) && !w.bits.Over();
      default:
        return false;
    }
  }
}

// Reads the symbol FastSymbol left, and at the block's end goes on to the next block.
bool SlowStep(Walk& w) {
  if (w.bits.Over()) return false;
  w.bits.Refill();
  Bits slow = w.bits;
  const Slow read = SkipSlowly(slow, *w.codes, w.codes->literalTable[slow.Held() & kFastMask]);
  w.bits = slow;
  if (read == Slow::Bad) return false;
  return read == Slow::Next || NextBlock(w);
}

// Walks to the end; the reader is a local copy so that it stays in registers.
bool WalkOn(Walk& w) {
  while (!w.ended) {
    Bits bits = w.bits;
    const BlockCodes& codes = *w.codes;
    while (FastSymbol(bits, codes)) {
    }
    w.bits = bits;
    if (!SlowStep(w)) return false;
  }
  return true;
}

// Walks two streams to their ends, taking their symbols in turns while both are inside a
// Huffman-coded block: each symbol's table lookups wait on the one before, so the two streams'
// lookups overlap.
bool WalkBoth(Walk& x, Walk& y) {
  while (!x.ended && !y.ended) {
    Bits bx = x.bits;
    Bits by = y.bits;
    const BlockCodes& cx = *x.codes;
    const BlockCodes& cy = *y.codes;
    bool slowX = false;
    bool slowY = false;
    for (;;) {
      slowX = !FastSymbol(bx, cx);
      slowY = !FastSymbol(by, cy);
      if (slowX || slowY) break;
    }
    x.bits = bx;
    y.bits = by;
    if (slowX && !SlowStep(x)) return false;
    if (slowY && !SlowStep(y)) return false;
  }
  return WalkOn(x) && WalkOn(y);
}

bool Walked(const Walk& w, TLastBlock& last) {
  last = {w.header, w.bits.At()};
  return (w.bits.At() + 7) / 8 == w.data.size();
}

}  // namespace

bool FindLastBlock(std::span<const std::uint8_t> data, TLastBlock& last) {
  if (data.empty()) return false;
  Walk w(data);
  return NextBlock(w) && WalkOn(w) && Walked(w, last);
}

bool FindLastBlocks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                    TLastBlock& lastA, TLastBlock& lastB) {
  if (a.empty() || b.empty()) return false;
  Walk x(a);
  Walk y(b);
  return NextBlock(x) && NextBlock(y) && WalkBoth(x, y) && Walked(x, lastA) && Walked(y, lastB);
}

DeflatePieces::DeflatePieces(libdeflate_compressor* compressor, int level)
    : compressor_(compressor), level_(level) {}

namespace {

// The stream of a piece that is not the last made to go on into the next piece's: the final mark
// of its last block cleared, and three zero bits after that block's end, a stored block that is
// not the last, whose length, zero, follows at the next byte boundary. Gives the new size; the
// stream has kJoinBytes after it to grow into.
std::size_t Join(std::uint8_t* stream, const TLastBlock& block) {
  stream[block.headerBit >> 3] &= std::uint8_t(~(1u << (block.headerBit & 7)));
  stream[block.endBit >> 3] &= std::uint8_t((1u << (block.endBit & 7)) - 1);
  const std::size_t end = (block.endBit + 3 + 7) / 8;
  stream[end] = 0x00;
  stream[end + 1] = 0x00;
  stream[end + 2] = 0xff;
  stream[end + 3] = 0xff;
  return end + 4;
}

}  // namespace

// Deflates the piece into the buffer, after the stream's header when it is the first piece: gives
// the buffer, with where the deflate stream starts and its size; nullptr when it failed.
std::uint8_t* DeflatePieces::Deflate(std::span<const std::uint8_t> piece, KeptBuffer& buffer,
                                     std::size_t& streamAt, std::size_t& size) {
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor_, piece.size());
  std::uint8_t* out = buffer.Reserve(2 + bound + 4 + kJoinBytes + kReadBeyond);
  streamAt = 0;
  if (!started_) {
    // The header libdeflate writes for the level.
    const unsigned hint = level_ < 2 ? 0 : level_ < 6 ? 1 : level_ < 8 ? 2 : 3;
    unsigned header = 0x7800 | hint << 6;
    header |= 31 - header % 31;
    out[0] = std::uint8_t(header >> 8);
    out[1] = std::uint8_t(header);
    streamAt = 2;
    started_ = true;
  }
  adler_ = std::uint32_t(libdeflate_adler32(adler_, piece.data(), piece.size()));
  size =
      libdeflate_deflate_compress(compressor_, piece.data(), piece.size(), out + streamAt, bound);
  if (size == 0) {
    failure_ = "deflate";
    return nullptr;
  }
  std::memset(out + streamAt + size, 0, kJoinBytes + kReadBeyond);
  return out;
}

bool DeflatePieces::Hand(const Write& write, std::span<const std::uint8_t> bytes) {
  if (write(bytes)) return true;
  failure_ = "write";
  return false;
}

bool DeflatePieces::Add(std::span<const std::uint8_t> piece, bool last, const Write& write) {
  if (!started_ && last) {
    started_ = true;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor_, piece.size());
    std::uint8_t* out = out_.Reserve(bound);
    const std::size_t size =
        libdeflate_zlib_compress(compressor_, piece.data(), piece.size(), out, bound);
    if (size == 0) {
      failure_ = "deflate";
      return false;
    }
    return Hand(write, {out, size});
  }
  std::size_t at = 0;
  std::size_t size = 0;
  std::uint8_t* out = Deflate(piece, out_, at, size);
  if (!out) return false;
  std::uint8_t* waiting = waiting_.Data();
  if (last) {
    // The piece before has no partner left: it is read alone.
    if (waits_) {
      TLastBlock block;
      if (!FindLastBlock({waiting + waitingAt_, waitingSize_}, block)) {
        failure_ = "deflate";
        return false;
      }
      const std::size_t joined = Join(waiting + waitingAt_, block);
      waits_ = false;
      if (!Hand(write, {waiting, waitingAt_ + joined})) return false;
    }
    PutBig32(out + at + size, adler_);
    return Hand(write, {out, at + size + 4});
  }
  if (!waits_) {
    std::swap(out_, waiting_);
    waitingAt_ = at;
    waitingSize_ = size;
    waits_ = true;
    return true;
  }
  TLastBlock before;
  TLastBlock now;
  if (!FindLastBlocks({waiting + waitingAt_, waitingSize_}, {out + at, size}, before, now)) {
    failure_ = "deflate";
    return false;
  }
  waits_ = false;
  return Hand(write, {waiting, waitingAt_ + Join(waiting + waitingAt_, before)}) &&
         Hand(write, {out, at + Join(out + at, now)});
}

}  // namespace fexo
