// The gradient canvas: palette first, then the chosen fill.
#include "raster/RGBGradientCanvas.h"

#include <stdexcept>

#include "raster/GradientFills.h"
#include "raster/RGBTexture.h"

namespace fexo {

void TRGBGradientCanvas::Run(Fill fill, std::int32_t count, TRGBA startColor, TRGBA endColor) {
  TRGBTexture* texture = Texture();
  // This is checked before the palette is built, so an unbound canvas throws logic_error even when
  // count is also invalid.
  if (texture == nullptr) throw std::logic_error("gradient canvas is not bound to a texture");
  // MakeGradientPalette throws on a count below 1 before the texture changes. SetPalette also
  // makes the image indexed, and the fill gets the same count, so every index it writes lies
  // within this palette.
  texture->SetPalette(MakeGradientPalette(count, startColor, endColor));
  fill(texture->Image(), count);
}

void TRGBGradientCanvas::DiagonalGradient(std::int32_t count, TRGBA startColor, TRGBA endColor) {
  // The five operations differ only in the fill function passed to Run.
  Run(&FillDiagonal, count, startColor, endColor);
}

void TRGBGradientCanvas::VerticalGradient(std::int32_t count, TRGBA startColor, TRGBA endColor) {
  Run(&FillVertical, count, startColor, endColor);
}

void TRGBGradientCanvas::HorizontalGradient(std::int32_t count, TRGBA startColor, TRGBA endColor) {
  Run(&FillHorizontal, count, startColor, endColor);
}

void TRGBGradientCanvas::RadialGradient(std::int32_t count, TRGBA startColor, TRGBA endColor) {
  Run(&FillRadial, count, startColor, endColor);
}

void TRGBGradientCanvas::WaveGradient(std::int32_t count, TRGBA startColor, TRGBA endColor) {
  Run(&FillWave, count, startColor, endColor);
}

}  // namespace fexo
