// Frame composition, the reflection layer and window regions of a skin.
#include "skin/FormMask.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace fexo {

namespace {

// An absent piece counts as 0 wide and 0 high, so the pieces around it close up over its place.
int WidthOf(const QImage* p) { return p ? p->width() : 0; }
int HeightOf(const QImage* p) { return p ? p->height() : 0; }

void Draw(QPainter& painter, const QImage* piece, int left, int top) {
  if (piece && !piece->isNull()) painter.drawImage(left, top, *piece);
}

// Scales the piece to (left, top) - (right, bottom); an empty rectangle draws nothing.
void Stretch(QPainter& painter, const QImage* piece, int left, int top, int right, int bottom) {
  if (!piece || piece->isNull() || right <= left || bottom <= top) return;
  painter.drawImage(QRect(left, top, right - left, bottom - top), *piece);
}

}  // namespace

QImage TtovFormMask::ComposeFrame(const QWidget* window) {
  // A null window gives a null image, like an empty size.
  return window ? ComposeFrame(window->width(), window->height()) : QImage();
}

QImage TtovFormMask::ComposeFrame(int width, int height) {
  // This runs before the size check, so even a call with an empty size prepares MainWnd.
  if (MainWnd) PrepareAlpha(*MainWnd);
  if (width <= 0 || height <= 0) return QImage();
  QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);

  const int tl = WidthOf(TopLeft), ce = WidthOf(TopCaptionEnd), tr = WidthOf(TopRight);
  const int ml = WidthOf(MainLeft), mr = WidthOf(MainRight);
  const int bl = WidthOf(BottomLeft), br = WidthOf(BottomRight);
  // The top band is as tall as its tallest piece, so the side columns and the main area start
  // below every top piece.
  const int topH = std::max({HeightOf(TopLeft), HeightOf(TopCaption), HeightOf(TopCaptionEnd),
                             HeightOf(TopBar), HeightOf(TopRight)});
  const int botH = std::max({HeightOf(BottomLeft), HeightOf(BottomBar), HeightOf(BottomRight)});
  const int cw = kCaptionWidth;
  // The top bar gets whatever the fixed pieces leave, e.g. width 600 with pieces 10, 220, 20 and
  // 40 wide leaves 310, from x 250 to 560.
  const int tb = width - tl - cw - ce - tr;
  const int mw = width - ml - mr;
  const int bb = width - bl - br;
  // Negative when the height is below the two bands together; the side and main stretches then
  // draw nothing.
  const int mh = height - topH - botH;

  // Pieces keep their hard edges: the frame's alpha is the window's shape.
  QPainter painter(&result);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  Draw(painter, TopLeft, 0, 0);
  Stretch(painter, TopCaption, tl, 0, tl + cw, HeightOf(TopCaption));
  Draw(painter, TopCaptionEnd, tl + cw, 0);
  Stretch(painter, TopBar, tl + cw + ce, 0, tl + cw + ce + tb, HeightOf(TopBar));
  // With width 200 and the widths above, tb is -90, so the top bar is skipped and TopRight still
  // sits at x 250, clipped by the image edge.
  Draw(painter, TopRight, tl + cw + ce + std::max(tb, 0), 0);
  Stretch(painter, MainLeft, 0, topH, ml, topH + mh);
  Stretch(painter, MainWnd, ml, topH, ml + mw, topH + mh);
  Stretch(painter, MainRight, ml + mw, topH, ml + mw + mr, topH + mh);
  // With no room for the main area the bottom corners sit right under the top band.
  Draw(painter, BottomLeft, 0, topH + std::max(mh, 0));
  Stretch(painter, BottomBar, bl, topH + mh, bl + bb, topH + mh + botH);
  Draw(painter, BottomRight, bl + std::max(bb, 0), topH + std::max(mh, 0));
  painter.end();
  return result;
}

QImage TtovFormMask::BuildReflection() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the size is empty and the result is a null image.
  return BuildReflection(screen ? screen->size() : QSize());
}

QImage TtovFormMask::BuildReflection(QSize screen) const {
  if (!Reflection || Reflection->isNull() || screen.isEmpty()) return QImage();
  QImage result(screen, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  // The picture is scaled to the screen's size, so smooth sampling is used.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Twice: the 30 % opaque sheen ends about half opaque.
  painter.drawImage(result.rect(), *Reflection);
  // Source-over twice at 30 %: 0.3 + 0.3 × 0.7 = 0.51.
  painter.drawImage(result.rect(), *Reflection);
  return result;
}

void TtovFormMask::PrepareAlpha(QImage& picture) {
  if (picture.isNull()) return;
  if (picture.format() != QImage::Format_ARGB32 &&
      picture.format() != QImage::Format_ARGB32_Premultiplied) {
    // 32 bits with an alpha channel; a picture without alpha becomes opaque.
    picture.convertTo(QImage::Format_ARGB32);
  }
  // A picture under 2 × 2 is only converted; its corner stays as it is.
  if (picture.width() < 2 || picture.height() < 2) return;
  QColor corner = picture.pixelColor(0, 0);
  // Only an opaque corner is lowered, so a later call finds 240 and stops here.
  if (corner.alpha() != 255) return;
  corner.setAlpha(240);
  picture.setPixelColor(0, 0, corner);
}

void TtovFormMask::ApplyRegion(QWidget* window, const QImage& image) {
  if (!window) return;
  // Qualified to reach the namespace function that reads the image's alpha.
  const TFormRegions squares = fexo::ComputeRegions(image);
  // No opaque pixel gives no squares, and the window keeps whatever mask it had.
  if (squares.empty()) return;
  window->setMask(RegionFromSquares(squares));
  // Repaints so the new shape shows at once.
  window->update();
}

}  // namespace fexo
