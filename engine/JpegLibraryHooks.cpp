// Parts of libjpeg-turbo done by the engine: whole-picture coefficient arrays on kept picture
// memory (encoder and progressive decoder), and the count of Huffman symbols for optimised tables.
#include "engine/JpegLibraryHooks.h"

// clang-format off
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

// The library's table builder, exported by it but declared only in its internal headers.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

namespace fexo {

namespace {

// The method table of the library's entropy coder, as its internal header declares it.
struct EntropyEncoder {
  void (*startPass)(j_compress_ptr, boolean);
  boolean (*encodeMcu)(j_compress_ptr, JBLOCKROW*);
  void (*finishPass)(j_compress_ptr);
};

// Magnitude classes beyond these mean a coefficient no 8-bit picture gives.
constexpr int kMaxAcBits = 10;
constexpr int kMaxDcBits = kMaxAcBits + 1;

// The zigzag order: the natural (row by row) position of each coded position.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// For each byte of a mask in natural order (byte j: positions 8j to 8j + 7), the same bits in
// zigzag order.
struct ZigzagMasks {
  std::uint64_t table[8][256];
  constexpr ZigzagMasks() : table() {
    int zigzag[64] = {};
    for (int k = 0; k < 64; ++k) zigzag[kNatural[k]] = k;
    for (int j = 0; j < 8; ++j) {
      for (int byte = 0; byte < 256; ++byte) {
        std::uint64_t mask = 0;
        for (int b = 0; b < 8; ++b) {
          if (byte & (1 << b)) mask |= std::uint64_t(1) << zigzag[8 * j + b];
        }
        table[j][byte] = mask;
      }
    }
  }
};
constexpr ZigzagMasks kZigzag;

// Bit b set for each non-zero coefficient at natural position b.
std::uint64_t NonZeroNatural(const JCOEF* block) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (std::ptrdiff_t i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= std::uint64_t(~_mm_movemask_epi8(zeros) & 0xffff) << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= std::uint64_t(block[i] != 0) << i;
  return mask;
#endif
}

int MagnitudeBits(int value) {
  const unsigned magnitude = unsigned(std::abs(value));
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

}  // namespace

JpegLibraryHooks& JpegLibraryHooks::Of(j_common_ptr info) {
  return *static_cast<JpegLibraryHooks*>(info->client_data);
}

void JpegLibraryHooks::InstallMemory(j_compress_ptr info) {
  InstallMethods(reinterpret_cast<j_common_ptr>(info));
}

void JpegLibraryHooks::InstallMemory(j_decompress_ptr info) {
  // What the coefficient arrays of a multi-scan picture will take: per component, whole MCUs.
  std::uint64_t total = 0;
  for (int ci = 0; ci < info->num_components; ++ci) {
    const jpeg_component_info& c = info->comp_info[ci];
    const auto roundUp = [](std::uint64_t n, int unit) {
      return (n + std::uint64_t(unit) - 1) / std::uint64_t(unit) * std::uint64_t(unit);
    };
    total += roundUp(c.width_in_blocks, std::max(1, c.h_samp_factor)) *
             roundUp(c.height_in_blocks, std::max(1, c.v_samp_factor)) * sizeof(JBLOCK);
  }
  // Room for the library's own working memory beside them.
  constexpr std::uint64_t kMargin = std::uint64_t(64) << 20;
  const long limit = info->mem->max_memory_to_use;
  if (limit > 0 && total + kMargin > std::uint64_t(limit)) return;
  InstallMethods(reinterpret_cast<j_common_ptr>(info));
}

void JpegLibraryHooks::InstallMethods(j_common_ptr info) {
  info->client_data = this;
  jpeg_memory_mgr* mem = info->mem;
  request_ = mem->request_virt_barray;
  realize_ = mem->realize_virt_arrays;
  access_ = mem->access_virt_barray;
  mem->request_virt_barray = Request;
  mem->realize_virt_arrays = Realize;
  mem->access_virt_barray = Access;
}

JpegLibraryHooks::Array* JpegLibraryHooks::Ours(jvirt_barray_ptr array) {
  for (int i = 0; i < count_; ++i) {
    if (reinterpret_cast<jvirt_barray_ptr>(&arrays_[std::size_t(i)]) == array) {
      return &arrays_[std::size_t(i)];
    }
  }
  return nullptr;
}

// Arrays for the picture's lifetime, cleared when the library asks for it (the decoder of a
// progressive picture adds each scan to what is there); the encoder writes every block before it
// reads it.
jvirt_barray_ptr JpegLibraryHooks::Request(j_common_ptr info, int pool, boolean preZero,
                                           JDIMENSION blocksPerRow, JDIMENSION rows,
                                           JDIMENSION access) {
  JpegLibraryHooks& h = Of(info);
  if (pool != JPOOL_IMAGE || h.count_ == int(h.arrays_.size())) {
    return h.request_(info, pool, preZero, blocksPerRow, rows, access);
  }
  Array& a = h.arrays_[std::size_t(h.count_++)];
  a = Array{};
  a.blocksPerRow = blocksPerRow;
  a.rows = rows;
  a.window = std::max<JDIMENSION>(access, 1);
  a.cleared = preZero != FALSE;
  a.packed = info->is_decompressor == FALSE;
  return reinterpret_cast<jvirt_barray_ptr>(&a);
}

void JpegLibraryHooks::Realize(j_common_ptr info) {
  JpegLibraryHooks& h = Of(info);
  h.realize_(info);
  std::size_t total = 0;
  for (int i = 0; i < h.count_; ++i) {
    Array& a = h.arrays_[std::size_t(i)];
    if (a.packed) {
      // Only the rows in hand are whole.
      a.rowStarts = static_cast<JBLOCKARRAY>(
          info->mem->alloc_small(info, JPOOL_IMAGE, std::size_t(a.window) * sizeof(JBLOCKROW)));
      for (JDIMENSION r = 0; r < a.window; ++r) {
        a.rowStarts[r] = static_cast<JBLOCKROW>(info->mem->alloc_large(
            info, JPOOL_IMAGE, std::size_t(a.blocksPerRow) * sizeof(JBLOCK)));
      }
      a.rowData.assign(a.rows, nullptr);
    } else {
      total += std::size_t(a.blocksPerRow) * a.rows * sizeof(JBLOCK);
    }
  }
  if (total == 0) return;
  h.block_ = PictureBlock::Take(total);
  if (!h.block_) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
  auto* at = reinterpret_cast<JBLOCKROW>(h.block_.Data());
  for (int i = 0; i < h.count_; ++i) {
    Array& a = h.arrays_[std::size_t(i)];
    if (a.packed) continue;
    a.rowStarts = static_cast<JBLOCKARRAY>(
        info->mem->alloc_small(info, JPOOL_IMAGE, std::size_t(a.rows) * sizeof(JBLOCKROW)));
    // A block fresh from the system is all zeros already.
    if (a.cleared && !h.block_.Fresh()) {
      std::memset(static_cast<void*>(at), 0, std::size_t(a.blocksPerRow) * a.rows * sizeof(JBLOCK));
    }
    for (JDIMENSION r = 0; r < a.rows; ++r, at += a.blocksPerRow) a.rowStarts[r] = at;
  }
}

namespace {

// A row of blocks packed: per block, the mask of its non-zero coefficients (natural order), then
// those coefficients. Gives the bytes written; at most 8 + 128 per block, and up to 16 more bytes
// may be written beyond them.
std::size_t PackBlocksPlainly(const JBLOCK* blocks, JDIMENSION count, std::uint8_t* out) {
  std::uint8_t* at = out;
  for (JDIMENSION b = 0; b < count; ++b) {
    const JCOEF* c = blocks[b];
    const std::uint64_t mask = NonZeroNatural(c);
    std::memcpy(at, &mask, sizeof mask);
    at += sizeof mask;
    for (std::uint64_t m = mask; m != 0; m &= m - 1) {
      std::memcpy(at, c + __builtin_ctzll(m), sizeof(JCOEF));
      at += sizeof(JCOEF);
    }
  }
  return std::size_t(at - out);
}

// Reads up to 16 bytes beyond the packed row.
void UnpackBlocksPlainly(const std::uint8_t* in, JBLOCK* blocks, JDIMENSION count) {
  for (JDIMENSION b = 0; b < count; ++b) {
    JCOEF* c = blocks[b];
    std::uint64_t mask = 0;
    std::memcpy(&mask, in, sizeof mask);
    in += sizeof mask;
    std::memset(static_cast<void*>(c), 0, sizeof(JBLOCK));
    for (std::uint64_t m = mask; m != 0; m &= m - 1) {
      std::memcpy(c + __builtin_ctzll(m), in, sizeof(JCOEF));
      in += sizeof(JCOEF);
    }
  }
}

// For each byte of a mask (eight coefficients), the byte shuffles that move its set coefficients
// together at the front (pack) and back to their places (unpack), and how many there are.
struct ShuffleTables {
  std::uint8_t pack[256][16];
  std::uint8_t unpack[256][16];
  std::uint8_t count[256];
  constexpr ShuffleTables() : pack(), unpack(), count() {
    for (int m = 0; m < 256; ++m) {
      int n = 0;
      for (int k = 0; k < 8; ++k) {
        unpack[m][std::size_t(2) * k] = 0x80;  // a zero byte
        unpack[m][std::size_t(2) * k + 1] = 0x80;
      }
      for (int k = 0; k < 8; ++k) {
        if (!(m & (1 << k))) continue;
        pack[m][std::size_t(2) * n] = std::uint8_t(2 * k);
        pack[m][std::size_t(2) * n + 1] = std::uint8_t(2 * k + 1);
        unpack[m][std::size_t(2) * k] = std::uint8_t(2 * n);
        unpack[m][std::size_t(2) * k + 1] = std::uint8_t(2 * n + 1);
        ++n;
      }
      for (int k = 2 * n; k < 16; ++k) pack[m][k] = 0x80;
      count[m] = std::uint8_t(n);
    }
  }
};
constexpr ShuffleTables kShuffles;

#ifdef __SSE2__
__attribute__((target("ssse3"))) std::size_t PackBlocksShuffled(const JBLOCK* blocks,
                                                                JDIMENSION count,
                                                                std::uint8_t* out) {
  std::uint8_t* at = out;
  for (JDIMENSION b = 0; b < count; ++b) {
    const JCOEF* c = blocks[b];
    const std::uint64_t mask = NonZeroNatural(c);
    std::memcpy(at, &mask, sizeof mask);
    at += sizeof mask;
    for (int g = 0; g < 8; ++g) {
      const unsigned m = unsigned(mask >> (8 * g)) & 0xff;
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + std::ptrdiff_t(8) * g));
      const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffles.pack[m]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(v, order));
      at += std::ptrdiff_t(2) * kShuffles.count[m];
    }
  }
  return std::size_t(at - out);
}

