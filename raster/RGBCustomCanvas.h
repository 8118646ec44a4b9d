// The canvas base, bound to one texture it does not own, and the canvas kinds that so far only
// exist to be held by the composite canvas.
#pragma once

namespace fexo {

class TRGBTexture;

class TRGBCustomCanvas {
 public:
  TRGBCustomCanvas() = default;
  virtual ~TRGBCustomCanvas() = default;
  TRGBCustomCanvas(const TRGBCustomCanvas&) = delete;
  TRGBCustomCanvas& operator=(const TRGBCustomCanvas&) = delete;

  // The texture drawn into; null until bound. The texture must outlive every use of the canvas.
  TRGBTexture* Texture() const { return texture_; }
  virtual void SetTexture(TRGBTexture* texture) { texture_ = texture; }

 private:
  TRGBTexture* texture_ = nullptr;
};

class TRGBBresenhamCanvas : public TRGBCustomCanvas {};
class TRGBFractalCanvas : public TRGBCustomCanvas {};
class TRGBFillerCanvas : public TRGBCustomCanvas {};
class TRGBOverlayCanvas : public TRGBCustomCanvas {};
class TRGBFilterCanvas : public TRGBCustomCanvas {};

}  // namespace fexo
