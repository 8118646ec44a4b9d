// The skin pictures: frame pieces, body, reflection, close glyphs, check-box and radio pictures.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tools/artwork/Artwork.h"

namespace fexo::artwork {
namespace {

// The frame pieces are cut from one model window whose top band, borders and bottom band have
// the pieces' sizes; the stretched pieces are cut where the model does not vary along the
// stretch. Model: top-left 37, caption 220, caption end 16, top bar 64, top-right 24.
constexpr int kModelW = 37 + 220 + 16 + 64 + 24;
// Height is the top band 33, one 64-pixel stretch of the side borders and the bottom band 24,
// giving 121; the width works out to 361.
constexpr int kModelH = 33 + 64 + 24;
// The caption end spans columns 257 to 272, and the top bar starts at 273.
constexpr int kCaptionEndX = 37 + 220;
constexpr int kTopBarX = kCaptionEndX + 16;
constexpr double kRadius = 7.0;
constexpr int kShelfTop = 8;  // the top bar lies lower than the caption band

const QColor kRim(212, 212, 204);
const QColor kShadow(28, 28, 27);
const QColor kOrange(255, 192, 0);

// Linear blend of the RGB channels with t clamped to 0..1; the result is always opaque. E.g. t =
// 0.5 between (112, 112, 106) and (76, 76, 72) gives (94, 94, 89).
QColor Mix(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The top edge of the shape at a column: the caption band at row 1, a smooth step down to the
// top bar's shelf across the caption end.
double TopEdge(double x) {
  // The step uses the smooth curve 3t² - 2t³. At x = 265, t = 0.5, so the edge is at 1 + 7 × 0.5 =
  // 4.5.
  if (x < kCaptionEndX) return 1.0;
  if (x >= kTopBarX) return kShelfTop;
  const double t = (x - kCaptionEndX) / 16.0;
  return 1.0 + (kShelfTop - 1.0) * t * t * (3.0 - 2.0 * t);
}

// How far a pixel lies outside the shape (<= 0 inside), for the rounded corners and the step.
double Outside(int x, int y) {
  // The outermost ring of pixels always gets the huge value 1e9. SoftenTwo tells these apart from
  // true edge distances by checking < 1e8.
  if (x < 1 || y < 1 || x > kModelW - 2 || y > kModelH - 2) return 1e9;
  // Distances are measured from the pixel centre.
  const double cx = x + 0.5, cy = y + 0.5;
  const double top = TopEdge(cx);
  if (cy < top) return top - cy;
  // A corner counts only in the quadrant beyond its arc centre. There the value is the distance
  // from the centre minus the radius, which is positive outside the arc; elsewhere it is -1.
  const auto corner = [&](double ox, double oy, bool left, bool up) {
    const bool in = (left ? cx < ox : cx > ox) && (up ? cy < oy : cy > oy);
    return in ? std::hypot(cx - ox, cy - oy) - kRadius : -1.0;
  };
  // The top-right arc is centred at shelf height because the top bar starts lower. The final -1
  // makes every interior pixel return -1.
  return std::max({corner(1 + kRadius, 1 + kRadius, true, true),
                   corner(kModelW - 1 - kRadius, kShelfTop + kRadius, false, true),
                   corner(1 + kRadius, kModelH - 1 - kRadius, true, false),
                   corner(kModelW - 1 - kRadius, kModelH - 1 - kRadius, false, false), -1.0});
}

bool Inside(int x, int y) { return Outside(x, y) <= 0; }

// A pixel becomes rim when it or any of its eight neighbours lies outside the shape. This gives a
// one-pixel rim that follows the corners and the step.
QColor FrameColor(int x, int y) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (!Inside(x + dx, y + dy)) return kRim;
    }
  }
  // With 361 × 121 this gives 348 and 96. The shadow is the rectangle outline at rows 32 and 97
  // and columns 11 and 349.
  const int bodyRight = kModelW - 13, bodyBottom = kModelH - 25;
  const bool onShadow = ((y == 32 || y == bodyBottom + 1) && x >= 11 && x <= bodyRight + 1) ||
                        ((x == 11 || x == bodyRight + 1) && y >= 32 && y <= bodyBottom + 1);
  if (onShadow) return kShadow;
  // Caption-band gradient: row 1 gives t = 0 and row 32 gives t = 1.
  if (y < 33 && x < kTopBarX) return Mix(QColor(112, 112, 106), QColor(76, 76, 72), (y - 1) / 31.0);
  // Top-bar gradient measured from the shelf. Rows above row 9 never get here, because they are
  // outside the shape or on the rim.
  if (y < 33) return Mix(QColor(62, 62, 59), QColor(48, 48, 46), (y - kShelfTop) / 24.0);
  return QColor(50, 50, 48);
}

// Pixels outside the shape are fully transparent black.
QImage ModelWindow() {
  QImage model(kModelW, kModelH, QImage::Format_ARGB32);
  for (int y = 0; y < kModelH; ++y) {
    for (int x = 0; x < kModelW; ++x)
      model.setPixelColor(x, y, Inside(x, y) ? FrameColor(x, y) : QColor(0, 0, 0, 0));
  }
  return model;
}

// Softens the two transparent pixels of a piece that lie nearest to its curved edge.
void SoftenTwo(QImage& model, QRect piece) {
  // Candidates skip the piece's first row and column and the outer ring. They are ordered by
  // distance, then by x, so ties go to the leftmost pixel. If fewer than two are found, only those
  // are painted.
  std::vector<std::pair<double, QPoint>> near;
  for (int y = piece.top() + 1; y <= piece.bottom(); ++y) {
    for (int x = piece.left() + 1; x <= piece.right(); ++x) {
      const double d = Outside(x, y);
      if (d > 0 && d < 1e8) near.push_back({d, QPoint(x, y)});
    }
  }
  std::sort(near.begin(), near.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.x() < b.second.x();
  });
  for (std::size_t i = 0; i < 2 && i < near.size(); ++i) {
    QColor c = kRim;
    c.setAlpha(120);
    model.setPixelColor(near[i].second, c);
  }
}

