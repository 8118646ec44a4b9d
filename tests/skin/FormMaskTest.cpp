// Frame composition, the body picture's alpha preparation and the reflection layer.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cmath>
#include <string>

#include "skin/FormMask.h"
#include "tests/skin/SkinFixture.h"

namespace fexo::test {
namespace {

// A skin whose pieces have the system's sizes, each filled with its own opaque colour, so the
// composed frame shows where every piece went.
class PieceSkin : public ::testing::Test {
 protected:
  // Indexes pictures in the same order as sizes and fields in SetUp; kPieces is their count, 11.
  enum Piece {
    kTopLeft,
    kCaption,
    kCaptionEnd,
    kTopBar,
    kTopRight,
    kMainLeft,
    kBody,
    kMainRight,
    kBottomLeft,
    kBottomBar,
    kBottomRight,
    kPieces
  };

  void SetUp() override {
    // Releases any mask left by an earlier test before this one is made.
    TtovSingleton::ReleaseAll();
    const QSize sizes[kPieces] = {{37, 33},   {64, 33}, {16, 33}, {64, 33}, {24, 33}, {12, 64},
                                  {375, 240}, {12, 64}, {16, 24}, {64, 24}, {16, 24}};
    for (int i = 0; i < kPieces; ++i) {
      pictures[i] = QImage(sizes[i], QImage::Format_ARGB32);
      pictures[i].fill(ColorOf(Piece(i)));
    }
    skin = TtovSingleton::Create<TtovFormMask>();
    // The mask holds pointers into pictures, not copies, so changes ComposeFrame makes to them
    // show in pictures. TearDown releases the mask before the array goes.
    QImage** fields[kPieces] = {&skin->TopLeft,   &skin->TopCaption, &skin->TopCaptionEnd,
                                &skin->TopBar,    &skin->TopRight,   &skin->MainLeft,
                                &skin->MainWnd,   &skin->MainRight,  &skin->BottomLeft,
                                &skin->BottomBar, &skin->BottomRight};
    for (int i = 0; i < kPieces; ++i) *fields[i] = &pictures[i];
  }
  void TearDown() override { TtovSingleton::ReleaseAll(); }

  // Distinct for every piece: kBody, 6, gives (130, 135, 100) and kBottomRight, 10, gives (210,
  // 55, 100).
  static QColor ColorOf(Piece p) { return QColor(20 * p + 10, 255 - 20 * p, 100); }

