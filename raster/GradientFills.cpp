// The five gradient fills. Every intermediate is evaluated in long double (80-bit extended on
// this platform) and the values named Single(...) in the rules are rounded to float and kept so;
// changing either precision moves indices at the band edges.
#include "raster/GradientFills.h"

#include <algorithm>
#include <cmath>

#include "raster/ExtendedMath.h"

namespace fexo {
namespace {

using raster_math::Ext;
using raster_math::Single;
using raster_math::Trunc;

std::uint32_t Clamp(std::int64_t v, std::int32_t count) {
  if (v > count - 1) v = count - 1;
  if (v < 0) v = 0;
  return static_cast<std::uint32_t>(v);
}

bool HasPixels(const TRGBImage& image) { return image.Width != 0 && image.Height != 0; }

std::uint32_t* Row(TRGBImage& image, std::uint32_t y) {
  return image.Pixels.data() + std::size_t{y} * image.Width;
}

}  // namespace

void FillDiagonal(TRGBImage& image, std::int32_t count) {
  if (!HasPixels(image)) return;
  const float sx = Single(Ext(count) / Ext(image.Width));
  const float sy = Single(Ext(count) / Ext(image.Height));
  const auto last = static_cast<std::uint32_t>(count - 1);
  for (std::uint32_t y = 0; y < image.Height; ++y) {
    const Ext rowTerm = Ext(y) * Ext(sy);
    std::uint32_t* row = Row(image, y);
    std::uint32_t x = 0;
    // Rounding and truncation keep the sum's order, so a row that reaches the end colour keeps it.
    for (; x < image.Width; ++x) {
      row[x] = Clamp(Trunc(rowTerm + Ext(x) * Ext(sx)), count);
      if (row[x] == last) break;
    }
    if (x < image.Width) std::fill(row + x + 1, row + image.Width, last);
  }
}

void FillVertical(TRGBImage& image, std::int32_t count) {
  if (!HasPixels(image)) return;
  const float sy = Single(Ext(count) / Ext(image.Height));
  for (std::uint32_t y = 0; y < image.Height; ++y) {
    std::uint32_t* row = Row(image, y);
    std::fill(row, row + image.Width, Clamp(Trunc(Ext(y) * Ext(sy)), count));
  }
}

void FillHorizontal(TRGBImage& image, std::int32_t count) {
  if (!HasPixels(image)) return;
  const float sx = Single(Ext(count) / Ext(image.Width));
  std::uint32_t* first = Row(image, 0);
  for (std::uint32_t x = 0; x < image.Width; ++x) first[x] = Clamp(Trunc(Ext(x) * Ext(sx)), count);
  for (std::uint32_t y = 1; y < image.Height; ++y) {
    std::copy(first, first + image.Width, Row(image, y));
  }
}

// The centre is (W, H), just beyond the bottom-right pixel, and the inner radius is W. Squared
// distances are exact integers: W x H fits in 32 bits, so W^2 + H^2 fits in 64.
void FillRadial(TRGBImage& image, std::int32_t count) {
  if (!HasPixels(image)) return;
  const std::uint64_t w = image.Width;
  const std::uint64_t h = image.Height;
  const float d = Single(std::sqrt(Ext(w * w + h * h)));
  const float wf = Single(Ext(w));
  const float k = Single(Ext(count) / (Ext(d) - Ext(wf)));
  const std::uint64_t innerSquare = w * w;
  for (std::uint32_t y = 0; y < image.Height; ++y) {
    const std::uint64_t dy = h - y;
    std::uint32_t* row = Row(image, y);
    for (std::uint32_t x = 0; x < image.Width; ++x) {
      const std::uint64_t dx = w - x;
      const std::uint64_t square = dx * dx + dy * dy;
      // Within the inner radius the rounded distance is at most Wf, so t is 0 and the index n.
      if (square <= innerSquare) {
        row[x] = Clamp(count, count);
        continue;
      }
      const float dist = Single(std::sqrt(Ext(square)));
      float t = Single(Ext(dist) - Ext(wf));
      if (t < 0) t = 0;
      row[x] = Clamp(count - Trunc(Ext(k) * Ext(t)), count);
    }
  }
}

namespace {

// c of a column: the curve's height counted from the bottom row, 0..H-1.
std::uint32_t WaveCurveHeight(std::uint32_t x, std::uint32_t width, std::uint32_t height) {
  const float u = Single(Ext(x) * 2.66L / Ext(width) + (-1.33L));
  const float g = Single(Ext(u) * Ext(u) * Ext(u) - Ext(u));
  const float f = Single(Ext(g) + 1);
  std::int64_t c = Trunc(Ext(f) / 2 * Ext(height));
  if (c < 0) c = 0;
  if (c > std::int64_t{height} - 1) c = std::int64_t{height} - 1;
  return static_cast<std::uint32_t>(c);
}

// Trunc(j / m * top) for j = 0, 1, 2, ... in turn, as extended arithmetic gives it, with no
// division per value. The exact quotient advances by whole and remainder steps. Where its
// fraction is not 0 it is at least 1 / m away from an integer, while the two roundings of the
// extended evaluation move it by less than top * 2^-63 < 1 / m (top < 2^31, m < 2^32), so both
// truncate alike. Where the fraction is 0 the extended value may fall just short, so it is
// evaluated as such.
class RatioSteps {
 public:
  RatioSteps(std::uint32_t m, std::uint32_t top)
      : m_(m), top_(top), wholeStep_(top / m), remainderStep_(top % m) {}

  std::uint32_t Next() {
    const std::uint32_t value =
        remainder_ != 0 ? whole_ : static_cast<std::uint32_t>(Trunc(Ext(j_) / Ext(m_) * Ext(top_)));
    ++j_;
    whole_ += wholeStep_;
    remainder_ += remainderStep_;
    if (remainder_ >= m_) {
      remainder_ -= m_;
      ++whole_;
    }
    return value;
  }

 private:
  std::uint64_t m_;
  std::uint32_t top_;
  std::uint64_t wholeStep_;
  std::uint64_t remainderStep_;
  std::uint64_t j_ = 0;
  std::uint64_t whole_ = 0;
  std::uint64_t remainder_ = 0;
};

}  // namespace

// Above the curve the index rises from the top row to the curve row r; below it, it falls from
// the curve toward the bottom row. Every value lies within 0..n-1 without clamping.
void FillWave(TRGBImage& image, std::int32_t count) {
  if (!HasPixels(image)) return;
  const std::uint32_t width = image.Width;
  const std::uint32_t height = image.Height;
  const auto top = static_cast<std::uint32_t>(count - 1);
  std::uint32_t* pixels = image.Pixels.data();
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint32_t c = WaveCurveHeight(x, width, height);
    const std::uint32_t r = height - 1 - c;
    std::uint32_t* column = pixels + x;
    // Rows 0..r get Trunc(y / max(r, 1) * top).
    RatioSteps above(std::max(r, 1u), top);
    for (std::uint32_t y = 0; y <= r; ++y) column[std::size_t{y} * width] = above.Next();
    // Rows r+1..H-1 get Trunc((H - y) / c * top): j = H - y runs from 1 at the bottom up to c.
    if (c == 0) continue;
    RatioSteps below(c, top);
    below.Next();
    for (std::uint32_t j = 1; j <= c; ++j) column[std::size_t{height - j} * width] = below.Next();
  }
}

}  // namespace fexo