// Vertical gradient from (72, 72, 68) at row 0 to (50, 50, 48) at row 239.
QImage MainWindowBody() {
  QImage body(375, 240, QImage::Format_ARGB32);
  for (int y = 0; y < body.height(); ++y) {
    const QColor c = Mix(QColor(72, 72, 68), QColor(50, 50, 48), y / 239.0);
    for (int x = 0; x < body.width(); ++x) body.setPixelColor(x, y, c);
  }
  return body;
}

// A soft diagonal sheen; every pixel 30 % opaque.
QImage Reflection() {
  QImage image(640, 400, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // u runs from 0 at the top-left to just under 1 at the bottom-right.
      const double u = (x / 640.0 + y / 400.0) / 2.0;
      // A broad bump at u = 0.32 and a narrow, weaker one at 0.52. At u = 0.32, v is about 46 + 96
      // = 142. At u = 0.52, the sheen is about 0.094 + 0.6, which gives v = 112.
      const double sheen = std::exp(-std::pow((u - 0.32) / 0.13, 2)) +
                           0.6 * std::exp(-std::pow((u - 0.52) / 0.035, 2));
      const int v = std::clamp(int(46 + 96 * sheen), 0, 255);
      // Alpha 76 is the 30 %; blue is raised by 3, capped at 255.
      image.setPixelColor(x, y, QColor(v, v, std::min(255, v + 3), 76));
    }
  }
  return image;
}

// Unlike the other artwork groups, this one uses a plain, unpremultiplied ARGB32 picture.
QImage Blank16() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// Called once with the light normal cross and once with the orange hover cross.
QImage CloseGlyph(const QColor& cross) {
  QImage image = Blank16();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(130, 130, 124), 1));
  p.setBrush(QColor(38, 38, 36));
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  p.setPen(QPen(cross, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
  p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
  return image;
}

// A dark rounded box; checked adds the orange tick.
QImage CheckBox(bool checked) {
  QImage image = Blank16();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(208, 208, 202), 1));
  p.setBrush(QColor(32, 32, 30));
  p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
  if (checked) {
    QPainterPath tick;
    tick.moveTo(4.2, 8.3);
    tick.lineTo(7.0, 11.2);
    tick.lineTo(12.0, 4.6);
    p.setPen(QPen(kOrange, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
  return image;
}

// Same frame colours as the check box; checked adds an orange centre dot.
QImage RadioButton(bool checked) {
  QImage image = Blank16();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(208, 208, 202), 1));
  p.setBrush(QColor(32, 32, 30));
  p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  if (checked) {
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
  }
  return image;
}

// Writes resourcesDir/skin/<name>.png and returns false when the save fails.
bool Save(const QImage& image, const QString& dir, const char* name) {
  return image.convertToFormat(QImage::Format_ARGB32).save(dir + "/skin/" + name + ".png", "PNG");
}

bool DrawSkin(const QString& resourcesDir) {
  // Softening happens on the model before any piece is copied, so the copies of the top-left and
  // caption-end pieces carry the soft pixels.
  QImage model = ModelWindow();
  const QRect topLeft(0, 0, 37, 33), captionEnd(kCaptionEndX, 0, 16, 33);
  SoftenTwo(model, topLeft);
  SoftenTwo(model, captionEnd);
  const int right = kModelW, bottom = kModelH;
  // The 64-pixel pieces sample the stretched regions. The side pieces are 12 wide, taken from rows
  // 33 to 96, and include the shadow column (x 11 and x 349).
  const std::pair<const char*, QRect> pieces[] = {
      {"img_top_left", topLeft},
      {"img_top_caption", QRect(37, 0, 64, 33)},
      {"img_top_captionend", captionEnd},
      {"img_top_bar", QRect(kTopBarX, 0, 64, 33)},
      {"img_top_right", QRect(right - 24, 0, 24, 33)},
      {"img_main_left", QRect(0, 33, 12, 64)},
      {"img_main_right", QRect(right - 12, 33, 12, 64)},
      {"img_bottom_left", QRect(0, bottom - 24, 16, 24)},
      {"img_bottom_bar", QRect(16, bottom - 24, 64, 24)},
      {"img_bottom_right", QRect(right - 16, bottom - 24, 16, 24)},
  };
  bool ok = true;
  // Each save comes before "&& ok", so every file is still attempted after a failure.
  for (const auto& [name, rect] : pieces) ok = Save(model.copy(rect), resourcesDir, name) && ok;
  ok = Save(MainWindowBody(), resourcesDir, "img_main_wnd") && ok;
  ok = Save(Reflection(), resourcesDir, "img_reflection") && ok;
  ok = Save(CloseGlyph(QColor(224, 224, 218)), resourcesDir, "img_btn_close_normal") && ok;
  ok = Save(CloseGlyph(kOrange), resourcesDir, "img_btn_close_hover") && ok;
  ok = Save(CheckBox(false), resourcesDir, "img_ckb_normal") && ok;
  ok = Save(CheckBox(true), resourcesDir, "img_ckb_checked") && ok;
  ok = Save(RadioButton(false), resourcesDir, "img_rb_normal") && ok;
  ok = Save(RadioButton(true), resourcesDir, "img_rb_checked") && ok;
  return ok;
}

// Static construction enters DrawSkin into Groups() under the name "skin".
const GroupRegistrar kSkin("skin", DrawSkin);

}  // namespace
}  // namespace fexo::artwork