  std::array<QImage, kPieces> pictures;
  TtovFormMask* skin = nullptr;
};

TEST_F(PieceSkin, PlacesThePiecesOfA400By300Frame) {
  const QImage frame = skin->ComposeFrame(400, 300);
  ASSERT_EQ(frame.size(), QSize(400, 300));
  // The body is probed at (13, 34) rather than at its corner (12, 33), because that corner's alpha
  // of 240 would not match the opaque colour. Bottom-left ends at column 15 and bottom-right
  // starts at 384, which is 400 - 16.
  struct Probe {
    int x, y;
    Piece piece;
  };
  // The first and last column or row of each band piece, per the 400 x 300 layout: top bar 103
  // wide at 273, top-right at 376, body 376 x 243 at (12, 33), bottom bar 368 wide at 16.
  const Probe probes[] = {
      {0, 0, kTopLeft},         {36, 32, kTopLeft},     {37, 0, kCaption},
      {256, 32, kCaption},      {257, 0, kCaptionEnd},  {272, 32, kCaptionEnd},
      {273, 0, kTopBar},        {375, 32, kTopBar},     {376, 0, kTopRight},
      {399, 32, kTopRight},     {0, 33, kMainLeft},     {11, 275, kMainLeft},
      {13, 34, kBody},          {387, 275, kBody},      {388, 33, kMainRight},
      {399, 275, kMainRight},   {0, 276, kBottomLeft},  {15, 299, kBottomLeft},
      {16, 276, kBottomBar},    {383, 299, kBottomBar}, {384, 276, kBottomRight},
      {399, 299, kBottomRight},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
    EXPECT_EQ(frame.pixelColor(p.x, p.y), ColorOf(p.piece));
  }
  // The body's corner pixel carries the prepared alpha 240.
  EXPECT_EQ(frame.pixelColor(12, 33).alpha(), 240);
}

TEST_F(PieceSkin, LeavesTheCaptionGapWhenTheCaptionPictureIsMissing) {
  // With no caption picture, the caption columns stay fully transparent while the pieces after
  // them keep their places.
  skin->TopCaption = nullptr;
  const QImage frame = skin->ComposeFrame(400, 300);
  // 37, 150 and 256 are the caption band's first column, a middle one and its last.
  for (const int x : {37, 150, 256}) EXPECT_EQ(frame.pixelColor(x, 10).alpha(), 0) << x;
  EXPECT_EQ(frame.pixelColor(257, 10), ColorOf(kCaptionEnd));
  EXPECT_EQ(frame.pixelColor(273, 10), ColorOf(kTopBar));
  EXPECT_EQ(frame.pixelColor(376, 10), ColorOf(kTopRight));
}

// ComposeFrame prepares the body picture in place, so the fixture's image already has the lowered
// corner after the first call; the second call must not lower it again.
TEST_F(PieceSkin, ComposesTheSameFrameTwice) {
  const QImage first = skin->ComposeFrame(400, 300);
  EXPECT_EQ(pictures[kBody].pixelColor(0, 0).alpha(), 240);
  const QImage second = skin->ComposeFrame(400, 300);
  EXPECT_EQ(first, second);
  EXPECT_EQ(pictures[kBody].pixelColor(0, 0).alpha(), 240);
}

TEST_F(PieceSkin, SurvivesSizesTooSmallForTheFixedPieces) {
  // 57 is 33 + 24, the top and bottom rows alone, which leaves no body rows; (0, 10) is empty and
  // gives an empty image.
  for (const QSize size : {QSize(100, 40), QSize(297, 57), QSize(1, 1), QSize(0, 10)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    const QImage frame = skin->ComposeFrame(size.width(), size.height());
    EXPECT_EQ(frame.size(), size.isEmpty() ? QSize(0, 0) : size);
  }
}

// Only an opaque corner in a picture more than one row high drops to 240; every picture tried
// comes back as 32 bits with alpha.
TEST(PrepareAlpha, LowersOnlyAnOpaqueCornerPixel) {
  struct Case {
    const char* what;
    QImage::Format format;
    QSize size;
    int cornerAlpha;
    int expectedCornerAlpha;
  };
  const Case cases[] = {
      {"opaque 32-bit picture", QImage::Format_ARGB32, {4, 3}, 255, 240},
      {"picture without alpha", QImage::Format_RGB32, {4, 3}, 255, 240},
      {"24-bit picture", QImage::Format_RGB888, {2, 2}, 255, 240},
      {"corner already translucent", QImage::Format_ARGB32, {4, 3}, 200, 200},
      {"corner transparent", QImage::Format_ARGB32, {4, 3}, 0, 0},
      {"one pixel high", QImage::Format_ARGB32, {5, 1}, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage picture(c.size, c.format);
    picture.fill(QColor(30, 60, 90));
    // Formats without alpha get their corner's opacity from the fill.
    if (picture.hasAlphaChannel()) picture.setPixelColor(0, 0, QColor(30, 60, 90, c.cornerAlpha));
    TtovFormMask::PrepareAlpha(picture);
    EXPECT_TRUE(picture.hasAlphaChannel());
    EXPECT_EQ(picture.depth(), 32);
    const QColor corner = picture.pixelColor(0, 0);
    EXPECT_EQ(corner.alpha(), c.expectedCornerAlpha);
    if (c.expectedCornerAlpha != 0) {
      EXPECT_EQ(corner.rgb(), QColor(30, 60, 90).rgb());
    }
    // No other pixel is touched.
    EXPECT_EQ(picture.pixelColor(picture.width() - 1, picture.height() - 1), QColor(30, 60, 90));
    // A second preparation changes nothing more.
    const QImage once = picture;
    TtovFormMask::PrepareAlpha(picture);
    EXPECT_EQ(picture, once);
  }
}

using SkinReflection = SkinFixture;

TEST_F(SkinReflection, CoversTheScreenHalfOpaque) {
  // SkinFixture's mask holds the committed pictures, whose reflection has alpha 76 everywhere.
  const QImage layer = mask->BuildReflection(QSize(320, 200));
  ASSERT_EQ(layer.size(), QSize(320, 200));
  // 76 twice, source over: 1 - (1 - 76/255)^2 of full opacity.
  const int expected = int(std::lround(255 * (1 - std::pow(1 - 76 / 255.0, 2))));
  for (const QPoint p : {QPoint(0, 0), QPoint(160, 100), QPoint(319, 199)}) {
    EXPECT_NEAR(qAlpha(layer.pixel(p)), expected, 2) << p.x() << ", " << p.y();
  }
  // With no size given, a layer is still built.
  EXPECT_FALSE(mask->BuildReflection().isNull());

  mask->Reflection = nullptr;
  EXPECT_TRUE(mask->BuildReflection(QSize(320, 200)).isNull());
}

}  // namespace
}  // namespace fexo::test
