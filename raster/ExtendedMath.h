// Internal arithmetic helpers of the raster library: 80-bit extended intermediates, rounding to
// 32-bit floats, and a fast truncation that stays defined for any value.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace fexo::raster_math {

// long double is the x87 80-bit extended format on the platforms we build for.
using Ext = long double;
static_assert(std::numeric_limits<Ext>::digits >= 64,
              "the fills' indices rely on at least 64-bit intermediate precision");

inline float Single(Ext v) { return static_cast<float>(v); }

// Truncation toward zero that stays defined for any value: NaN gives 0 and the result is held
// within +-2^62, far beyond any index, so degenerate sizes cannot overflow the conversion.
// A plain cast switches the x87 rounding mode for every value, which costs more than the rest
// of a fill; instead the value goes through double, which lands within one of the result below
// 2^52, and exact comparisons in long double settle it.
inline std::int64_t Trunc(Ext v) {
  constexpr Ext kExact = 4503599627370496.0L;     // 2^52
  constexpr Ext kLimit = 4611686018427387904.0L;  // 2^62
  if (v > -kExact && v < kExact) {
    auto i = static_cast<std::int64_t>(static_cast<double>(v));
    if (v >= 0) {
      if (Ext(i) > v) {
        --i;
      } else if (Ext(i + 1) <= v) {
        ++i;
      }
    } else {
      if (Ext(i) < v) {
        ++i;
      } else if (Ext(i - 1) >= v) {
        --i;
      }
    }
    return i;
  }
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return std::int64_t{1} << 62;
  if (v <= -kLimit) return -(std::int64_t{1} << 62);
  return static_cast<std::int64_t>(v);
}

}  // namespace fexo::raster_math
