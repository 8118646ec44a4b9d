// The composite canvas and its six owned sub-canvases.
#include "raster/RGBCanvas.h"

namespace fexo {

// Each sub-canvas is created here and owned for the canvas's lifetime, so the accessors never
// dereference null; all start unbound.
TRGBCanvas::TRGBCanvas()
    : bresenham_(std::make_unique<TRGBBresenhamCanvas>()),
      gradient_(std::make_unique<TRGBGradientCanvas>()),
      fractal_(std::make_unique<TRGBFractalCanvas>()),
      filler_(std::make_unique<TRGBFillerCanvas>()),
      overlay_(std::make_unique<TRGBOverlayCanvas>()),
      filter_(std::make_unique<TRGBFilterCanvas>()) {}

TRGBCanvas::~TRGBCanvas() = default;

void TRGBCanvas::SetTexture(TRGBTexture* texture) {
  // Each sub-canvas holds its own pointer, so only this override keeps all seven bound to the same
  // texture.
  TRGBCustomCanvas::SetTexture(texture);
  bresenham_->SetTexture(texture);
  gradient_->SetTexture(texture);
  fractal_->SetTexture(texture);
  filler_->SetTexture(texture);
  overlay_->SetTexture(texture);
  filter_->SetTexture(texture);
}

}  // namespace fexo
