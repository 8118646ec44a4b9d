// The any-map reader: plain and raw kinds, maximum values, 16-bit samples, refusals.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "PictureFileTest.h"
#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

// Tests use the fixture's Load, which returns an optional picture with a reason on refusal, and
// its Path, which gives a file's full path.
class PnmReaderTest : public test::PictureFileTest {};

TEST_F(PnmReaderTest, EveryKindDecodesItsPixels) {
  struct Case {
    const char* label;
    const char* name;
    QByteArray bytes;
    QRgba64 first;  // pixel (0, 0)
    QRgba64 last;   // pixel (w - 1, h - 1)
  };
  // Opaque 8-bit grey; QRgba64 widens it to 16 bits, so 119 becomes 119 * 257.
  const auto grey = [](int v) { return QRgba64::fromRgba(v, v, v, 255); };
  // Samples scale to the maximum: with maximum 15, 15 gives 255 and 7 gives 7 * 255 / 15 = 119;
  // with maximum 1000, a sample of 500 gives 32768, half of 65535 rounded up.
  const Case cases[] = {
      {"plain bitmap without separators", "a.pbm", QByteArray("P1\n3 2\n100011"), grey(0), grey(0)},
      {"plain bitmap with comments", "b.pbm", QByteArray("P1 # size\n3 2\n1 0 0\n# row\n0 1 0"),
       grey(0), grey(255)},
      {"raw bitmap", "c.pbm", QByteArray("P4\n3 2\n\x80\x20", 9), grey(0), grey(0)},
      {"plain grey, maximum 15", "d.pgm", QByteArray("P2 2 1 15 15 7"), grey(255), grey(119)},
      {"plain grey, a comment right after the maximum", "k.pgm", QByteArray("P2 2 1 15# m\n15 7"),
       grey(255), grey(119)},
      {"raw grey, a comment before the maximum", "l.pgm", QByteArray("P5 2 1 # m\n15\n\x0f\x07"),
       grey(255), grey(119)},
      {"plain grey above the maximum is clamped", "e.pgm", QByteArray("P2 2 1 15 99 16"), grey(255),
       grey(255)},
      {"raw grey above the maximum is clamped", "f.pgm", QByteArray("P5 2 1 100\n\x64\xc8", 13),
       grey(255), grey(255)},
      {"plain colour", "g.ppm", QByteArray("P3 1 2 255 255 0 0 0 0 255"),
       QRgba64::fromRgba(255, 0, 0, 255), QRgba64::fromRgba(0, 0, 255, 255)},
      {"raw colour in a .pgm file", "h.pgm", QByteArray("P6 1 1 255\n\x01\x02\x03", 14),
       QRgba64::fromRgba(1, 2, 3, 255), QRgba64::fromRgba(1, 2, 3, 255)},
      {"raw 16-bit grey", "i.pgm", QByteArray("P5 2 1 65535\n\x12\x34\xff\xff", 17),
       QRgba64::fromRgba64(0x1234, 0x1234, 0x1234, 0xffff), QRgba64::fromRgba64(~0, ~0, ~0, ~0)},
      {"raw 16-bit colour, maximum 1000", "j.ppm",
       QByteArray("P6 1 1 1000\n\x01\xf4\x03\xe8\x00\x00", 18),
       QRgba64::fromRgba64(32768, 65535, 0, 65535), QRgba64::fromRgba64(32768, 65535, 0, 65535)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    const auto image = Load(c.name, c.bytes, &error);
    ASSERT_TRUE(image.has_value()) << error;
    // Widening to RGBA64 lets 8-bit and 16-bit results be checked against the same 16-bit
    // expectations.
    const QImage deep = image->convertToFormat(QImage::Format_RGBA64);
    EXPECT_EQ(deep.pixelColor(0, 0).rgba64(), c.first);
    EXPECT_EQ(deep.pixelColor(deep.width() - 1, deep.height() - 1).rgba64(), c.last);
  }
}

// The loaded 16-bit image is saved as PNG and read back by Qt; every channel must match exactly,
// so nothing narrows it to 8 bits on the way.
TEST_F(PnmReaderTest, SixteenBitSamplesReachPngAtSixteenBits) {
  std::string error;
  const auto image =
      Load("deep.ppm", QByteArray("P6 1 1 65535\n\x12\x34\x56\x78\x9a\xbc", 19), &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_TRUE(test::SaveFile(*image, Path("deep.png"), "png", &error)) << error;
  const QImage png = QImage::fromData(test::ReadFile(Path("deep.png")));
  EXPECT_EQ(png.pixelColor(0, 0).rgba64(), QRgba64::fromRgba64(0x1234, 0x5678, 0x9abc, 0xffff));
}

// Each error must name the file and hold its reason: unreadable bytes are given in hexadecimal
// with their offset, so 'x' at offset 8 shows as 78; a truncated file reports the share of whole
// rows present, so 5 of the 8 bytes of a 4 by 2 grey picture give one row of two, 50%.
TEST_F(PnmReaderTest, DamagedAndMisnamedFilesAreRefusedWithTheirReason) {
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"png.pbm", test::Encode(QImage(2, 2, QImage::Format_RGB32), "png"),
       "the content is a PNG picture, not PBM"},
      {"half.pgm", QByteArray("P5 4 2 255\n\1\2\3\4\5", 16), "truncated: 50% of rows present"},
      {"huge.ppm", QByteArray("P6 40000 40000 255\n\1\2\3", 22), "truncated: 0% of rows present"},
      {"plain.ppm", QByteArray("P3 2 2 255 1 2 3 4 5 6 7"), "truncated: 50% of rows present"},
      {"letters.pbm", QByteArray("P1 2 1 0x"), "unexpected byte 78 at offset 8"},
      {"zero.pgm", QByteArray("P2 1 1 0 0"), "maximum sample value 0"},
      {"header.ppm", QByteArray("P6 12"), "a number was expected at the end of the file"},
      {"text.pgm", QByteArray("hello"), "68 65 6c 6c 6f"},
      {"comment.pgm", QByteArray("P5 1 1 255#c\n\x7f"),
       "followed by byte 23 at offset 10 instead of the single white-space byte"},
      {"comment.pbm", QByteArray("P4 8 1#c\n\xff"), "followed by byte 23 at offset 6"},
  };
  // Raw kinds need one white-space byte right after the maximum, or after the size for raw
  // bitmaps, so a comment there is refused, while a plain kind takes it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load(c.name, c.bytes, &error).has_value());
    // The full path must appear in the reason, not only the file's name.
    EXPECT_NE(error.find(Path(c.name)), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A 16-bit photograph stored as PPM decodes to its 16-bit PNG sibling sample for sample.
TEST_F(PnmReaderTest, SixteenBitCorpusFileMatchesItsPngSibling) {
  const std::string corpus = test::CorpusDir();
  // The corpus is optional; the test is skipped when it is absent.
  if (corpus.empty()) GTEST_SKIP() << "the shared picture corpus is absent";
  std::string error;
  const auto image = test::LoadFile(corpus + "/libjpeg-turbo-testimages/monkey16.ppm", &error);
  ASSERT_TRUE(image.has_value()) << error;
  // A depth of 64 bits per pixel, 16 per channel: the samples were not reduced to 8 bits.
  EXPECT_EQ(image->depth(), 64);
  EXPECT_TRUE(test::SamePixels(
      *image, QImage::fromData(test::ReadFile(corpus + "/libjpeg-turbo-testimages/monkey16.png"))));
}

}  // namespace
}  // namespace fexo
