// The composite canvas: owns one canvas of each kind and binds them all to a texture at once.
#pragma once

#include <memory>

#include "raster/RGBCustomCanvas.h"
#include "raster/RGBGradientCanvas.h"

namespace fexo {

class TRGBCanvas : public TRGBCustomCanvas {
 public:
  TRGBCanvas();
  ~TRGBCanvas() override;

  // Binds this canvas and then each sub-canvas, in the order of the accessors below. The texture
  // stays the caller's.
  void SetTexture(TRGBTexture* texture) override;

  TRGBBresenhamCanvas& Bresenham() { return *bresenham_; }
  TRGBGradientCanvas& Gradient() { return *gradient_; }
  TRGBFractalCanvas& Fractal() { return *fractal_; }
  TRGBFillerCanvas& Filler() { return *filler_; }
  TRGBOverlayCanvas& Overlay() { return *overlay_; }
  TRGBFilterCanvas& Filter() { return *filter_; }

 private:
  std::unique_ptr<TRGBBresenhamCanvas> bresenham_;
  std::unique_ptr<TRGBGradientCanvas> gradient_;
  std::unique_ptr<TRGBFractalCanvas> fractal_;
  std::unique_ptr<TRGBFillerCanvas> filler_;
  std::unique_ptr<TRGBOverlayCanvas> overlay_;
  std::unique_ptr<TRGBFilterCanvas> filter_;
};

}  // namespace fexo
