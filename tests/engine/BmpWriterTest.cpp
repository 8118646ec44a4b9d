// The BMP encoder writes, for RGB32 pictures of every row padding, the very file the picture
// library's writer makes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

#include "engine/BmpWriter.h"
#include "engine/TargetFile.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

// Fills every pixel from its coordinates, the unused fourth byte included, so rows differ and any
// misplaced or reordered byte shows in the comparison.
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = qRgba(x * 7 + y, x ^ (y * 5), 255 - x - y, x * 31);
  }
  // Horizontal and vertical densities differ, so a header that swapped them would not match the
  // reference file.
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(2835);
  return image;
}

// The reference file comes from a single WriteBmp call into memory; a failure is reported but the
// bytes written so far are still returned.
QByteArray Whole(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  TError error;
  EXPECT_TRUE(WriteBmp(image, buffer, error)) << error.reason;
  return bytes;
}

// Begin must succeed before any row is added; rows then go in top to bottom, and Finish tells
// whether the whole file was completed.
bool WriteInBands(const QImage& image, QIODevice& out, TError& error) {
  BmpBandWriter writer(image, image.width(), image.height());
  if (!writer.Begin(out, error)) return false;
  for (int y = 0; y < image.height(); ++y) writer.AddRow(image.constScanLine(y));
  return writer.Finish(error);
}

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
    // Only pictures this check accepts go straight to WriteBmp; an ARGB32 picture is refused at
    // the end.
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

// Rows written as they come, each chunk at its place, make the whole way's file: in memory and
// in a target file, for heights around a chunk's rows (350 of 3,000 bytes).
TEST(BmpWriterTest, RowsAsTheyComeMakeTheWholeFile) {
  const struct {
    int width;
    int height;
  } cases[] = {{1000, 1}, {1000, 349}, {1000, 350}, {1000, 351}, {1000, 701}, {333, 1100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const QImage image = Pattern(c.width, c.height);
    const QByteArray whole = Whole(image);
    QByteArray bands;
    QBuffer buffer(&bands);
    buffer.open(QIODevice::WriteOnly);
    TError error;
    ASSERT_TRUE(WriteInBands(image, buffer, error)) << error.reason;
    EXPECT_TRUE(bands == whole);

    QTemporaryDir dir;
    TTargetFile file;
    // The same bands go through a target file, which must be finished before PlaceAt moves it to
    // its name; 0 there means success.
    ASSERT_TRUE(file.Create(dir.path().toStdString(), error)) << error.reason;
    ASSERT_TRUE(WriteInBands(image, file.Device(), error)) << error.reason;
    ASSERT_TRUE(file.Finish(error)) << error.reason;
    const std::string path = dir.filePath("bands.bmp").toStdString();
    ASSERT_EQ(file.PlaceAt(path, false), 0);
    EXPECT_TRUE(test::ReadFile(path) == whole);
  }
}

TEST(BmpWriterTest, RowsThatCannotBePlacedOrDoNotAllComeFail) {
  const QImage image = Pattern(40, 30);
  TError error;
  // A device that only goes forward cannot take rows out of order.
  QProcess forwardOnly;
  // A QProcess that was never started counts as sequential, so Begin must refuse it.
  EXPECT_TRUE(forwardOnly.isSequential());
  {
    BmpBandWriter writer(image, 40, 30);
    EXPECT_FALSE(writer.Begin(forwardOnly, error));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  BmpBandWriter writer(image, 40, 30);
  ASSERT_TRUE(writer.Begin(buffer, error));
  // Only 29 of the 30 rows arrive, so Finish must fail with its reason.
  for (int y = 0; y < 29; ++y) writer.AddRow(image.constScanLine(y));
  EXPECT_FALSE(writer.Finish(error));
  EXPECT_EQ(error.reason, "the picture's rows did not all come");
  // A picture with alpha is refused by throwing in the constructor, not through TError.
  EXPECT_THROW(BmpBandWriter(QImage(4, 4, QImage::Format_ARGB32), 4, 4), std::invalid_argument);
}

}  // namespace
}  // namespace fexo
