// The gradient canvas: five fills that give the bound texture a two-colour palette and an index
// in every pixel.
#pragma once

#include <cstdint>

#include "raster/RGBCustomCanvas.h"
#include "raster/RGBImage.h"

namespace fexo {

// Each operation sets MakeGradientPalette(count, startColor, endColor) on the bound texture and
// overwrites every pixel with an index into it. Throws std::logic_error when no texture is bound
// and std::invalid_argument when count is below 1; a texture without pixels gets the palette only.
class TRGBGradientCanvas : public TRGBCustomCanvas {
 public:
  // From the top-left corner to the anti-diagonal; the lower-right half holds the end colour.
  void DiagonalGradient(std::int32_t count, TRGBA startColor, TRGBA endColor);
  // Top to bottom.
  void VerticalGradient(std::int32_t count, TRGBA startColor, TRGBA endColor);
  // Left to right.
  void HorizontalGradient(std::int32_t count, TRGBA startColor, TRGBA endColor);
  // The end colour around the bottom-right corner, falling to the start colour at the top-left.
  void RadialGradient(std::int32_t count, TRGBA startColor, TRGBA endColor);
  // Rising to and falling from the cubic curve u^3 - u drawn across the image.
  void WaveGradient(std::int32_t count, TRGBA startColor, TRGBA endColor);

 private:
  using Fill = void (*)(TRGBImage&, std::int32_t);
  void Run(Fill fill, std::int32_t count, TRGBA startColor, TRGBA endColor);
};

}  // namespace fexo
