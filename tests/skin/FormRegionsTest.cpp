// The square cover of opaque pixels and the window region made from it.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "skin/FormMask.h"
#include "skin/FormRegions.h"
#include "tests/skin/SkinFixture.h"

namespace fexo::test {
namespace {

// alpha holds width x height values row by row, so pixel (x, y) sits at y * width + x; any nonzero
// value counts as opaque.
struct CoverCase {
  const char* what;
  int width;
  int height;
  std::vector<std::uint8_t> alpha;  // row by row
  TFormRegions expected;
};

// Regions read Left, Top, Width, Height. As the cases show, the scan goes row by row from the top
// left, and each nonzero pixel not yet covered starts the largest square that stays inside the
// image and on such pixels. In the opaque 3 x 2 case, (0, 0) grows to 2, capped by the height, and
// then (2, 0) and (2, 1) each get a 1 x 1 square.
TEST(ComputeRegions, FindsSquaresRowByRow) {
  // clang-format off
  const CoverCase cases[] = {
      {"opaque 3 x 2", 3, 2, {255, 255, 255, 255, 255, 255}, {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}}},
      {"6 x 6 with a transparent ring", 6, 6,
       {0, 0,   0,   0,   0,   0,  //
        0, 255, 255, 255, 255, 0,  //
        0, 255, 255, 255, 255, 0,  //
        0, 255, 255, 255, 255, 0,  //
        0, 255, 255, 255, 255, 0,  //
        0, 0,   0,   0,   0,   0},
       {{1, 1, 4, 4}}},
      {"fully transparent", 3, 3, std::vector<std::uint8_t>(9, 0), {}},
      {"alpha 1 counts, alpha 0 does not", 2, 1, {1, 0}, {{0, 0, 1, 1}}},
      {"L shape of three pixels", 2, 2, {255, 0, 255, 255}, {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}}},
      {"squares stop at the right and bottom edges", 3, 5, std::vector<std::uint8_t>(15, 9),
       {{0, 0, 3, 3}, {0, 3, 2, 2}, {2, 3, 1, 1}, {2, 4, 1, 1}}},
      {"a covered pixel stops the growth", 3, 3, {0, 255, 255, 255, 255, 255, 255, 255, 255},
       {{1, 0, 2, 2}, {0, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}}},
  };
  // clang-format on
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ComputeRegions(c.alpha, c.width, c.height), c.expected);
  }
}

// The same rule read from an image's alpha channel: translucent pixels count, an image without
// alpha is wholly opaque.
TEST(ComputeRegions, ReadsTheImageAlpha) {
  QImage image(4, 2, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  image.setPixelColor(3, 1, QColor(10, 20, 30, 1));
  EXPECT_EQ(ComputeRegions(image), (TFormRegions{{3, 1, 1, 1}}));
  // RGB32 has no alpha channel, so every pixel counts and the 2 x 2 image gives one square.
  QImage opaque(2, 2, QImage::Format_RGB32);
  opaque.fill(Qt::black);
  EXPECT_EQ(ComputeRegions(opaque), (TFormRegions{{0, 0, 2, 2}}));
  EXPECT_TRUE(ComputeRegions(QImage()).empty());
}

using SkinRegions = SkinFixture;

// On the system's frame the squares cover exactly the opaque pixels, never overlap, and keep
// off the transparent outer edge.
TEST_F(SkinRegions, CoverTheComposedFrameExactly) {
  for (const QSize size : {QSize(650, 327), QSize(527, 343)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    const QImage frame = mask->ComposeFrame(size.width(), size.height());
    const TFormRegions squares = ComputeRegions(frame);
    ASSERT_FALSE(squares.empty());
    // hits counts the squares over each pixel. The count must be 1 on every pixel with nonzero
    // alpha and 0 elsewhere, which catches gaps, overlaps and squares spilling onto transparent
    // pixels.
    std::vector<int> hits(std::size_t(size.width() * size.height()), 0);
    const auto hit = [&hits, &size](int x, int y) -> int& {
      return hits[std::size_t(y) * std::size_t(size.width()) + std::size_t(x)];
    };
    for (const TFormRegion& s : squares) {
      ASSERT_EQ(s.Width, s.Height);
      // These bounds keep every square off the outermost row and column on each side.
      EXPECT_GE(s.Left, 1);
      EXPECT_GE(s.Top, 1);
      EXPECT_LE(s.Left + s.Width, size.width() - 1);
      EXPECT_LE(s.Top + s.Height, size.height() - 1);
      for (int y = s.Top; y < s.Top + s.Height; ++y) {
        for (int x = s.Left; x < s.Left + s.Width; ++x) ++hit(x, y);
      }
    }
    int wrong = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const int expected = qAlpha(frame.pixel(x, y)) != 0 ? 1 : 0;
        wrong += hit(x, y) != expected ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(SkinRegions, ApplyRegionShapesTheWindowOrLeavesIt) {
  QWidget window;
  window.resize(650, 327);
  // This overload takes its size, 650 x 327, from the window.
  const QImage frame = mask->ComposeFrame(&window);
  TtovFormMask::ApplyRegion(&window, frame);
  // The expected mask is the union of the squares from the same frame.
  const QRegion shape = RegionFromSquares(ComputeRegions(frame));
  EXPECT_EQ(window.mask(), shape);
  EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(window.mask().contains(QPoint(325, 160)));

  QImage clear(650, 327, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  // A fully transparent frame gives no squares, and the window keeps its earlier mask instead of
  // losing it.
  TtovFormMask::ApplyRegion(&window, clear);
  EXPECT_EQ(window.mask(), shape);
}

}  // namespace
}  // namespace fexo::test
