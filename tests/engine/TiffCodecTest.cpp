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

  // Read back by the engine: 8 bits a channel (the high byte of each sample), the same picture.
  std::string error;
  const auto engine = Load("deep.tif", bytes, &error);
  ASSERT_TRUE(engine.has_value()) << error;
  EXPECT_GT(test::Psnr(image.convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                       engine->convertToFormat(QImage::Format_RGBA8888_Premultiplied)),
            45.0);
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
      test::LoadFile(corpus + "/modern-formats/image-tiff/images/gradient-1c-32b.tiff", &error));
  EXPECT_NE(error.find("this kind of TIFF picture is not read here"), std::string::npos) << error;
}

}  // namespace
}  // namespace fexo
