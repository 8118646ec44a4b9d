// Colour conversion and the two-colour gradient palette.
#include "raster/RGBImage.h"

#include <stdexcept>

namespace fexo {

TRGBA ColorToRGBA(std::uint32_t color) {
  TRGBA c;
  c.Red = static_cast<std::uint8_t>(color);
  c.Green = static_cast<std::uint8_t>(color >> 8);
  c.Blue = static_cast<std::uint8_t>(color >> 16);
  c.Alpha = 0;
  return c;
}

namespace {

// One channel of interior entry i. The quotient is formed first and the divisor is count - 2,
// so the entry before the last already reaches b (up to extended rounding).
std::uint8_t Interpolate(std::uint8_t a, std::uint8_t b, std::int32_t i, std::int32_t count) {
  const long double steps = static_cast<long double>(count - 2);
  if (b > a) {
    const long double step = static_cast<long double>(b - a) / steps * i;
    return static_cast<std::uint8_t>(a + static_cast<int>(step));
  }
  const long double step = static_cast<long double>(a - b) / steps * i;
  return static_cast<std::uint8_t>(a - static_cast<int>(step));
}

}  // namespace

TRGBPalette MakeGradientPalette(std::int32_t count, TRGBA startColor, TRGBA endColor) {
  if (count < 1) throw std::invalid_argument("gradient palette needs at least one colour");
  TRGBPalette palette(static_cast<std::size_t>(count));
  palette.front() = startColor;
  palette.back() = endColor;  // with one entry this replaces the start colour
  const TRGBA a = palette.front();
  const TRGBA b = palette.back();
  for (std::int32_t i = 1; i <= count - 2; ++i) {
    TRGBA& entry = palette[static_cast<std::size_t>(i)];
    entry.Red = Interpolate(a.Red, b.Red, i, count);
    entry.Green = Interpolate(a.Green, b.Green, i, count);
    entry.Blue = Interpolate(a.Blue, b.Blue, i, count);
    entry.Alpha = 0;
  }
  return palette;
}

}  // namespace fexo
