// The caption every face button carries, written onto its face picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>

#include "skin/FaceButton.h"

namespace fexo::test {
namespace {

// Opaque grey with 0x50 in each channel, far from the pure white a caption adds.
constexpr QRgb kFaceGrey = 0xFF505050;

// Pixels the caption turned pure white, inside and outside its area (8 in, 5 down).
struct WhiteCount {
  int inside = 0;
  int outside = 0;
};

// Counts pixels whose colour bits are all 0xFF, with alpha masked off. A pixel with x >= 8 and y
// >= 5 counts as inside, so on a 136 x 26 face that area is 128 x 21.
WhiteCount CountWhite(const QImage& face) {
  WhiteCount count;
  for (int y = 0; y < face.height(); ++y) {
    for (int x = 0; x < face.width(); ++x) {
      if ((face.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) continue;
      (x >= 8 && y >= 5 ? count.inside : count.outside)++;
    }
  }
  return count;
}

// Made as RGB32 and then converted, so each format holds the same grey, Indexed8 through its
// palette.
QImage GreyFace(QImage::Format format) {
  QImage face(136, 26, QImage::Format_RGB32);
  face.fill(kFaceGrey);
  return face.convertToFormat(format);
}

TEST(FaceWithCaption, WritesTheCaptionWhiteInsideItsAreaOnEveryKindOfFace) {
  const struct {
    const char* label;
    QImage face;
  } cases[] = {
      {"true colour, as a 24-bit bitmap loads", GreyFace(QImage::Format_RGB32)},
      {"paletted, which a painter cannot draw on", GreyFace(QImage::Format_Indexed8)},
      {"with alpha", GreyFace(QImage::Format_ARGB32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QImage captioned = FaceWithCaption(c.face, QApplication::font(), "Continue");
    ASSERT_EQ(captioned.size(), c.face.size());
    const WhiteCount white = CountWhite(captioned);
    EXPECT_GT(white.inside, 8);
    EXPECT_EQ(white.outside, 0);
    // Pixel (2, 2) lies left of and above the caption area, so it must keep its grey.
    EXPECT_EQ(captioned.pixel(2, 2), kFaceGrey) << "the face around the caption stays";
    EXPECT_EQ(CountWhite(c.face).inside, 0) << "the face given is left as it was";
  }
}

TEST(FaceWithCaption, KeepsTheTransparentPartsOfAFaceWithAlpha) {
  QImage face(136, 26, QImage::Format_ARGB32);
  face.fill(Qt::transparent);
  const QImage captioned = FaceWithCaption(face, QApplication::font(), "Go");
  EXPECT_TRUE(captioned.hasAlphaChannel());
  // Pixel (130, 2) lies above the caption area and must stay fully transparent.
  EXPECT_EQ(qAlpha(captioned.pixel(130, 2)), 0);
  EXPECT_GT(CountWhite(captioned).inside, 0);
}

TEST(FaceWithCaption, IsAlwaysBoldAndAnEmptyCaptionLeavesTheFace) {
  const QImage face = GreyFace(QImage::Format_RGB32);
  QFont regular = QApplication::font();
  regular.setBold(false);
  QFont bold = regular;
  bold.setBold(true);
  // Regular and bold fonts give the same image, so the font is made bold inside the call.
  EXPECT_EQ(FaceWithCaption(face, regular, "Close"), FaceWithCaption(face, bold, "Close"));
  // An empty caption returns the face unchanged.
  EXPECT_EQ(FaceWithCaption(face, regular, QString()), face);
}

}  // namespace
}  // namespace fexo::test
