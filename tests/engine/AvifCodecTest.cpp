// AVIF through the format table: alpha, deep samples and the profile kept both ways, the quality
// obeyed, the file's crop, rotation and mirroring applied once, the first frame of a sequence told
// as such, damaged and misnamed files refused with their reason.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <utility>

#include "PictureFileTest.h"
#include "engine/PictureMetadata.h"

namespace fexo {
namespace {

// The fixture gives Load, LoadNotice and the test helpers used below.
class AvifCodecTest : public test::PictureFileTest {};

// Encodes into memory through EncodePicture with only the format, quality and lossless choices
// set; a failed encode is reported with its reason, and the bytes written so far are returned.
QByteArray AvifAt(const QImage& image, int quality, bool lossless = false) {
  TConversionSettings settings;
  settings.format = &test::Format("avif");
  settings.quality = quality;
  settings.lossless = lossless;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  TError error;
  EXPECT_TRUE(EncodePicture(image, settings, buffer, error)) << error.reason;
  return bytes;
}

// A smooth picture with detail, so that the quality changes the size.
QImage Gradient(QImage::Format format) {
  // At 96 by 64 pixels, red ramps along x, green along y, and blue along x + y; 95 + 63 = 158 is
  // the largest sum, so blue reaches 255 only in the far corner.
  QImage image(96, 64, format);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      image.setPixelColor(x, y,
                          QColor::fromRgb((x * 255) / 95, (y * 255) / 63, ((x + y) * 255) / 158));
    }
  }
  return image;
}

TEST_F(AvifCodecTest, AlphaProfileAndDeepSamplesSurviveAWriteAndARead) {
  QImage image(40, 30, QImage::Format_ARGB32);
  // The left half is opaque red and the right half, x from 20 to 39, is fully transparent, so each
  // side checks one alpha value.
  image.fill(qRgba(250, 20, 20, 255));
  for (int y = 0; y < 30; ++y) {
    for (int x = 20; x < 40; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 0));
  }
  // The Display P3 colour space is set so that its return can be checked after the read.
  image.setColorSpace(QColorSpace::DisplayP3);
  std::string error;
  const auto back = Load("t.avif", AvifAt(image, 90), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->size(), image.size());
  EXPECT_TRUE(back->hasAlphaChannel());
  EXPECT_EQ(qAlpha(back->pixel(30, 15)), 0);
  EXPECT_EQ(qAlpha(back->pixel(5, 15)), 255);
  EXPECT_NEAR(qRed(back->pixel(5, 15)), 250, 8);
  EXPECT_EQ(back->colorSpace(), image.colorSpace());
  // An empty load notice: a single still picture has nothing to tell.
  EXPECT_EQ(LoadNotice(*back), "");

  // 16-bit samples go out as 10-bit and come back as 16-bit: levels finer than 8 bits survive.
  QImage deep(64, 8, QImage::Format_RGBX64);
  for (int y = 0; y < deep.height(); ++y) {
    auto* row = reinterpret_cast<QRgba64*>(deep.scanLine(y));
    for (int x = 0; x < deep.width(); ++x) {
      // Levels step by 64 from 30000 up to 30000 + 63 * 64 = 34032, all within 16 bits.
      const auto level = std::uint16_t(30000 + x * 64);
      row[x] = QRgba64::fromRgba64(level, level, level, 65535);
    }
  }
  const auto deepBack = Load("deep.avif", AvifAt(deep, 100), &error);
  ASSERT_TRUE(deepBack.has_value()) << error;
  // Depth 64 means four channels of 16 bits each.
  EXPECT_EQ(deepBack->depth(), 64);
  const auto* row = reinterpret_cast<const QRgba64*>(deepBack->constScanLine(4));
  // Neighbours 64 levels apart (a quarter of an 8-bit step) stay apart, in order.
  EXPECT_LT(row[10].green(), row[20].green());
  EXPECT_NEAR(row[20].green(), 30000 + 20 * 64, 200);
}

TEST_F(AvifCodecTest, TheQualityChoosesBetweenSizeAndFidelity) {
  const QImage image = Gradient(QImage::Format_RGB32);
  const QByteArray low = AvifAt(image, 20);
  const QByteArray high = AvifAt(image, 95);
  // A lower quality must give a smaller file for the same picture.
  EXPECT_LT(low.size(), high.size());
  std::string error;
  const auto lowBack = Load("low.avif", low, &error);
  const auto highBack = Load("high.avif", high, &error);
  ASSERT_TRUE(lowBack && highBack) << error;
  // A higher PSNR means closer to the source; quality 95 must be both closer and above 38 dB.
  EXPECT_GT(test::Psnr(image, *highBack), test::Psnr(image, *lowBack));
  EXPECT_GT(test::Psnr(image, *highBack), 38.0);

  // A grey picture is coded without chroma and comes back grey.
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  const QByteArray greyFile = AvifAt(grey, 95);
  const auto greyBack = Load("grey.avif", greyFile, &error);
  ASSERT_TRUE(greyBack.has_value()) << error;
  EXPECT_GT(test::Psnr(grey.convertToFormat(QImage::Format_RGB32), *greyBack), 38.0);
  const QRgb middle = greyBack->pixel(48, 32);
  // Red equal to blue at the middle pixel shows the grey came back without a colour cast.
  EXPECT_EQ(qRed(middle), qBlue(middle));
}

