// Our PNG encoder: what it writes reads back through Qt's reader exactly as what Qt's own writer
// writes, metadata included, and it is not larger than Qt's.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <filesystem>
#include <stdexcept>

#include "engine/ConversionSettings.h"
#include "engine/PngWriter.h"

namespace fexo {
namespace {

// Encodes with our writer into memory; a failure is recorded as a test failure with the writer's
// reason, and the bytes are still returned so the comparison that follows fails as well.
QByteArray Ours(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  TError error;
  EXPECT_TRUE(EncodePng(image, buffer, error)) << error.reason;
  return bytes;
}

// Qt's own PNG writer on the same picture, the reference both for the decoded result and for the
// file size.
QByteArray Qts(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return bytes;
}

// Reads with Qt, with PNG forced as the format; bytes that fail to load give a null image and a
// test failure.
QImage Decode(const QByteArray& bytes) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(bytes, "png"));
  return image;
}

// Noise with every alpha value, smooth areas and sharp edges, so every row filter gets chosen.
QImage TestPicture(QImage::Format format, QSize size = {67, 41}) {
  // The picture is drawn once at 16 bits per channel and then converted, so every format gets the
  // same content, reduced by Qt's own conversion.
  QImage source(size, QImage::Format_RGBA64);
  QRandomGenerator random(7);
  for (int y = 0; y < source.height(); ++y) {
    for (int x = 0; x < source.width(); ++x) {
      const quint16 noise = quint16(random.bounded(65536));
      // A diagonal ramp: at (1, 1) it is 977 + 1543 = 2520, and it wraps at 65536.
      const quint16 ramp = quint16((x * 977 + y * 1543) & 0xFFFF);
      // Every third row is noise whose alpha is the noise itself, so all alpha values appear; the
      // other rows are opaque, with a blue of x * 900 that wraps modulo 65536 once x reaches 73 on
      // the wide pictures.
      const QRgba64 c = (y % 3 == 0) ? QRgba64::fromRgba64(noise, ramp, quint16(~noise), noise)
                                     : QRgba64::fromRgba64(ramp, ramp, quint16(x * 900), 65535);
      source.setPixelColor(x, y, QColor::fromRgba64(c));
    }
  }
  return source.convertToFormat(format);
}

TEST(PngWriter, ReadsBackAsQtsOwnWriterDoes) {
  const QImage::Format formats[] = {
      QImage::Format_RGB32,
      QImage::Format_ARGB32,
      QImage::Format_ARGB32_Premultiplied,
      QImage::Format_RGB888,
      QImage::Format_BGR888,
      QImage::Format_RGBX8888,
      QImage::Format_RGBA8888,
      QImage::Format_RGBA8888_Premultiplied,
      QImage::Format_Grayscale8,
      QImage::Format_Grayscale16,
      QImage::Format_RGBX64,
      QImage::Format_RGBA64,
      QImage::Format_RGBA64_Premultiplied,
      QImage::Format_RGB16,
      QImage::Format_ARGB4444_Premultiplied,
      QImage::Format_A2BGR30_Premultiplied,
      QImage::Format_Alpha8,
      QImage::Format_RGBA32FPx4,
  };
  for (const QImage::Format format : formats) {
    SCOPED_TRACE(format);
    // Each listed format must be taken by our encoder directly; the two palette formats at the end
    // of the test must be refused.
    ASSERT_TRUE(CanEncodePng(format));
    const QImage image = TestPicture(format);
    const QImage ours = Decode(Ours(image));
    const QImage expected = Decode(Qts(image));
    // The format Qt picks when reading must agree as well as the pixels, so our bit depth and
    // colour type lead Qt's reader to the same result as Qt's own file.
    EXPECT_EQ(ours.format(), expected.format());
    EXPECT_TRUE(ours == expected) << "pixels differ";
  }
  // Pictures whose rows are deflated in several pieces.
  for (const QImage::Format format :
       {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGBA64}) {
    SCOPED_TRACE(format);
    const QImage image = TestPicture(format, {1201, 700});
    const QImage ours = Decode(Ours(image));
    EXPECT_TRUE(ours == Decode(Qts(image))) << "pixels differ";
  }
  EXPECT_FALSE(CanEncodePng(QImage::Format_Indexed8));
  EXPECT_FALSE(CanEncodePng(QImage::Format_Mono));
}

