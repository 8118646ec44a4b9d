// TIFF through the format table: 16-bit samples, alpha and the profile written as another reader
// sees them, and what the reader cannot take refused by name.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>

#include "PictureFileTest.h"
#include "engine/PictureMetadata.h"

namespace fexo {
namespace {

class TiffCodecTest : public test::PictureFileTest {};

// The picture library's own TIFF reader checks what is written: depth, alpha, pixels, profile.
TEST_F(TiffCodecTest, DeepSamplesAlphaAndProfileAreWritten) {
  QImage image(33, 17, QImage::Format_RGBA64);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      image.setPixelColor(
          x, y,
          QColor::fromRgba64(quint16(x * 1999), quint16(y * 3001), 12345, x < 10 ? 0 : 65535));
    }
  }
  image.setColorSpace(QColorSpace::DisplayP3);
  QByteArray bytes = test::EncodedWith(image, "tif");
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "tiff");
  const QImage back = reader.read();
  ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(back.depth(), 64);
  EXPECT_TRUE(back.hasAlphaChannel());
  EXPECT_EQ(back.convertToFormat(QImage::Format_RGBA64).pixelColor(20, 9).rgba64(),
            image.pixelColor(20, 9).rgba64());
  EXPECT_EQ(back.colorSpace(), image.colorSpace());

  // Read back by the engine: the 16-bit samples as written.
  std::string error;
  const auto engine = Load("deep.tif", bytes, &error);
  ASSERT_TRUE(engine.has_value()) << error;
  EXPECT_EQ(engine->depth(), 64);
  EXPECT_EQ(engine->convertToFormat(QImage::Format_RGBA64).pixelColor(20, 9).rgba64(),
            image.pixelColor(20, 9).rgba64());
}

// libtiff's flower at every depth and layout: each shows the 8-bit RGB flower, deep samples kept
// at 16 bits, CMYK turned into RGB.
TEST_F(TiffCodecTest, EveryDepthAndLayoutShowsTheSamePicture) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  const std::string folder = corpus + "/modern-formats/libtiffpic/depth/";
  std::string error;
  const auto reference = test::LoadFile(folder + "flower-rgb-contig-08.tif", &error);
  ASSERT_TRUE(reference.has_value()) << error;
  const auto grey = reference->convertToFormat(QImage::Format_Grayscale8);
  const struct {
    const char* name;
    int depth;       // of the picture read
    double minPsnr;  // against the 8-bit flower (grey ones against its grey)
    bool isGrey;
  } cases[] = {
      {"flower-rgb-contig-04.tif", 32, 24, false}, {"flower-rgb-contig-10.tif", 64, 45, false},
      {"flower-rgb-contig-14.tif", 64, 45, false}, {"flower-rgb-contig-16.tif", 64, 45, false},
      {"flower-rgb-contig-24.tif", 64, 45, false}, {"flower-rgb-planar-02.tif", 32, 12, false},
      {"flower-rgb-planar-12.tif", 64, 45, false}, {"flower-rgb-planar-16.tif", 64, 45, false},
      {"flower-rgb-planar-32.tif", 64, 45, false}, {"flower-minisblack-12.tif", 16, 30, true},
      {"flower-minisblack-16.tif", 16, 30, true},  {"flower-minisblack-32.tif", 16, 30, true},
      {"flower-palette-16.tif", 32, 30, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = test::LoadFile(folder + c.name, &error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->depth(), c.depth);
    EXPECT_GT(test::Psnr(c.isGrey ? grey : *reference, *image), c.minPsnr);
  }
  // The CMYK flowers hold ink without undercolour removal (C = 255 - R, K = min(C, M, Y)), so the
  // plain conversion darkens them just as libtiff's own does: its first pixel (166, 166, 183, 166)
  // becomes (31, 31, 25).
  for (const char* name : {"flower-separated-contig-08.tif", "flower-separated-contig-16.tif"}) {
    SCOPED_TRACE(name);
    const auto image = test::LoadFile(folder + name, &error);
    ASSERT_TRUE(image.has_value()) << error;
    const QColor first = image->pixelColor(0, 0);
    EXPECT_NEAR(first.red(), 31, 1);
    EXPECT_NEAR(first.green(), 31, 1);
    EXPECT_NEAR(first.blue(), 25, 1);
  }
}

TEST_F(TiffCodecTest, DamagedAndUnsupportedFilesAreRefusedByName) {
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(Qt::blue);
  const QByteArray whole = test::EncodedWith(image, "tif");
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"header.tif", QByteArray("II*\0\xff\xff\xff\x7f", 8), "TIFF"},
      {"cut.tif", whole.left(whole.size() / 3), "TIFF"},
      {"png.tif", test::Encode(image, "png"), "the content is a PNG picture, not TIFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load(c.name, c.bytes, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) return;
  std::string error;
  EXPECT_FALSE(
      test::LoadFile(corpus + "/modern-formats/image-tiff/images/gradient-1c-64b.tiff", &error));
  EXPECT_NE(error.find("this kind of TIFF picture is not read here: 64-bit unsigned samples"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace fexo
