// The BMP encoder writes, for RGB32 pictures of every row padding, the very file the picture
// library's writer makes.
#include <gtest/gtest.h>

#include <QBuffer>

#include "engine/BmpWriter.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

TEST(BmpWriterTest, FilesAreThoseOfThePictureLibrary) {
  const struct {
    int width;
    int height;
    int dotsPerMeter;
  } cases[] = {{1, 1, 0}, {2, 3, 2835}, {3, 2, 3780}, {5, 7, 11811}, {64, 33, 2835}, {1001, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    QImage image(c.width, c.height, QImage::Format_RGB32);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // The unused fourth byte varies too: it must not reach the file.
        image.setPixel(x, y, qRgba(x * 7 + y, x ^ (y * 5), 255 - x - y, (x * 31) & 255));
      }
    }
    if (c.dotsPerMeter > 0) {
      image.setDotsPerMeterX(c.dotsPerMeter);
      image.setDotsPerMeterY(c.dotsPerMeter + 1);
    }
    ASSERT_TRUE(CanWriteBmpDirectly(image));
    QByteArray ours;
    QBuffer buffer(&ours);
    buffer.open(QIODevice::WriteOnly);
    TError error;
    ASSERT_TRUE(WriteBmp(image, buffer, error)) << error.reason;
    EXPECT_EQ(ours, test::Encode(image, "bmp"));
  }
  EXPECT_FALSE(CanWriteBmpDirectly(QImage(4, 4, QImage::Format_ARGB32)));
}

}  // namespace
}  // namespace fexo