__attribute__((target("ssse3"))) void UnpackBlocksShuffled(const std::uint8_t* in, JBLOCK* blocks,
                                                           JDIMENSION count) {
  for (JDIMENSION b = 0; b < count; ++b) {
    JCOEF* c = blocks[b];
    std::uint64_t mask = 0;
    std::memcpy(&mask, in, sizeof mask);
    in += sizeof mask;
    for (int g = 0; g < 8; ++g) {
      const unsigned m = unsigned(mask >> (8 * g)) & 0xff;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShuffles.unpack[m]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c + std::ptrdiff_t(8) * g),
                       _mm_shuffle_epi8(v, order));
      in += std::ptrdiff_t(2) * kShuffles.count[m];
    }
  }
}

const bool kShuffles3 = __builtin_cpu_supports("ssse3");
#endif

std::size_t PackBlocks(const JBLOCK* blocks, JDIMENSION count, std::uint8_t* out) {
#ifdef __SSE2__
  if (kShuffles3) return PackBlocksShuffled(blocks, count, out);
#endif
  return PackBlocksPlainly(blocks, count, out);
}

void UnpackBlocks(const std::uint8_t* in, JBLOCK* blocks, JDIMENSION count) {
#ifdef __SSE2__
  if (kShuffles3) return UnpackBlocksShuffled(in, blocks, count);
#endif
  UnpackBlocksPlainly(in, blocks, count);
}

