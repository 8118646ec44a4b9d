// The BMP writer: header fields per depth, row order and packing, refusals, and that Qt's BMP
// reader sees the same colour at every pixel of everything the writer produces.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include "raster/BMPWriter.h"
#include "raster/RGBImage.h"

namespace fexo {
namespace {

// Assembles a little-endian 32-bit field from the highest byte down: bytes 36 00 00 00 at the
// offset give 54.
std::uint32_t Read32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// Reads a little-endian 16-bit field.
std::uint32_t Read16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

// Runs the writer into a string stream, flags any bad state left on the stream, and returns the
// bytes.
std::string Write(const TRGBImage& image) {
  std::stringstream stream;
  SaveRGBImageToStream(image, &stream);
  EXPECT_TRUE(stream.good());
  EXPECT_EQ(stream.tellp(), 0);
  return stream.str();
}

// Entries vary in all four bytes. The uint8_t casts wrap above 255, so in palettes longer than 256
// entries, entries i and i + 256 share their first three bytes while the fourth byte differs.
TRGBPalette DistinctPalette(std::size_t n) {
  TRGBPalette palette(n);
  for (std::size_t i = 0; i < n; ++i) {
    palette[i] = TRGBA{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13 + 1),
                       static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i % 3)};
  }
  return palette;
}

// Pixel values cycle through the palette (or are random direct colours) so every row differs.
TRGBImage MakeImage(std::uint32_t w, std::uint32_t h, bool indexed, std::size_t colours) {
  TRGBImage image;
  image.Width = w;
  image.Height = h;
  image.Indexed = indexed ? 1 : 0;
  image.Palette = DistinctPalette(colours);
  image.Pixels.resize(std::size_t{w} * h);
  // The generator is seeded from the size, so every run writes the same direct colours.
  std::mt19937 random(w * 131 + h);
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
    // Adding the row number i / w shifts each row's index pattern. Direct images never evaluate i
    // / w, and the 0 x 0 case never enters the loop, so w = 0 is never a divisor.
    image.Pixels[i] = indexed ? static_cast<std::uint32_t>((i * 5 + i / w) % colours)
                              : static_cast<std::uint32_t>(random());
  }
  return image;
}

// Gives the colour a pixel stands for: a palette entry for indexed images, or the pixel value
// split into bytes otherwise.
TRGBA ColourAt(const TRGBImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t v = image.Pixels[std::size_t{y} * image.Width + x];
  return image.Indexed == 1 ? image.Palette[v] : RGBAFromValue(v);
}