TEST_F(AvifCodecTest, LosslessKeepsEverySampleOfColourAndGrey) {
  QImage colour = Gradient(QImage::Format_ARGB32);
  // Two extra pixels with extreme values and alpha 128 and 0, so lossless must also keep
  // half-transparent colour and colour under zero alpha.
  colour.setPixel(3, 5, qRgba(255, 0, 1, 128));
  colour.setPixel(90, 60, qRgba(1, 254, 0, 0));
  for (const QImage& image : {colour, colour.convertToFormat(QImage::Format_Grayscale8)}) {
    std::string error;
    const auto back = Load("exact.avif", AvifAt(image, 75, true), &error);
    ASSERT_TRUE(back.has_value()) << error;
    // Both pictures are compared in a 32-bit format chosen by whether the input has alpha, so the
    // grey picture is compared as RGB.
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    const QImage expected = image.convertToFormat(format);
    const QImage got = back->convertToFormat(format);
    ASSERT_EQ(got.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < got.height(); ++y) {
      // Each differing pixel adds one, as a true comparison counts as 1.
      for (int x = 0; x < got.width(); ++x) differing += got.pixel(x, y) != expected.pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << image.format();
  }
}

TEST_F(AvifCodecTest, DamagedAndMisnamedFilesAreRefusedWithTheirReason) {
  const QImage image = Gradient(QImage::Format_RGB32);
  const QByteArray whole = AvifAt(image, 60);
  // Cutting off the last 40 bytes leaves a readable file with a broken picture; keeping only 30
  // bytes leaves too little for the file to be read; PNG content under an .avif name is refused by
  // naming what it is.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"cut.avif", whole.left(whole.size() - 40), "the AVIF picture cannot be decoded"},
      {"header.avif", whole.left(30), "the AVIF file cannot be read"},
      {"png.avif", test::Encode(image, "png"), "the content is a PNG picture, not AVIF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load(c.name, c.bytes, &error).has_value());
    // The reason is looked for inside the error text, which may hold more than the reason alone.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Link-U's kimono files code a turned or mirrored picture and mark the turn that undoes it, so
// each shows the original; the cropped one shows kimono.crop.png.
TEST_F(AvifCodecTest, CropRotationAndMirrorAreAppliedOnce) {
  const std::string corpus = test::CorpusDir();
  // Without the shared corpus the test is skipped, not failed.
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  const std::string folder = corpus + "/modern-formats/avif-sample-images/";
  // Each AVIF is paired with the PNG it must look like once its crop, turn or mirroring is
  // applied.
  const std::pair<const char*, const char*> cases[] = {
      {"kimono", "kimono"},
      {"kimono.rotate90", "kimono"},
      {"kimono.mirror-horizontal", "kimono"},
      {"kimono.crop", "kimono.crop"},
  };
  for (const auto& [name, shows] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    const auto image = test::LoadFile(folder + name + ".avif", &error);
    ASSERT_TRUE(image.has_value()) << error;
    const auto reference = test::LoadFile(folder + shows + ".png", &error);
    ASSERT_TRUE(reference.has_value()) << error;
    // The sizes must match before the pictures can be compared; PSNR above 33 dB then shows the
    // orientation matches the reference.
    ASSERT_EQ(image->size(), reference->size());
    EXPECT_GT(test::Psnr(*reference, *image), 33.0);
  }
}

TEST_F(AvifCodecTest, ASequenceGivesItsFirstFrameAndSaysSo) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  const std::string folder = corpus + "/modern-formats/avif-sample-images/";
  std::string error;
  const auto image = test::LoadFile(folder + "star-10bpc-with-alpha.avifs", &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->size(), QSize(159, 159));
  // The sequence's 10-bit samples come back in a 64-bit image, alpha included.
  EXPECT_EQ(image->depth(), 64);
  EXPECT_TRUE(image->hasAlphaChannel());
  // The notice tells that only the first frame was taken and how many frames the sequence holds.
  EXPECT_EQ(LoadNotice(*image), "animation: first of 5 frames");
  EXPECT_NE(LoadNotice(*image).find("animation: first of "), std::string::npos)
      << LoadNotice(*image);
}

}  // namespace
}  // namespace fexo
