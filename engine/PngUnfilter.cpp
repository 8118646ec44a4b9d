// Undoing the row filters of PNG picture data. Sub, average and Paeth depend on the pixel to the
// left, so their bytes cannot be done side by side; for 3- and 4-byte pixels one pixel at a time
// is done in SSE2 registers, without the branches that make the byte loop slow on photographs.
#include "engine/PngUnfilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace fexo {

bool UnfilterRowBytewise(std::uint8_t filter, const std::uint8_t* __restrict src,
                         std::uint8_t* __restrict dst, const std::uint8_t* __restrict prev,
                         std::size_t n, std::size_t bpp) {
  switch (filter) {
    case 0:
      std::memcpy(dst, src, n);
      return true;
    case 1:
      for (std::size_t i = 0; i < std::min(bpp, n); ++i) dst[i] = src[i];
      for (std::size_t i = bpp; i < n; ++i) dst[i] = std::uint8_t(src[i] + dst[i - bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) dst[i] = std::uint8_t(src[i] + prev[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < std::min(bpp, n); ++i)
        dst[i] = std::uint8_t(src[i] + (prev[i] >> 1));
      for (std::size_t i = bpp; i < n; ++i) {
        dst[i] = std::uint8_t(src[i] + ((dst[i - bpp] + prev[i]) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < std::min(bpp, n); ++i) dst[i] = std::uint8_t(src[i] + prev[i]);
      for (std::size_t i = bpp; i < n; ++i) {
        const int a = dst[i - bpp];
        const int b = prev[i];
        const int c = prev[i - bpp];
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        dst[i] = std::uint8_t(src[i] + ((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)));
      }
      return true;
    default:
      return false;
  }
}

#ifdef __SSE2__

namespace {

// One pixel of kBpp bytes in the low bytes of a register. The last pixel of a 3-byte row is
// moved as 3 bytes: a fourth would lie past the row.
template <int kBpp, bool kLast>
__m128i Load(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, kBpp == 4 || !kLast ? 4 : 3);
  return _mm_cvtsi32_si128(int(v));
}

template <int kBpp, bool kLast>
void Store(std::uint8_t* p, __m128i pixel) {
  const auto v = std::uint32_t(_mm_cvtsi128_si32(pixel));
  std::memcpy(p, &v, kBpp == 4 || !kLast ? 4 : 3);
}

// Runs step on every pixel of the row, the last one told apart.
template <int kBpp, typename Step>
void EachPixel(std::size_t n, Step step) {
  std::size_t i = 0;
  for (; i + kBpp < n; i += kBpp) step(i, std::false_type());
  if (i < n) step(i, std::true_type());
}

// The filters by pixel. A 4-byte store of a 3-byte pixel spills into the next pixel, which is
// written after it.
template <int kBpp>
void SubRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  __m128i a = _mm_setzero_si128();
  EachPixel<kBpp>(n, [&](std::size_t i, auto last) {
    constexpr bool kLast = decltype(last)::value;
    a = _mm_add_epi8(Load<kBpp, kLast>(src + i), a);
    Store<kBpp, kLast>(dst + i, a);
  });
}

template <int kBpp>
void AverageRow(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* prev,
                std::size_t n) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  EachPixel<kBpp>(n, [&](std::size_t i, auto last) {
    constexpr bool kLast = decltype(last)::value;
    const __m128i b = Load<kBpp, kLast>(prev + i);
    // (a + b) >> 1 in bytes: the rounded-up mean less the bit it rounded up.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(Load<kBpp, kLast>(src + i), mean);
    Store<kBpp, kLast>(dst + i, a);
  });
}

template <int kBpp>
void PaethRow(const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* prev, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;  // left, in 16-bit lanes
  __m128i c = zero;  // upper left
  EachPixel<kBpp>(n, [&](std::size_t i, auto last) {
    constexpr bool kLast = decltype(last)::value;
    const __m128i b = _mm_unpacklo_epi8(Load<kBpp, kLast>(prev + i), zero);
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i abc = _mm_add_epi16(bc, ac);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
    const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    // a when pa is least, else b when pb is, else c: the order the ties go in.
    const __m128i takeA = _mm_cmpeq_epi16(pa, least);
    const __m128i takeB = _mm_andnot_si128(takeA, _mm_cmpeq_epi16(pb, least));
    const __m128i takeC = _mm_andnot_si128(_mm_or_si128(takeA, takeB), _mm_set1_epi16(-1));
    const __m128i predictor = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(takeA, a), _mm_and_si128(takeB, b)), _mm_and_si128(takeC, c));
    const __m128i x =
        _mm_add_epi8(Load<kBpp, kLast>(src + i), _mm_packus_epi16(predictor, predictor));
    Store<kBpp, kLast>(dst + i, x);
    a = _mm_unpacklo_epi8(x, zero);
    c = b;
  });
}

template <int kBpp>
bool UnfilterPixels(std::uint8_t filter, const std::uint8_t* src, std::uint8_t* dst,
                    const std::uint8_t* prev, std::size_t n) {
  switch (filter) {
    case 1:
      SubRow<kBpp>(src, dst, n);
      return true;
    case 3:
      AverageRow<kBpp>(src, dst, prev, n);
      return true;
    case 4:
      PaethRow<kBpp>(src, dst, prev, n);
      return true;
    default:
      return UnfilterRowBytewise(filter, src, dst, prev, n, kBpp);
  }
}

}  // namespace

#endif

bool UnfilterRow(std::uint8_t filter, const std::uint8_t* src, std::uint8_t* dst,
                 const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
#ifdef __SSE2__
  if (n % bpp == 0) {
    if (bpp == 3) return UnfilterPixels<3>(filter, src, dst, prev, n);
    if (bpp == 4) return UnfilterPixels<4>(filter, src, dst, prev, n);
  }
#endif
  return UnfilterRowBytewise(filter, src, dst, prev, n, bpp);
}

}  // namespace fexo
