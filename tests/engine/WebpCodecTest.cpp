// WebP through the format table: alpha and the colour profile kept both ways, the first frame of
// an animation told as such, damaged and misnamed files refused with their reason.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>

#include "PictureFileTest.h"
#include "engine/PictureMetadata.h"
#include "engine/WebpCodec.h"

namespace fexo {
namespace {

class WebpCodecTest : public test::PictureFileTest {};

// The right half (x 20 to 39) is made fully transparent and the left stays opaque red, so one
// write and read can check both alpha values, the red channel and the Display P3 profile; a still
// picture is expected to come back with no load notice.
TEST_F(WebpCodecTest, AlphaAndProfileSurviveAWriteAndARead) {
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(qRgba(250, 20, 20, 255));
  for (int y = 0; y < 30; ++y) {
    for (int x = 20; x < 40; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 0));
  }
  image.setColorSpace(QColorSpace::DisplayP3);
  std::string error;
  const auto back = Load("t.webp", test::EncodedWith(image, "webp"), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->size(), image.size());
  EXPECT_TRUE(back->hasAlphaChannel());
  // Point (30, 15) lies in the transparent half and (5, 15) in the opaque red half.
  EXPECT_EQ(qAlpha(back->pixel(30, 15)), 0);
  EXPECT_EQ(qAlpha(back->pixel(5, 15)), 255);
  // The tolerance of 8 leaves room for what encoding may change in the red channel.
  EXPECT_NEAR(qRed(back->pixel(5, 15)), 250, 8);
  EXPECT_EQ(back->colorSpace(), image.colorSpace());
  EXPECT_EQ(LoadNotice(*back), "");
}

// Every case must fail to load, and its error must contain the given fragment: half of a valid
// file is reported as cut short, a made-up header only has to mention WebP, and PNG bytes under a
// .webp name are named as PNG.
TEST_F(WebpCodecTest, DamagedAndMisnamedFilesAreRefusedWithTheirReason) {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::green);
  const QByteArray whole = test::EncodedWith(image, "webp");
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"cut.webp", whole.left(whole.size() / 2), "cut short"},
      {"garbage.webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 garbage", 24), "WebP"},
      {"png.webp", test::Encode(image, "png"), "the content is a PNG picture, not WebP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load(c.name, c.bytes, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Without the shared corpus the test is skipped rather than failed.
TEST_F(WebpCodecTest, AnAnimationGivesItsFirstFrameAndSaysSo) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  const std::string path = corpus + "/modern-formats/image-webp/images/animated/random_lossy.webp";
  std::string error;
  const auto image = test::LoadFile(path, &error);
  ASSERT_TRUE(image.has_value()) << error;
  const auto reference = test::LoadFile(
      corpus + "/modern-formats/image-webp/reference/animated/random_lossy-1.png", &error);
  ASSERT_TRUE(reference.has_value()) << error;
  // The frame returned must equal the reference rendering of frame 1 pixel for pixel, and the
  // notice must say the picture is the first of an animation.
  EXPECT_TRUE(test::SamePixels(*reference, *image));
  EXPECT_NE(LoadNotice(*image).find("animation: first of "), std::string::npos)
      << LoadNotice(*image);
}

}  // namespace
}  // namespace fexo