constexpr std::size_t kPackedChunkBytes = std::size_t(256) << 10;
constexpr std::size_t kBeyondRow = 16;

}  // namespace

// Room for bytes of packed rows; throws std::bad_alloc when there is no memory.
std::uint8_t* JpegLibraryHooks::PackedSpace(std::size_t bytes) {
  if (bytes > chunkLeft_) {
    const std::size_t size = std::max(bytes, kPackedChunkBytes);
    // Packing writes, and unpacking reads, up to 16 bytes beyond a row.
    chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size + kBeyondRow));
    chunkAt_ = chunks_.back().get();
    chunkLeft_ = size;
  }
  return chunkAt_;
}

// The rows in hand, written since they were taken, packed.
void JpegLibraryHooks::PackRows(Array& a) {
  const std::size_t most = std::size_t(a.blocksPerRow) * (sizeof(std::uint64_t) + sizeof(JBLOCK));
  for (JDIMENSION r = 0; r < a.count; ++r) {
    std::uint8_t* at = PackedSpace(most);
    const std::size_t used = PackBlocks(a.rowStarts[r], a.blocksPerRow, at);
    a.rowData[a.first + r] = at;
    chunkAt_ += used;
    chunkLeft_ -= used;
  }
  a.dirty = false;
}

JBLOCKARRAY JpegLibraryHooks::Access(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION first,
                                     JDIMENSION rows, boolean writable) {
  JpegLibraryHooks& h = Of(info);
  Array* a = h.Ours(array);
  if (!a) return h.access_(info, array, first, rows, writable);
  if (!a->rowStarts || first > a->rows || rows > a->rows - first) {
    ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
  }
  if (!a->packed) return a->rowStarts + first;
  if (rows > a->window) ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
  if (first != a->first || rows > a->count) {
    bool noMemory = false;
    try {
      if (a->dirty) h.PackRows(*a);
    } catch (const std::bad_alloc&) {
      noMemory = true;
    }
    if (noMemory) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
    for (JDIMENSION r = 0; r < rows; ++r) {
      if (const std::uint8_t* packed = a->rowData[first + r]) {
        UnpackBlocks(packed, a->rowStarts[r], a->blocksPerRow);
      } else {
        // A row never written: the encoder writes every block before it reads it.
        std::memset(static_cast<void*>(a->rowStarts[r]), 0,
                    std::size_t(a->blocksPerRow) * sizeof(JBLOCK));
      }
    }
    a->first = first;
    a->count = rows;
  }
  if (writable) a->dirty = true;
  return a->rowStarts;
}