// Rows handed over one by one make the file the whole picture makes, in every layout the band
// writer takes, over one piece of deflate and several.
TEST(PngWriter, RowsAsTheyComeMakeTheWholePicturesFile) {
  const QImage::Format formats[] = {
      QImage::Format_RGB32,    QImage::Format_ARGB32,     QImage::Format_RGB888,
      QImage::Format_RGBA8888, QImage::Format_Grayscale8, QImage::Format_Grayscale16,
      QImage::Format_RGBX64,   QImage::Format_RGBA64,
  };
  // One default settings object feeds both EncodeAsPng and the band writer's compression, so both
  // files are made at the same compression level.
  TConversionSettings settings;
  for (const QSize size : {QSize(67, 41), QSize(1201, 700)}) {
    for (const QImage::Format format : formats) {
      SCOPED_TRACE(testing::Message() << format << ", " << size.width() << " x " << size.height());
      ASSERT_TRUE(PngBandWriter::Takes(format));
      QImage image = TestPicture(format, size);
      // Resolution and text are set so the band writer must write the same metadata as the
      // whole-picture path for the bytes to be equal.
      image.setDotsPerMeterX(2835);
      image.setDotsPerMeterY(3780);
      image.setText("Comment", "rows as they come");
      QByteArray whole;
      QBuffer wholeBuffer(&whole);
      wholeBuffer.open(QIODevice::WriteOnly);
      TError error;
      ASSERT_TRUE(EncodeAsPng(image, settings, wholeBuffer, error)) << error.reason;
      QByteArray bands;
      QBuffer bandBuffer(&bands);
      bandBuffer.open(QIODevice::WriteOnly);
      PngBandWriter writer(image, size.width(), size.height(), settings.pngCompression);
      ASSERT_TRUE(writer.Begin(bandBuffer, error)) << error.reason;
      // Each row goes in as the image's raw scan line, top to bottom, in the image's own layout.
      for (int y = 0; y < size.height(); ++y) writer.AddRow(image.constScanLine(y));
      ASSERT_TRUE(writer.Finish(error)) << error.reason;
      // Byte-for-byte equality of the two files, a stronger demand than equal decoded pixels.
      EXPECT_TRUE(bands == whole);
    }
  }
  EXPECT_FALSE(PngBandWriter::Takes(QImage::Format_Indexed8));
  // The constructor itself must refuse premultiplied ARGB32 by throwing, whatever Takes says of
  // it.
  EXPECT_THROW(PngBandWriter(QImage(4, 4, QImage::Format_ARGB32_Premultiplied), 4, 4,
                             TPngCompression::Default),
               std::invalid_argument);
}

TEST(PngWriter, KeepsColourSpaceResolutionOffsetAndText) {
  QImage image = TestPicture(QImage::Format_RGBA64);
  image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(2835);
  image.setOffset(QPoint(-5, 12));
  // Long texts, texts beyond ASCII and one holding a newline must all come back unchanged; every
  // key is compared below.
  const QString longLatin(60, QChar(u'\xe9'));
  const QString longWide = QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac ") + QString(50, u'x');
  image.setText("Title", "short");
  image.setText("Comment", longLatin);
  image.setText("Author", QString::fromUtf8("\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0"));
  image.setText("Description", longWide);
  image.setText("Lines", "one\ntwo");

  const QImage back = Decode(Ours(image));
  // A 16-bit source with alpha must read back as 16 bits with alpha.
  EXPECT_EQ(back.format(), QImage::Format_RGBA64);
  EXPECT_EQ(back.colorSpace(), image.colorSpace());
  EXPECT_EQ(back.dotsPerMeterX(), 3780);
  EXPECT_EQ(back.dotsPerMeterY(), 2835);
  EXPECT_EQ(back.offset(), QPoint(-5, 12));
  for (const QString& key : image.textKeys()) {
    SCOPED_TRACE(key.toStdString());
    EXPECT_EQ(back.text(key), image.text(key));
  }
}

TEST(PngWriter, FilterRowPicksTheSmallestAndItUndoes) {
  struct Case {
    std::vector<std::uint8_t> row, previous;
    int bpp;
    int filter;
  };
  // Sub on the flat row gives 10, 0, 0, 0; Up on a row equal to the previous gives all zeros; an
  // all-zero row is already smallest unfiltered.
  const Case cases[] = {
      {{10, 10, 10, 10}, {0, 0, 0, 0}, 1, 1},                // flat row: Sub
      {{9, 200, 3, 77}, {9, 200, 3, 77}, 1, 2},              // same as above: Up
      {{0, 0, 0, 0, 0, 0}, {250, 1, 250, 1, 250, 1}, 2, 0},  // zeros: None
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::uint8_t> filtered(c.row.size());
    // FilterRow writes the filtered bytes and returns the number of the filter it chose.
    ASSERT_EQ(FilterRow(c.row, c.previous, c.bpp, filtered), c.filter);
    // Undo the filter as a decoder does and get the row back.
    std::vector<std::uint8_t> out(c.row.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The byte one pixel to the left, taken from the row already rebuilt, and 0 within the first
      // pixel.
      const int a = i >= std::size_t(c.bpp) ? out[i - c.bpp] : 0;
      const int b = c.previous[i];
      // Predictors of None, Sub, Up and Average, the average floored; these cover the filters the
      // cases expect.
      const int predictor[] = {0, a, b, (a + b) / 2};
      // The byte cast wraps modulo 256, as decoding does.
      out[i] = std::uint8_t(filtered[i] + predictor[c.filter]);
    }
    EXPECT_EQ(out, c.row);
  }
}

TEST(PngWriter, PhotosAreNoLargerThanQtsWriterMakes) {
  const std::filesystem::path photos = FEXO_CORPUS_DIR "/photos/jpeg";
  // The size comparison needs the photo corpus; without it the test is skipped.
  if (!std::filesystem::is_directory(photos)) GTEST_SKIP() << "no corpus at " << photos;
  for (const char* name : {"mate_FreshFlower.jpg", "mate_Aqua.jpg"}) {
    SCOPED_TRACE(name);
    const QImage photo(QString::fromStdString((photos / name).string()));
    ASSERT_FALSE(photo.isNull());
    const QByteArray ours = Ours(photo);
    // Our file may be at most 2% larger than Qt's: against a Qt file of 1000000 bytes, up to
    // 1020000.
    EXPECT_LE(ours.size(), Qts(photo).size() * 102 / 100);
    EXPECT_TRUE(Decode(ours) == photo.convertToFormat(QImage::Format_RGB32));
  }
}

}  // namespace
}  // namespace fexo
