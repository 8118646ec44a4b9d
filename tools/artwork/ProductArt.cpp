// The product pictures of the main window: logo, decoration, button faces, tool-bar images, icon.
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <vector>

#include "tools/artwork/Artwork.h"

namespace fexo::artwork {
namespace {

const QColor kOrange(255, 192, 0);
const QColor kWhite(255, 255, 255);
const QColor kAsh(50, 50, 48);     // the window body near the buttons
const QColor kRim(172, 172, 166);  // the frame's light rim
const QColor kDark(32, 32, 30);

QImage Transparent(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QFont SansFont(int pixelSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// Two stacked picture cards with an orange arrow across them: the converter's mark, drawn into
// a square of `side` pixels.
void DrawMark(QPainter& p, double side) {
  p.save();
  p.scale(side / 32.0, side / 32.0);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kRim, 1.2));
  p.setBrush(QColor(70, 70, 66));
  p.drawRoundedRect(QRectF(2.5, 4.5, 17, 14), 2, 2);
  p.setBrush(QColor(96, 96, 90));
  p.drawRoundedRect(QRectF(12.5, 13.5, 17, 14), 2, 2);
  // A small landscape on the front card.
  QPainterPath hill;
  hill.moveTo(14, 26);
  hill.lineTo(19, 20);
  hill.lineTo(22, 23);
  hill.lineTo(24.5, 21);
  hill.lineTo(28, 26);
  hill.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kWhite);
  p.drawPath(hill);
  p.setBrush(kOrange);
  p.drawEllipse(QPointF(25.5, 16.8), 1.6, 1.6);
  // The arrow from the back card to the front one.
  p.setPen(QPen(kOrange, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath arrow;
  arrow.moveTo(6.5, 21);
  arrow.cubicTo(6.5, 26, 8, 27.5, 10.5, 27.5);
  p.drawPath(arrow);
  p.drawLine(QPointF(8.3, 25.2), QPointF(10.6, 27.5));
  p.drawLine(QPointF(8.3, 29.8), QPointF(10.6, 27.5));
  p.restore();
}

QImage Logo() {
  QImage image = Transparent(150, 48);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.translate(2, 6);
  DrawMark(p, 36);
  p.resetTransform();
  p.setFont(SansFont(11, false));
  p.setPen(QColor(210, 210, 204));
  p.drawText(QRectF(44, 4, 104, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("tovarel"));
  p.setFont(SansFont(24, true));
  const QRectF word(44, 15, 104, 28);
  p.setPen(kWhite);
  const QString fe = QStringLiteral("Fe");
  p.drawText(word, Qt::AlignLeft | Qt::AlignVCenter, fe);
  const double feWidth = p.fontMetrics().horizontalAdvance(fe);
  p.setPen(kOrange);
  p.drawText(word.adjusted(feWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("X"));
  const double xWidth = p.fontMetrics().horizontalAdvance(QStringLiteral("X"));
  p.setPen(kWhite);
  p.drawText(word.adjusted(feWidth + xWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("o"));
  return image;
}

// Three chevrons from the input area to the output area, fading in towards the output.
QImage Decoration() {
  QImage image = Transparent(32, 64);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const int alphas[] = {90, 160, 240};
  for (int i = 0; i < 3; ++i) {
    QColor c = kOrange;
    c.setAlpha(alphas[i]);
    p.setPen(QPen(c, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double x = 5 + i * 8;
    QPainterPath chevron;
    chevron.moveTo(x, 20);
    chevron.lineTo(x + 8, 32);
    chevron.lineTo(x, 44);
    p.drawPath(chevron);
  }
  return image;
}

// A 24-bit face: a rounded ash-grey plate on the window's body colour, with a coloured mark at
// its right end; the caption is drawn into it by the program, from (8, 5).
QImage ButtonFace(const QColor& accent, bool arrow) {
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
  // The mark: a right arrow for the action, a cross for closing.
  p.setPen(QPen(accent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  if (arrow) {
    p.drawLine(QPointF(112, 13), QPointF(124, 13));
    p.drawLine(QPointF(119, 8), QPointF(124, 13));
    p.drawLine(QPointF(119, 18), QPointF(124, 13));
  } else {
    p.drawLine(QPointF(114, 9), QPointF(122, 17));
    p.drawLine(QPointF(122, 9), QPointF(114, 17));
  }
  p.end();
  return image.convertToFormat(QImage::Format_RGB888);
}

// The tool-bar pictures: a picture card with a sign on it.
QImage ToolCard() {
  QImage image = Transparent(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(230, 230, 224), 1));
  p.setBrush(QColor(84, 84, 80));
  p.drawRoundedRect(QRectF(0.5, 2.5, 12, 10), 1.5, 1.5);
  return image;
}

QImage ToolAdd() {
  QImage image = ToolCard();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kOrange);
  p.drawEllipse(QPointF(11, 11), 5, 5);
  p.setPen(QPen(kDark, 2, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(11, 8), QPointF(11, 14));
  p.drawLine(QPointF(8, 11), QPointF(14, 11));
  return image;
}

QImage ToolDelete() {
  QImage image = ToolCard();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kOrange);
  p.drawEllipse(QPointF(11, 11), 5, 5);
  p.setPen(QPen(kDark, 2, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(8, 11), QPointF(14, 11));
  return image;
}

// A bin with an orange lid: the whole queue goes.
QImage ToolClear() {
  QImage image = Transparent(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(230, 230, 224), 1));
  p.setBrush(QColor(84, 84, 80));
  QPainterPath bin;
  bin.moveTo(3.5, 5.5);
  bin.lineTo(12.5, 5.5);
  bin.lineTo(11.5, 15.5);
  bin.lineTo(4.5, 15.5);
  bin.closeSubpath();
  p.drawPath(bin);
  p.drawLine(QPointF(6.5, 8), QPointF(6.8, 13.5));
  p.drawLine(QPointF(9.5, 8), QPointF(9.2, 13.5));
  p.setPen(Qt::NoPen);
  p.setBrush(kOrange);
  p.drawRoundedRect(QRectF(1.5, 2.5, 13, 2.5), 1, 1);
  p.drawRect(QRectF(6, 0.8, 4, 2));
  return image;
}

// The application icon at one size: a dark rounded tile with the mark.
QImage IconImage(int side) {
  QImage image = Transparent(side, side);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = side;
  QLinearGradient tile(0, 0, 0, s);
  tile.setColorAt(0.0, QColor(88, 88, 84));
  tile.setColorAt(1.0, QColor(44, 44, 42));
  p.setPen(QPen(kRim, std::max(1.0, s / 32.0)));
  p.setBrush(tile);
  const double inset = std::max(0.5, s / 64.0);
  p.drawRoundedRect(QRectF(inset, inset, s - 2 * inset, s - 2 * inset), s / 6, s / 6);
  p.translate(s * 0.06, s * 0.02);
  DrawMark(p, s * 0.9);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

void PutU16(QByteArray& out, std::uint16_t value) {
  const std::uint16_t le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), 2);
}

void PutU32(QByteArray& out, std::uint32_t value) {
  const std::uint32_t le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), 4);
}

// One icon image as a device-independent bitmap: header, 32-bit colours bottom-up, then the
// 1-bit mask of the fully transparent pixels for readers that ignore alpha.
QByteArray IconBitmap(const QImage& image) {
  const int side = image.width();
  QByteArray out;
  PutU32(out, 40);
  PutU32(out, static_cast<std::uint32_t>(side));
  PutU32(out, static_cast<std::uint32_t>(side * 2));
  PutU16(out, 1);
  PutU16(out, 32);
  for (int i = 0; i < 6; ++i) PutU32(out, 0);
  for (int y = side - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < side; ++x) {
      const char bgra[4] = {char(qBlue(line[x])), char(qGreen(line[x])), char(qRed(line[x])),
                            char(qAlpha(line[x]))};
      out.append(bgra, 4);
    }
  }
  const int maskStride = ((side + 31) / 32) * 4;
  for (int y = side - 1; y >= 0; --y) {
    QByteArray row(maskStride, '\0');
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < side; ++x) {
      if (qAlpha(line[x]) == 0) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
    }
    out.append(row);
  }
  return out;
}

// A multi-size icon file: bitmaps for the small sizes, PNG for the largest.
QByteArray IconFile(const std::vector<int>& sides) {
  std::vector<QByteArray> images;
  for (int side : sides) {
    const QImage image = IconImage(side);
    if (side >= 256) {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      images.push_back(png);
    } else {
      images.push_back(IconBitmap(image));
    }
  }
  QByteArray out;
  PutU16(out, 0);
  PutU16(out, 1);
  PutU16(out, static_cast<std::uint16_t>(sides.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sides.size());
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const char size = char(sides[i] >= 256 ? 0 : sides[i]);
    out.append(size);
    out.append(size);
    out.append('\0');
    out.append('\0');
    PutU16(out, 1);
    PutU16(out, 32);
    PutU32(out, static_cast<std::uint32_t>(images[i].size()));
    PutU32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const QByteArray& image : images) out.append(image);
  return out;
}

bool SavePng(const QImage& image, const QString& dir, const char* name) {
  return image.convertToFormat(QImage::Format_ARGB32).save(dir + "/product/" + name, "PNG");
}

bool DrawProduct(const QString& resourcesDir) {
  if (!QDir(resourcesDir).mkpath(QStringLiteral("product"))) return false;
  const QString dir = resourcesDir + "/product/";
  bool ok = SavePng(Logo(), resourcesDir, "logo.png");
  ok = SavePng(Decoration(), resourcesDir, "decoration.png") && ok;
  ok = ButtonFace(kOrange, true).save(dir + "btn_do.bmp", "BMP") && ok;
  ok = ButtonFace(QColor(208, 208, 202), false).save(dir + "btn_close.bmp", "BMP") && ok;
  ok = SavePng(ToolAdd(), resourcesDir, "tool_add.png") && ok;
  ok = SavePng(ToolDelete(), resourcesDir, "tool_delete.png") && ok;
  ok = SavePng(ToolClear(), resourcesDir, "tool_clear.png") && ok;
  QFile icon(dir + "tovFeXo.ico");
  const QByteArray iconBytes = IconFile({16, 24, 32, 48, 64, 256});
  ok = icon.open(QIODevice::WriteOnly) && icon.write(iconBytes) == iconBytes.size() && ok;
  // The icon the desktop entries show, installed with the program.
  ok = QDir(resourcesDir).mkpath(QStringLiteral("package")) &&
       IconImage(256)
           .convertToFormat(QImage::Format_ARGB32)
           .save(resourcesDir + "/package/tovFeXo.png", "PNG") &&
       ok;
  return ok;
}

const GroupRegistrar kProduct("product", DrawProduct);

}  // namespace
}  // namespace fexo::artwork