bool JpegLibraryHooks::InstallCounting(j_compress_ptr info) {
  if (!info->optimize_coding || info->progressive_mode || info->arith_code ||
      info->restart_interval != 0 || info->num_scans != 1 || info->comps_in_scan < 1 ||
      info->comps_in_scan > MAX_COMPS_IN_SCAN || info->blocks_in_MCU > C_MAX_BLOCKS_IN_MCU) {
    return false;
  }
  for (int ci = 0; ci < info->comps_in_scan; ++ci) {
    const jpeg_component_info* c = info->cur_comp_info[ci];
    if (c->dc_tbl_no < 0 || c->dc_tbl_no >= NUM_HUFF_TBLS || c->ac_tbl_no < 0 ||
        c->ac_tbl_no >= NUM_HUFF_TBLS) {
      return false;
    }
  }
  info->client_data = this;
  auto* entropy = reinterpret_cast<EntropyEncoder*>(info->entropy);
  // The counting pass has just started; the coding pass's start puts the library's own methods
  // back.
  entropy->encodeMcu = CountMcu;
  entropy->finishPass = FinishCounting;
  return true;
}

// Per block: the DC difference's magnitude class, then for each non-zero AC coefficient in zigzag
// order its run of zeros (in runs of 16 first) and magnitude class, and an end of block when
// zeros remain; the library's count, symbol for symbol.
boolean JpegLibraryHooks::CountMcu(j_compress_ptr info, JBLOCKROW* blocks) {
  JpegLibraryHooks& h = Of(reinterpret_cast<j_common_ptr>(info));
  for (int b = 0; b < info->blocks_in_MCU; ++b) {
    const int ci = info->MCU_membership[b];
    const jpeg_component_info* component = info->cur_comp_info[ci];
    long* dc = h.dcCounts_[std::size_t(component->dc_tbl_no)].data();
    long* ac = h.acCounts_[std::size_t(component->ac_tbl_no)].data();
    const JCOEF* block = blocks[b][0];

    const int dcBits = MagnitudeBits(block[0] - h.lastDc_[std::size_t(ci)]);
    if (dcBits > kMaxDcBits) ERREXIT(info, JERR_BAD_DCT_COEF);
    ++dc[dcBits];
    h.lastDc_[std::size_t(ci)] = block[0];

    const std::uint64_t natural = NonZeroNatural(block);
    std::uint64_t zigzag = 0;
    for (int j = 0; j < 8; ++j) zigzag |= kZigzag.table[j][(natural >> (8 * j)) & 0xff];
    zigzag &= ~std::uint64_t(1);  // the DC coefficient is counted above
    int last = 0;
    while (zigzag) {
      const int k = __builtin_ctzll(zigzag);
      zigzag &= zigzag - 1;
      int run = k - last - 1;
      for (; run > 15; run -= 16) ++ac[0xf0];
      const int bits = MagnitudeBits(block[kNatural[k]]);
      if (bits > kMaxAcBits) ERREXIT(info, JERR_BAD_DCT_COEF);
      ++ac[(run << 4) + bits];
      last = k;
    }
    if (last < 63) ++ac[0];
  }
  return TRUE;
}

void JpegLibraryHooks::FinishCounting(j_compress_ptr info) {
  JpegLibraryHooks& h = Of(reinterpret_cast<j_common_ptr>(info));
  bool dcDone[NUM_HUFF_TBLS] = {};
  bool acDone[NUM_HUFF_TBLS] = {};
  for (int ci = 0; ci < info->comps_in_scan; ++ci) {
    const jpeg_component_info* c = info->cur_comp_info[ci];
    if (!dcDone[c->dc_tbl_no]) {
      JHUFF_TBL*& table = info->dc_huff_tbl_ptrs[c->dc_tbl_no];
      if (!table) table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(info));
      jpeg_gen_optimal_table(info, table, h.dcCounts_[std::size_t(c->dc_tbl_no)].data());
      dcDone[c->dc_tbl_no] = true;
    }
    if (!acDone[c->ac_tbl_no]) {
      JHUFF_TBL*& table = info->ac_huff_tbl_ptrs[c->ac_tbl_no];
      if (!table) table = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(info));
      jpeg_gen_optimal_table(info, table, h.acCounts_[std::size_t(c->ac_tbl_no)].data());
      acDone[c->ac_tbl_no] = true;
    }
  }
}

}  // namespace fexo
