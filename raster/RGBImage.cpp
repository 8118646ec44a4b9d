// Colour conversion and the two-colour gradient palette.
#include "raster/RGBImage.h"

#include <stdexcept>

#include "raster/ExtendedMath.h"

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

using raster_math::Ext;
using raster_math::Trunc;

// One channel of the interior entries: entry i is a + Trunc(step * i) with step the quotient
// (b - a) / (count - 2), formed first (or the same downward). The divisor is count - 2, so the
// entry before the last already reaches b (up to extended rounding).
class ChannelRamp {
 public:
  ChannelRamp(std::uint8_t a, std::uint8_t b, std::int32_t count)
      : a_(a),
        rising_(b > a),
        step_(count > 2 ? Ext(rising_ ? b - a : a - b) / Ext(count - 2) : Ext(0)) {}

  std::uint8_t At(std::int32_t i) const {
    const auto offset = static_cast<int>(Trunc(step_ * Ext(i)));
    return static_cast<std::uint8_t>(rising_ ? a_ + offset : a_ - offset);
  }

 private:
  int a_;
  bool rising_;
  Ext step_;
};

}  // namespace

TRGBPalette MakeGradientPalette(std::int32_t count, TRGBA startColor, TRGBA endColor) {
  if (count < 1) throw std::invalid_argument("gradient palette needs at least one colour");
  TRGBPalette palette(static_cast<std::size_t>(count));
  palette.front() = startColor;
  palette.back() = endColor;  // with one entry this replaces the start colour
  const TRGBA a = palette.front();
  const TRGBA b = palette.back();
  const ChannelRamp red(a.Red, b.Red, count);
  const ChannelRamp green(a.Green, b.Green, count);
  const ChannelRamp blue(a.Blue, b.Blue, count);
  for (std::int32_t i = 1; i <= count - 2; ++i) {
    TRGBA& entry = palette[static_cast<std::size_t>(i)];
    entry.Red = red.At(i);
    entry.Green = green.At(i);
    entry.Blue = blue.At(i);
    entry.Alpha = 0;
  }
  return palette;
}

}  // namespace fexo
