// The committed skin pictures: PNG layout, sizes and alpha properties; the image store's copies.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>

#include "skin/ThemeContainer.h"

namespace fexo::test {
namespace {

// Joins the source tree's resources folder to the file name that Tfrm_themes::PictureKey maps a
// picture name to.
QString PicturePath(const char* name) {
  return QString(FEXO_SOURCE_DIR) + "/resources/" +
         QString::fromStdString(Tfrm_themes::PictureKey(name));
}

// Reads four bytes from offset at as an unsigned big-endian number; the uint8_t casts keep bytes
// above 127 from being sign-extended. Bytes 00 00 01 77 give 375.
std::uint32_t BigEndian32(const QByteArray& b, int at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

// Bit flags, so a corner piece's two outer sides fit in one value: kTop | kLeft is 5.
enum Outer : unsigned { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8 };

struct PictureCase {
  const char* name;
  int width;
  int height;
  bool framePiece;
  unsigned outerSides;    // for frame pieces: the sides that face away from the window
  int intermediateAlpha;  // frame pieces: pixels with alpha neither 0 nor 255
};

const PictureCase kPictures[] = {
    {"img_top_left", 37, 33, true, kTop | kLeft, 2},
    {"img_top_caption", 64, 33, true, kTop, 0},
    {"img_top_captionend", 16, 33, true, kTop, 2},
    {"img_top_bar", 64, 33, true, kTop, 0},
    {"img_top_right", 24, 33, true, kTop | kRight, 0},
    {"img_main_left", 12, 64, true, kLeft, 0},
    {"img_main_right", 12, 64, true, kRight, 0},
    {"img_bottom_left", 16, 24, true, kBottom | kLeft, 0},
    {"img_bottom_bar", 64, 24, true, kBottom, 0},
    {"img_bottom_right", 16, 24, true, kBottom | kRight, 0},
    {"img_main_wnd", 375, 240, false, 0, 0},
    {"img_reflection", 640, 400, false, 0, 0},
    {"img_btn_close_normal", 16, 16, false, 0, 0},
    {"img_btn_close_hover", 16, 16, false, 0, 0},
    {"img_ckb_normal", 16, 16, false, 0, 0},
    {"img_ckb_checked", 16, 16, false, 0, 0},
    {"img_rb_normal", 16, 16, false, 0, 0},
    {"img_rb_checked", 16, 16, false, 0, 0},
};

// Counts the pixels for which match holds, given each pixel's coordinates and alpha; an empty
// image counts 0.
int CountPixels(const QImage& image, const std::function<bool(int x, int y, int alpha)>& match) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += match(x, y, qAlpha(image.pixel(x, y))) ? 1 : 0;
  }
  return n;
}

TEST(SkinArtwork, CommittedPicturesAreRgbaPngsWithTheirSizesAndAlpha) {
  for (const PictureCase& c : kPictures) {
    SCOPED_TRACE(c.name);
    QFile file(PicturePath(c.name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The header chunk: width, height, bit depth 8, colour type 6 (RGBA), no interlacing.
    ASSERT_GE(bytes.size(), 33);
    ASSERT_EQ(bytes.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(BigEndian32(bytes, 16), std::uint32_t(c.width));
    EXPECT_EQ(BigEndian32(bytes, 20), std::uint32_t(c.height));
    EXPECT_EQ(int(bytes[24]), 8);
    EXPECT_EQ(int(bytes[25]), 6);
    EXPECT_EQ(int(bytes[28]), 0);

    // ARGB32 gives pixel() and qAlpha one layout whatever format the decoder picks.
    const QImage image = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(c.width, c.height));
    const int w = c.width, h = c.height;
    if (c.framePiece) {
      // The partly transparent pixels must number exactly as listed: 2 in img_top_left and
      // img_top_captionend, none in the other pieces.
      EXPECT_EQ(CountPixels(image, [](int, int, int a) { return a != 0 && a != 255; }),
                c.intermediateAlpha);
      EXPECT_GT(CountPixels(image, [](int, int, int a) { return a == 255; }), 0);
      // True on the first or last row or column for each side flagged; for img_top_left that is
      // row 0 and column 0.
      const auto onOuterSide = [&](int x, int y) {
        return ((c.outerSides & kTop) && y == 0) || ((c.outerSides & kBottom) && y == h - 1) ||
               ((c.outerSides & kLeft) && x == 0) || ((c.outerSides & kRight) && x == w - 1);
      };
      // All outer-side pixels must be fully transparent, which keeps the window region off the
      // frame's outer rim, as FormRegionsTest checks.
      EXPECT_EQ(
          CountPixels(image, [&](int x, int y, int a) { return onOuterSide(x, y) && a != 0; }), 0);
    }
  }
  // The body must be opaque throughout; the corner alpha 240 that FormMaskTest sees comes from
  // PrepareAlpha.
  const QImage body(PicturePath("img_main_wnd"));
  EXPECT_EQ(CountPixels(body, [](int, int, int a) { return a != 255; }), 0);
  const QImage reflection(PicturePath("img_reflection"));
  // Every reflection pixel has alpha 76, the value the reflection-layer test in FormMaskTest
  // builds its expected opacity from.
  EXPECT_EQ(CountPixels(reflection, [](int, int, int a) { return a != 76; }), 0);
}

TEST(SkinImageStore, HoldsTheEmbeddedPictures) {
  const Tfrm_themes store;
  for (const PictureCase& c : kPictures) {
    SCOPED_TRACE(c.name);
    // Each picture is a child TtovImage whose object name is the picture name.
    const auto* component = store.findChild<TtovImage*>(c.name);
    ASSERT_NE(component, nullptr);
    const QImage committed = QImage(PicturePath(c.name)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(component->Picture(), committed);
  }
  EXPECT_FALSE(store.isVisible());
}

TEST(SkinImageStore, CopiesChoicePicturesByState) {
  const Tfrm_themes store;
  TtovImage target;

  // For radio buttons, only state 1 of those tried picks the checked picture; 0 and 2 both give
  // the normal one.
  store.SetRadioButtonImage(&target, 1);
  EXPECT_EQ(target.Picture(), store.img_rb_checked->Picture());
  store.SetRadioButtonImage(&target, 0);
  EXPECT_EQ(target.Picture(), store.img_rb_normal->Picture());
  EXPECT_EQ(target.Picture().size(), QSize(16, 16));
  store.SetRadioButtonImage(&target, 2);
  EXPECT_EQ(target.Picture(), store.img_rb_normal->Picture());

  // For check boxes, 1 and 255 both give the checked picture and 0 gives the normal one.
  store.SetCheckBoxImage(&target, 1);
  EXPECT_EQ(target.Picture(), store.img_ckb_checked->Picture());
  store.SetCheckBoxImage(&target, 255);
  EXPECT_EQ(target.Picture(), store.img_ckb_checked->Picture());
  store.SetCheckBoxImage(&target, 0);
  EXPECT_EQ(target.Picture(), store.img_ckb_normal->Picture());

  // The copy is the target's own: changing it leaves the store alone.
  const QImage before = store.img_ckb_normal->Picture();
  target.Picture().fill(Qt::red);
  EXPECT_EQ(store.img_ckb_normal->Picture(), before);
}

}  // namespace
}  // namespace fexo::test
