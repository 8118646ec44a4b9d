// TtovFormMask: one skin, its pictures and the composition of frames and the reflection layer.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

#include "singleton/Singleton.h"
#include "skin/FormRegions.h"

class QWidget;

namespace fexo {

// There is one skin per process (create it with TtovSingleton::Create<TtovFormMask>()); its
// creator fills the fields. The pictures belong to the skin image store (Tfrm_themes); the skin
// only points at them, and any of them may be absent (nullptr).
class TtovFormMask : public TtovSingleton {
 public:
  std::string Name;
  QImage* TopLeft = nullptr;
  QImage* TopCaption = nullptr;
  QImage* TopCaptionEnd = nullptr;
  QImage* TopBar = nullptr;
  QImage* TopRight = nullptr;
  QImage* MainLeft = nullptr;
  QImage* MainWnd = nullptr;
  QImage* MainRight = nullptr;
  QImage* BottomLeft = nullptr;
  QImage* BottomBar = nullptr;
  QImage* BottomRight = nullptr;
  QImage* CloseNormal = nullptr;
  QImage* CloseHover = nullptr;      // kept with the skin; nothing draws it
  std::int32_t CloseButtonLeft = 0;  // counted from the left edge of the TopRight piece
  std::int32_t CloseButtonTop = 0;
  QImage* Reflection = nullptr;

  // The caption background is always stretched to this width.
  static constexpr int kCaptionWidth = 220;

  // The frame for a window's client size: a 32-bit image with per-pixel alpha whose opaque
  // pixels are the window's shape. Applies PrepareAlpha to MainWnd first. A size too small for
  // the fixed pieces gets only the pieces that still fit; an empty size gives a null image.
  QImage ComposeFrame(const QWidget* window);
  QImage ComposeFrame(int width, int height);

  // The reflection layer stretched (twice) over the primary screen's size, or over `screen`;
  // a null image when the skin has no reflection picture.
  QImage BuildReflection() const;
  QImage BuildReflection(QSize screen) const;

  // Makes the picture 32-bit with alpha and lowers an opaque pixel (0, 0) to alpha 240; nothing
  // else changes, so a second call changes nothing.
  static void PrepareAlpha(QImage& picture);

  static TFormRegions ComputeRegions(const QImage& image) { return fexo::ComputeRegions(image); }
  // Cuts the window to the image's opaque pixels; an image without any leaves it as it is.
  static void ApplyRegion(QWidget* window, const QImage& image);

 protected:
  friend class TtovSingleton;
  TtovFormMask() = default;
};

}  // namespace fexo
