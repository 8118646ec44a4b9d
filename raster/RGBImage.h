// Colour, palette and image records of the raster library, with the colour conversion and the
// two-colour gradient palette.
#pragma once

#include <cstdint>
#include <vector>

namespace fexo {

// One colour or one direct pixel, in the byte order of a BMP colour-table entry.
struct TRGBA {
  std::uint8_t Blue = 0;
  std::uint8_t Green = 0;
  std::uint8_t Red = 0;
  std::uint8_t Alpha = 0;

  friend bool operator==(const TRGBA&, const TRGBA&) = default;
};
static_assert(sizeof(TRGBA) == 4, "TRGBA is written to BMP streams byte for byte");

using TRGBPalette = std::vector<TRGBA>;
using TPixelData = std::vector<std::uint32_t>;

// A plain image: Width x Height pixel values, row 0 at the top, pixel (x, y) at y * Width + x.
// Indexed 0: each value is a direct colour (see RGBAValue); 1: each value indexes Palette.
struct TRGBImage {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint8_t Indexed = 0;
  TRGBPalette Palette;
  TPixelData Pixels;
};

// The colour read as one little-endian 32-bit value: Blue + Green << 8 + Red << 16 + Alpha << 24.
constexpr std::uint32_t RGBAValue(TRGBA c) {
  return std::uint32_t{c.Blue} | std::uint32_t{c.Green} << 8 | std::uint32_t{c.Red} << 16 |
         std::uint32_t{c.Alpha} << 24;
}

// The inverse of RGBAValue.
constexpr TRGBA RGBAFromValue(std::uint32_t v) {
  return TRGBA{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A toolkit colour value 0x00BBGGRR (red in the low byte) as a TRGBA with Alpha 0; the top byte
// is ignored.
TRGBA ColorToRGBA(std::uint32_t color);

// A palette of exactly count entries running from startColor (entry 0) to endColor (the last).
// Throws std::invalid_argument when count is below 1.
TRGBPalette MakeGradientPalette(std::int32_t count, TRGBA startColor, TRGBA endColor);

}  // namespace fexo
