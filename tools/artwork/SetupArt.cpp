// The setup wizard's pictures: the four button faces, the three step-status images and the shield.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "tools/artwork/Artwork.h"

namespace fexo::artwork {
namespace {

const QColor kOrange(255, 192, 0);
const QColor kAsh(50, 50, 48);  // the window body behind the buttons
const QColor kLight(208, 208, 202);
const QColor kDark(32, 32, 30);

enum class Mark { kForward, kBack, kCross, kTick };

void DrawMark(QPainter& p, Mark mark, const QColor& colour) {
  p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  switch (mark) {
    case Mark::kForward:
      p.drawLine(QPointF(112, 13), QPointF(124, 13));
      p.drawLine(QPointF(119, 8), QPointF(124, 13));
      p.drawLine(QPointF(119, 18), QPointF(124, 13));
      break;
    case Mark::kBack:
      p.drawLine(QPointF(112, 13), QPointF(124, 13));
      p.drawLine(QPointF(117, 8), QPointF(112, 13));
      p.drawLine(QPointF(117, 18), QPointF(112, 13));
      break;
    case Mark::kCross:
      p.drawLine(QPointF(114, 9), QPointF(122, 17));
      p.drawLine(QPointF(122, 9), QPointF(114, 17));
      break;
    case Mark::kTick: {
      QPainterPath tick;
      tick.moveTo(112.5, 13.5);
      tick.lineTo(116.5, 17.5);
      tick.lineTo(124, 8.5);
      p.drawPath(tick);
      break;
    }
  }
}

// A 24-bit 136 x 26 face like the main window's: a rounded ash-grey plate with a mark at its
// right end; the program writes the caption into it from (8, 5).
QImage ButtonFace(Mark mark, const QColor& accent) {
  QImage image(136, 26, QImage::Format_RGB32);
  image.fill(kAsh);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient plate(0, 0, 0, 26);
  plate.setColorAt(0.0, QColor(112, 112, 106));
  plate.setColorAt(0.5, QColor(84, 84, 80));
  plate.setColorAt(1.0, QColor(62, 62, 58));
  p.setPen(QPen(QColor(150, 150, 144), 1));
  p.setBrush(plate);
  p.drawRoundedRect(QRectF(0.5, 0.5, 135, 25), 4, 4);
  p.setPen(QPen(QColor(255, 255, 255, 40), 1));
  p.drawLine(QPointF(4, 1.5), QPointF(132, 1.5));
  DrawMark(p, mark, accent);
  p.end();
  return image.convertToFormat(QImage::Format_RGB888);
}

QImage Blank16() {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A dark round badge with a light rim, the base of the three status images.
void Badge(QPainter& p, QImage& image, const QColor& fill) {
  p.begin(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kLight, 1));
  p.setBrush(fill);
  p.drawEllipse(QPointF(8, 8), 7, 7);
}

// In progress: three orange dots, the middle one brightest.
QImage StatusInProgress() {
  QImage image = Blank16();
  QPainter p;
  Badge(p, image, kDark);
  p.setPen(Qt::NoPen);
  const int alphas[] = {140, 255, 140};
  for (int i = 0; i < 3; ++i) {
    QColor c = kOrange;
    c.setAlpha(alphas[i]);
    p.setBrush(c);
    p.drawEllipse(QPointF(4.6 + i * 3.4, 8), 1.3, 1.3);
  }
  p.end();
  return image;
}

// Completed: an orange tick.
QImage StatusCompleted() {
  QImage image = Blank16();
  QPainter p;
  Badge(p, image, kDark);
  QPainterPath tick;
  tick.moveTo(4.6, 8.4);
  tick.lineTo(7.2, 11.0);
  tick.lineTo(11.6, 5.2);
  p.setPen(QPen(kOrange, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
  p.end();
  return image;
}

// Failed: a white cross on red.
QImage StatusFailed() {
  QImage image = Blank16();
  QPainter p;
  Badge(p, image, QColor(168, 36, 28));
  p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
  p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
  p.end();
  return image;
}

// The shield that marks a button whose action needs the administrator: orange and ash halves
// with a light rim.
QImage Shield() {
  QImage image = Blank16();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shield;
  shield.moveTo(8, 1);
  shield.cubicTo(10.5, 2.6, 12.5, 3, 14.5, 3);
  shield.cubicTo(14.5, 9.5, 12, 13, 8, 15);
  shield.cubicTo(4, 13, 1.5, 9.5, 1.5, 3);
  shield.cubicTo(3.5, 3, 5.5, 2.6, 8, 1);
  shield.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(84, 84, 80));
  p.drawPath(shield);
  p.save();
  p.setClipPath(shield);
  p.setBrush(kOrange);
  p.drawRect(QRectF(0, 0, 8, 8));
  p.drawRect(QRectF(8, 8, 8, 8));
  p.restore();
  p.setPen(QPen(kLight, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shield);
  return image;
}

bool SavePng(const QImage& image, const QString& dir, const char* name) {
  return image.convertToFormat(QImage::Format_ARGB32).save(dir + name, "PNG");
}

bool DrawSetup(const QString& resourcesDir) {
  if (!QDir(resourcesDir).mkpath(QStringLiteral("setup"))) return false;
  const QString dir = resourcesDir + "/setup/";
  bool ok = ButtonFace(Mark::kForward, kOrange).save(dir + "btn_continue.bmp", "BMP");
  ok = ButtonFace(Mark::kBack, kLight).save(dir + "btn_back.bmp", "BMP") && ok;
  ok = ButtonFace(Mark::kCross, kLight).save(dir + "btn_abort.bmp", "BMP") && ok;
  ok = ButtonFace(Mark::kTick, kOrange).save(dir + "btn_finish.bmp", "BMP") && ok;
  ok = SavePng(StatusInProgress(), dir, "status_progress.png") && ok;
  ok = SavePng(StatusCompleted(), dir, "status_completed.png") && ok;
  ok = SavePng(StatusFailed(), dir, "status_failed.png") && ok;
  ok = SavePng(Shield(), dir, "shield.png") && ok;
  return ok;
}

const GroupRegistrar kSetup("setup", DrawSetup);

}  // namespace
}  // namespace fexo::artwork
