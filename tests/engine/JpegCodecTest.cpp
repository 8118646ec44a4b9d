// The JPEG reader and writer: cut files and files too small for their size refused as truncated,
// EXIF orientation stored as LONG, optimised Huffman tables, bounded comments.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include "engine/JpegCodec.h"
#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

// A photograph-like picture: smooth gradients with some noise.
QImage Photo(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  quint32 seed = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28);
      image.setPixel(x, y,
                     qRgb((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, (x + y + n) & 255));
    }
  }
  return image;
}

QByteArray OurJpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  std::string error;
  EXPECT_TRUE(test::EncodeWith(image, "jpg", buffer, &error)) << error;
  return bytes;
}

class JpegCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  std::optional<QImage> Load(const QByteArray& bytes, std::string* error) {
    test::WriteFile(Path("case.jpg"), bytes);
    return test::LoadFile(Path("case.jpg"), error);
  }
  QTemporaryDir dir_;
};

// A file cut part-way is refused with the share of rows it holds; a few hundred bytes declaring a
// picture of 12000 x 12000 are refused from the header, before any picture memory.
TEST_F(JpegCodecTest, CutAndTooSmallFilesAreTruncated) {
  const QByteArray whole = OurJpeg(Photo(256, 256));
  std::string error;
  ASSERT_TRUE(Load(whole, &error).has_value()) << error;
  const auto cut = Load(whole.left(whole.size() / 2), &error);
  EXPECT_FALSE(cut.has_value());
  ASSERT_NE(error.find("truncated: "), std::string::npos) << error;
  const int percent = std::stoi(error.substr(error.find("truncated: ") + 11));
  EXPECT_GT(percent, 25) << error;
  EXPECT_LT(percent, 75) << error;

  QByteArray small = OurJpeg(Photo(16, 16));
  for (int i = 2; i + 9 < small.size();) {
    const auto marker = static_cast<unsigned char>(small[i + 1]);
    if (marker == 0xc0) {
      qToBigEndian<quint16>(12000, small.data() + i + 5);
      qToBigEndian<quint16>(12000, small.data() + i + 7);
      break;
    }
    i += 2 + qFromBigEndian<quint16>(small.constData() + i + 2);
  }
  EXPECT_FALSE(Load(small, &error).has_value());
  EXPECT_NE(error.find("cannot hold the picture of 12000 x 12000 pixels"), std::string::npos)
      << error;
}

// An Exif block whose Orientation is a LONG (as some cameras write it) turns the picture.
TEST_F(JpegCodecTest, ExifOrientationStoredAsLongIsApplied) {
  QImage wide(32, 16, QImage::Format_RGB32);
  wide.fill(Qt::white);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) wide.setPixel(x, y, qRgb(0, 0, 0));
  }
  QByteArray tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x04\0\0\0\x01\0\0\0\x06\0\0\0\0", 26);
  QByteArray app1 =
      QByteArray("\xff\xe1", 2) + QByteArray(2, '\0') + QByteArray("Exif\0\0", 6) + tiff;
  qToBigEndian<quint16>(quint16(app1.size() - 2), app1.data() + 2);
  QByteArray jpeg = OurJpeg(wide);
  jpeg.insert(2, app1);
  std::string error;
  const auto image = Load(jpeg, &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_EQ(image->size(), QSize(16, 32));
  EXPECT_LT(qGray(image->pixel(8, 4)), 40);    // the black half is on top once turned
  EXPECT_GT(qGray(image->pixel(8, 28)), 215);  // the white half below
}

// Optimised Huffman tables: the same coefficients (so the same pixels) in fewer bytes than
// the library's standard tables give.
TEST_F(JpegCodecTest, HuffmanTablesAreOptimised) {
  const QImage photo = Photo(320, 240);
  const QByteArray ours = OurJpeg(photo);
  const QByteArray standard = test::Encode(photo, "jpeg", kJpegQuality);
  EXPECT_LT(ours.size(), standard.size() * 97 / 100);
  EXPECT_TRUE(test::SamePixels(QImage::fromData(standard, "jpeg"), QImage::fromData(ours, "jpeg")));
}