// Depth follows palette size: up to 2 entries take 1 bit, up to 16 take 4 and up to 256 take 8,
// while direct images and larger palettes take 32 with no table. Rows pad to 4 bytes: width 33 at
// 1 bit needs 5 bytes, padded to 8, and width 9 at 4 bits needs 5, also padded to 8.
TEST(SaveRGBImageToStreamTest, HeaderFieldsForEachDepth) {
  struct Case {
    const char* name;
    bool indexed;
    std::size_t colours;
    std::uint32_t w, h;
    std::uint32_t bits, offBits, rowBytes;
  };
  const Case cases[] = {
      {"direct", false, 0, 256, 256, 32, 54, 1024},
      {"one colour", true, 1, 5, 3, 1, 62, 4},
      {"two colours", true, 2, 33, 2, 1, 62, 8},
      {"three colours", true, 3, 9, 2, 4, 118, 8},
      {"sixteen colours", true, 16, 7, 4, 4, 118, 4},
      {"seventeen colours", true, 17, 5, 3, 8, 1078, 8},
      {"256 colours", true, 256, 4, 4, 8, 1078, 4},
      {"511 colours", true, 511, 3, 2, 32, 54, 12},
      {"empty palette", true, 0, 0, 0, 32, 54, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRGBImage image = MakeImage(c.w, c.h, c.indexed, c.colours);
    const std::string bmp = Write(image);
    // The file is the 54-byte headers, plus 4 bytes per table entry, then rowBytes per row: 256
    // entries give 54 + 1024 = 1078.
    ASSERT_EQ(bmp.size(), c.offBits + std::size_t{c.rowBytes} * c.h);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(Read32(bmp, 2), bmp.size());
    EXPECT_EQ(Read32(bmp, 6), 0u);  // both reserved words
    EXPECT_EQ(Read32(bmp, 10), c.offBits);
    EXPECT_EQ(Read32(bmp, 14), 40u);
    EXPECT_EQ(Read32(bmp, 18), c.w);
    EXPECT_EQ(Read32(bmp, 22), c.h);
    // One colour plane, then the bit depth.
    EXPECT_EQ(Read16(bmp, 26), 1u);
    EXPECT_EQ(Read16(bmp, 28), c.bits);
    // Compression, image size, both resolutions and both colour counts are all written as 0.
    for (std::size_t at = 30; at < 54; at += 4) EXPECT_EQ(Read32(bmp, at), 0u) << "offset " << at;
    // The colour table holds the palette byte for byte and zeros after it.
    for (std::size_t i = 0; 54 + 4 * i < c.offBits; ++i) {
      const TRGBA expected = i < image.Palette.size() ? image.Palette[i] : TRGBA{};
      EXPECT_EQ(Read32(bmp, 54 + 4 * i), RGBAValue(expected)) << "table entry " << i;
    }
  }
}

// Width 9 at 1 bit forces a second byte per row. The bottom row is stored first: its first eight
// pixels 0,1,1,0,1,0,0,1 pack into 0x69, the ninth pixel (0) leads the next byte, and zeros pad
// the row to four bytes. The top row then gives 0x80 0x80.
TEST(SaveRGBImageToStreamTest, RowsAreStoredBottomUpAndPackedHighBitsFirst) {
  TRGBImage image;
  image.Width = 9;
  image.Height = 2;
  image.Indexed = 1;
  image.Palette = DistinctPalette(2);
  image.Pixels = {1, 0, 0, 0, 0, 0, 0, 0, 1,   // top row
                  0, 1, 1, 0, 1, 0, 0, 1, 0};  // bottom row
  const std::string bmp = Write(image);
  const std::string rows = bmp.substr(62);
  EXPECT_EQ(rows, std::string("\x69\x00\x00\x00\x80\x80\x00\x00", 8));

  // With a 16-entry palette the same 9 x 2 image drops to 4 bits per pixel, first pixel in the
  // high nibble. The bottom row 9,10,...,14,0,1,2 packs as 9A BC DE 01 20 plus padding, and the
  // top row 15,1,...,8 as F1 23 45 67 80; the table now ends at 118.
  image.Palette = DistinctPalette(16);
  image.Pixels = {15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 1, 2};
  EXPECT_EQ(Write(image).substr(118), std::string("\x9A\xBC\xDE\x01\x20\x00\x00\x00"
                                                  "\xF1\x23\x45\x67\x80\x00\x00\x00",
                                                  16));
}

// Direct pixels are stored as their four bytes, low byte first, with the fourth byte kept, and the
// bottom row again comes first.
TEST(SaveRGBImageToStreamTest, DirectPixelsKeepTheirFourthByte) {
  TRGBImage image;
  image.Width = 1;
  image.Height = 2;
  image.Pixels = {0x11223344u, 0xAABBCCDDu};
  EXPECT_EQ(Write(image).substr(54), std::string("\xDD\xCC\xBB\xAA\x44\x33\x22\x11", 8));
}

// A null stream makes the call return without writing or throwing.
TEST(SaveRGBImageToStreamTest, NullStreamIsIgnored) {
  EXPECT_NO_THROW(SaveRGBImageToStream(MakeImage(2, 2, false, 0), nullptr));
}

TEST(SaveRGBImageToStreamTest, RefusesImagesItWouldReadOutOfBounds) {
  struct Case {
    const char* name;
    TRGBImage image;
  };
  TRGBImage outsidePalette = MakeImage(4, 4, true, 3);
  // Three colours use the 4-bit layout, whose nibble could still hold index 3, so only the palette
  // size can reject it.
  outsidePalette.Pixels[9] = 3;
  TRGBImage outsideWidePalette = MakeImage(4, 4, true, 300);
  // 300 colours are written as 32-bit values taken from the palette, so index 300 would read one
  // entry past its end.
  outsideWidePalette.Pixels[15] = 300;
  TRGBImage emptyPalette = MakeImage(2, 2, true, 1);
  // Every pixel is index 0, which has no entry once the palette is emptied.
  emptyPalette.Palette.clear();
  TRGBImage shortPixels = MakeImage(4, 4, false, 0);
  shortPixels.Pixels.pop_back();
  TRGBImage hugeWidth;
  // Height stays 0, so only the width is out of range: 0x80000000 exceeds what the header's signed
  // width field holds.
  hugeWidth.Width = 0x80000000u;
  const Case cases[] = {{"index past a 4-bit palette", outsidePalette},
                        {"index past a 32-bit palette", outsideWidePalette},
                        {"indices into an empty palette", emptyPalette},
                        {"fewer pixels than the size", shortPixels},
                        {"width beyond the header range", hugeWidth}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::stringstream stream;
    EXPECT_THROW(SaveRGBImageToStream(c.image, &stream), std::invalid_argument);
    // Checks must finish before the first byte is written, so a refused image leaves the stream
    // empty rather than holding a partial header.
    EXPECT_TRUE(stream.str().empty()) << "nothing may be written before the refusal";
  }
}

// A stream buffer with no room at all, as on a full disk.
class FullBuffer : public std::streambuf {
 protected:
  // Every single character fails and every bulk write puts nothing, so any write marks the stream
  // bad; the seek overrides report position 0, so positioning itself succeeds.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return 0; }
  pos_type seekpos(pos_type, std::ios::openmode) override { return 0; }
};

// Both ways a stream reports failure must reach the caller: a quiet stream keeps badbit set, and a
// stream with badbit exceptions has std::ios::failure pass through the writer.
TEST(SaveRGBImageToStreamTest, StreamFailuresReachTheCaller) {
  FullBuffer buffer;
  std::ostream quiet(&buffer);
  SaveRGBImageToStream(MakeImage(2, 2, false, 0), &quiet);
  EXPECT_TRUE(quiet.bad());

  std::ostream throwing(&buffer);
  throwing.exceptions(std::ios::badbit);
  EXPECT_THROW(SaveRGBImageToStream(MakeImage(2, 2, false, 0), &throwing), std::ios::failure);
}

TEST(SaveRGBImageToStreamTest, QtReadsTheSameColourAtEveryPixel) {
  struct Case {
    bool indexed;
    std::size_t colours;
  };
  // Colour counts sit on both sides of each depth boundary: 2 and 3, 16 and 17, 256 and 511.
  const Case depths[] = {{false, 0}, {true, 1},   {true, 2},   {true, 3},  {true, 16},
                         {true, 17}, {true, 255}, {true, 256}, {true, 511}};
  // At 1 and 4 bits, widths 1, 3, 8, 9, 31 and 33 make rows end both on and off whole bytes and
  // 4-byte boundaries.
  const std::uint32_t widths[] = {1, 3, 8, 9, 31, 33};
  for (const Case& d : depths) {
    for (std::uint32_t w : widths) {
      SCOPED_TRACE(testing::Message() << d.colours << " colours, width " << w);
      const TRGBImage image = MakeImage(w, 5, d.indexed, d.colours);
      const std::string bmp = Write(image);
      QImage loaded;
      ASSERT_TRUE(
          loaded.loadFromData(QByteArray(bmp.data(), static_cast<qsizetype>(bmp.size())), "BMP"));
      ASSERT_EQ(loaded.width(), static_cast<int>(w));
      ASSERT_EQ(loaded.height(), 5);
      for (std::uint32_t y = 0; y < image.Height; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          const TRGBA c = ColourAt(image, x, y);
          const QRgb seen = loaded.pixel(static_cast<int>(x), static_cast<int>(y));
          // Only red, green and blue are compared; the fourth byte is left out of the check.
          ASSERT_EQ(qRgb(qRed(seen), qGreen(seen), qBlue(seen)), qRgb(c.Red, c.Green, c.Blue))
              << "pixel " << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace fexo