// Rows the encoder makes itself, flattened over white or looked up in a palette, give the very
// file that the plainly converted picture gives. Odd widths leave pixels past the last group of
// four.
TEST_F(JpegCodecTest, MadeRowsEncodeAsTheConvertedPicture) {
  const QImage photo = Photo(37, 21);
  QImage alpha = photo.convertToFormat(QImage::Format_ARGB32);
  QImage flat = photo;
  for (int y = 0; y < alpha.height(); ++y) {
    for (int x = 0; x < alpha.width(); ++x) {
      const int a = (x * 7 + y * 13) % 256;
      const QRgb c = photo.pixel(x, y);
      alpha.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
      const auto over = [a](int v) { return qRound(v * a / 255.0) + 255 - a; };
      flat.setPixel(x, y, qRgb(over(qRed(c)), over(qGreen(c)), over(qBlue(c))));
    }
  }
  QImage colours(53, 19, QImage::Format_Indexed8);
  colours.setColorTable({qRgb(250, 10, 10), qRgb(10, 200, 30), qRgb(20, 20, 240), qRgb(90, 90, 9)});
  QImage greys = colours;
  QList<QRgb> ramp;
  for (int i = 0; i < 256; ++i) ramp.append(qRgb(i, i, i));
  greys.setColorTable(ramp);
  for (int y = 0; y < colours.height(); ++y) {
    for (int x = 0; x < colours.width(); ++x) {
      colours.scanLine(y)[x] = uchar((x + 3 * y) % 5);  // index 4 lies past the table: black
      greys.scanLine(y)[x] = uchar(x * 4 + y);
    }
  }
  QImage completed = colours;
  completed.setColorTable(colours.colorTable() + QList<QRgb>(252, qRgb(0, 0, 0)));
  const struct {
    const char* name;
    QImage made;
    QImage converted;
  } cases[] = {
      {"opaque RGBA", photo.convertToFormat(QImage::Format_RGBA8888), photo},
      {"ARGB over white", alpha, flat},
      {"RGBA over white", alpha.convertToFormat(QImage::Format_RGBA8888), flat},
      {"colour palette", colours, completed.convertToFormat(QImage::Format_RGB32)},
      {"grey palette", greys, greys.convertToFormat(QImage::Format_Grayscale8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OurJpeg(c.made), OurJpeg(c.converted));
  }
}

// The engine's count of Huffman symbols gives the tables, so the file, that the library's own
// count gives: for photographs, grey pictures, flat ones (end of block only), noise at the
// highest quality (the largest magnitudes) and sparse dots (runs of more than 16 zeros).
TEST_F(JpegCodecTest, SymbolCountMatchesTheLibrarys) {
  QImage noise(61, 47, QImage::Format_RGB32);
  QImage dots(64, 40, QImage::Format_Grayscale8);
  dots.fill(0);
  quint32 seed = 3;
  for (int y = 0; y < noise.height(); ++y) {
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noise.setPixel(x, y, seed >> 8);
    }
  }
  for (int y = 0; y < dots.height(); y += 8) {
    for (int x = 0; x < dots.width(); x += 8) dots.scanLine(y + 7)[x + 7] = 255;
  }
  QImage flat(33, 17, QImage::Format_RGB888);
  flat.fill(qRgb(90, 140, 200));
  const struct {
    const char* name;
    QImage image;
    int quality;
  } cases[] = {
      {"photo", Photo(200, 150), kJpegQuality},
      {"odd photo", Photo(97, 83), 90},
      {"grey photo", Photo(80, 64).convertToFormat(QImage::Format_Grayscale8), kJpegQuality},
      {"flat", flat, kJpegQuality},
      {"noise", noise, 100},
      {"dots", dots, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray engine, library;
    QBuffer engineBuffer(&engine), libraryBuffer(&library);
    engineBuffer.open(QIODevice::WriteOnly);
    libraryBuffer.open(QIODevice::WriteOnly);
    TError error;
    ASSERT_TRUE(WriteJpeg(c.image, c.quality, engineBuffer, error)) << error.reason;
    ASSERT_TRUE(WriteJpeg(c.image, c.quality, libraryBuffer, error, HuffmanCounting::Library))
        << error.reason;
    EXPECT_EQ(engine, library);
  }
}

// A progressive picture is decoded through whole-picture coefficient arrays that the next one
// takes again: each must start cleared, or one picture's coefficients add to the next one's.
TEST_F(JpegCodecTest, ProgressivePicturesDecodeAloneOnKeptMemory) {
  std::string error;
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    QImage picture = Photo(1024, 768);
    picture = picture.transformed(QTransform().rotate(90 * seed));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(picture));
    const auto ours = Load(jpeg, &error);
    ASSERT_TRUE(ours.has_value()) << error;
    EXPECT_TRUE(test::SamePixels(QImage::fromData(jpeg, "jpeg"), *ours));
  }
}

// Text goes into comments of at most 64 KiB in all, never one comment per text of any size.
TEST_F(JpegCodecTest, CommentsAreBounded) {
  QImage image = Photo(64, 64);
  for (int i = 0; i < 20; ++i) image.setText(QString("Key%1").arg(i), QString(60000, u'x'));
  image.setText("Title", "small");
  const QByteArray jpeg = OurJpeg(image);
  const QByteArray plain = OurJpeg(Photo(64, 64));
  EXPECT_LE(jpeg.size(), plain.size() + 64LL * 1024 + 64);
  std::string error;
  const auto back = Load(jpeg, &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->text("Title"), "small");
}

}  // namespace
}  // namespace fexo
