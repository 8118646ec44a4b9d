// The composite canvas and the five gradient fills: exact indices at named pixels, the palette
// each fill leaves, degenerate sizes, and a full style background read back through Qt.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/BMPWriter.h"
#include "raster/RGBCanvas.h"
#include "raster/RGBTexture.h"

namespace fexo {
namespace {

// Start and end colours differ in every byte, so the palette's front and back can be told apart.
const TRGBA kStart{10, 20, 30, 40};
const TRGBA kEnd{200, 150, 100, 50};

using Operation = void (TRGBGradientCanvas::*)(std::int32_t, TRGBA, TRGBA);

struct Kind {
  const char* name;
  Operation operation;
};
// The five fills in a fixed order, which the hash table in WholeImagesMatchAnExactEvaluation
// follows.
const Kind kKinds[] = {{"diagonal", &TRGBGradientCanvas::DiagonalGradient},
                       {"vertical", &TRGBGradientCanvas::VerticalGradient},
                       {"horizontal", &TRGBGradientCanvas::HorizontalGradient},
                       {"radial", &TRGBGradientCanvas::RadialGradient},
                       {"wave", &TRGBGradientCanvas::WaveGradient}};

// A texture whose old pixel values lie outside any palette, so an unwritten pixel shows.
class Filled {
 public:
  // Sizes the texture, fills every pixel with 0xDEADBEEF (far above any index these palettes
  // give), binds the composite canvas and runs the chosen fill through its gradient part.
  Filled(Operation operation, std::uint32_t w, std::uint32_t h, std::int32_t count = 511) {
    texture.SetSize(w, h);
    std::fill(texture.Image().Pixels.begin(), texture.Image().Pixels.end(), 0xDEADBEEFu);
    canvas.SetTexture(&texture);
    (canvas.Gradient().*operation)(count, kStart, kEnd);
  }
  // Reads a pixel with bounds checking, so an off-image coordinate throws instead of reading past
  // the pixel data.
  std::uint32_t At(std::uint32_t x, std::uint32_t y) const {
    return texture.Image().Pixels.at(std::size_t{y} * texture.Image().Width + x);
  }
  // The curve row of a wave column: the first row that reaches the end colour.
  std::uint32_t CurveRow(std::uint32_t x) const {
    // Scans down from row 0; if no row in the column holds 510, At runs off the image and throws
    // std::out_of_range.
    std::uint32_t y = 0;
    while (At(x, y) != 510) ++y;
    return y;
  }

  TRGBTexture texture;
  TRGBCanvas canvas;
};

struct Pixel {
  std::uint32_t x, y, index;
};

// Checks each listed pixel and names its position in any failure.
void ExpectPixels(const Filled& f, const std::vector<Pixel>& pixels) {
  for (const Pixel& p : pixels) {
    EXPECT_EQ(f.At(p.x, p.y), p.index) << "at " << p.x << ", " << p.y;
  }
}

// Horizontal and vertical are the same ramp along x and along y. At width 256 with 511 colours the
// index almost doubles per column and the last column reaches 509, so 510 never appears.
TEST(GradientFillTest, HorizontalAndVertical) {
  const Filled h(&TRGBGradientCanvas::HorizontalGradient, 256, 256);
  const Filled v(&TRGBGradientCanvas::VerticalGradient, 256, 256);
  // Each pair is a column (or row) and the index every pixel on it must hold.
  const std::uint32_t steps[][2] = {{0, 0}, {1, 1}, {2, 3}, {128, 255}, {254, 507}, {255, 509}};
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (const auto& s : steps) {
      ASSERT_EQ(h.At(s[0], y), s[1]) << "column " << s[0] << ", row " << y;
      ASSERT_EQ(v.At(y, s[0]), s[1]) << "row " << s[0] << ", column " << y;
    }
  }
}

TEST(GradientFillTest, Diagonal) {
  // Below the anti-diagonal the index depends on x + y: the corners (255, 0) and (0, 255) both
  // give 509, as does (200, 55), whose coordinates also sum to 255.
  const Filled f(&TRGBGradientCanvas::DiagonalGradient, 256, 256);
  ExpectPixels(f, {{0, 0, 0},
                   {255, 0, 509},
                   {0, 255, 509},
                   {128, 128, 510},
                   {255, 1, 510},
                   {1, 1, 3},
                   {100, 50, 299},
                   {200, 55, 509}});
  for (std::uint32_t y = 0; y < 256; ++y) {
    // Every pixel with x + y of 256 or more holds the end index 510, so the lower-right half is
    // one flat colour.
    for (std::uint32_t x = 256 - y; x < 256; ++x) ASSERT_EQ(f.At(x, y), 510u) << x << ", " << y;
  }
}

TEST(GradientFillTest, Radial) {
  // The index grows with distance from (0, 0): the other three corners all reach 510, and the
  // mirror points (0, 128) and (128, 0) share 366.
  const Filled f(&TRGBGradientCanvas::RadialGradient, 256, 256);
  ExpectPixels(f, {{0, 0, 0},
                   {255, 0, 510},
                   {0, 255, 510},
                   {255, 255, 510},
                   {0, 128, 366},
                   {128, 0, 366},
                   {64, 64, 437}});
  // A 2 x 2 image gives 366 one step from the corner, just as 256 x 256 does at half its side, so
  // the ramp scales with the image size.
  const Filled small(&TRGBGradientCanvas::RadialGradient, 2, 2);
  ExpectPixels(small, {{0, 0, 0}, {1, 0, 366}, {0, 1, 366}, {1, 1, 510}});
}

TEST(GradientFillTest, Wave) {
  // In the wave fill each column runs down to a curve row where the end index 510 is first
  // reached.
  const Filled f(&TRGBGradientCanvas::WaveGradient, 256, 256);
  // Curve rows per column: row 255 at column 0 and row 2 at column 255, with a high point
  // (smallest row) at column 70 and a low point at column 181.
  const std::uint32_t curve[][2] = {{0, 255}, {1, 253}, {70, 78}, {128, 127}, {181, 177}, {255, 2}};
  for (const auto& c : curve) EXPECT_EQ(f.CurveRow(c[0]), c[1]) << "column " << c[0];
  // The searches keep the first column with the smallest curve row in 0..127 and the first with
  // the largest in 64..200, which must be 70 and 181.
  std::uint32_t hump = 0;
  std::uint32_t trough = 64;
  for (std::uint32_t x = 0; x < 128; ++x) {
    if (f.CurveRow(x) < f.CurveRow(hump)) hump = x;
  }
  for (std::uint32_t x = 64; x <= 200; ++x) {
    if (f.CurveRow(x) > f.CurveRow(trough)) trough = x;
  }
  EXPECT_EQ(hump, 70u);
  EXPECT_EQ(trough, 181u);
  // Column 0 climbs by two per row, so its row 255 holds 510 and is its curve row.
  for (std::uint32_t y = 0; y < 256; ++y) ASSERT_EQ(f.At(0, y), 2 * y) << "row " << y;
  // Past the curve the index starts over: column 128 holds 510 at rows 127 and 128 but 3 at row
  // 255, and column 255 goes 0, 255, 510 in its first three rows and ends at 2.
  ExpectPixels(f, {{128, 127, 510},
                   {128, 128, 510},
                   {128, 255, 3},
                   {255, 0, 0},
                   {255, 1, 255},
                   {255, 2, 510},
                   {255, 255, 2}});
}

// After any fill the image is indexed with a 511-entry palette from kStart to kEnd, the search
// tree has one node per entry, and no pre-filled pixel is left.
TEST(GradientFillTest, EveryFillLeavesAGradientPaletteAndWritesEveryPixel) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const Filled f(kind.operation, 256, 256);
    const TRGBImage& image = f.texture.Image();
    EXPECT_EQ(image.Indexed, 1);
    ASSERT_EQ(image.Palette.size(), 511u);
    EXPECT_EQ(image.Palette.front(), kStart);
    EXPECT_EQ(image.Palette.back(), kEnd);
    EXPECT_EQ(f.texture.Tree().Nodes.size(), 511u);
    EXPECT_LE(*std::max_element(image.Pixels.begin(), image.Pixels.end()), 510u);
  }
}

// Each size and count pair runs through all five fills, and the palette must hold exactly count
// entries.
TEST(GradientFillTest, DegenerateSizesAndCounts) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::int32_t count;
  };
  // Every pixel gets 0: a single pixel (for the radial fill at distance D, for the wave with
  // c = 0), or a one-colour palette.
  const Case cases[] = {
      {"1 x 1", 1, 1, 511}, {"count 1", 256, 256, 1}, {"count 1, 3 x 7", 3, 7, 1}};
  for (const Case& c : cases) {
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << kind.name);
      const Filled f(kind.operation, c.w, c.h, c.count);
      const TPixelData& pixels = f.texture.Image().Pixels;
      EXPECT_TRUE(
          std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t v) { return v == 0; }));
      EXPECT_EQ(f.texture.Image().Palette.size(), static_cast<std::size_t>(c.count));
    }
  }
}

TEST(GradientFillTest, ExtremeShapesStayWithinThePalette) {
  // A strip so wide that the rounded diagonal equals the inner radius, and a tall one-column
  // strip; both must stay defined and inside the palette.
  const std::uint32_t shapes[][2] = {{65536, 1}, {1, 4096}, {4096, 2}};
  for (const auto& s : shapes) {
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1] << ", " << kind.name);
      const Filled f(kind.operation, s[0], s[1]);
      const TPixelData& pixels = f.texture.Image().Pixels;
      EXPECT_LE(*std::max_element(pixels.begin(), pixels.end()), 510u);
    }
  }
}

// 32-bit FNV-1a over the pixels' bytes, lowest byte of each value first, so the hash depends on
// pixel order and on all four bytes.
std::uint32_t Fnv1a(const TPixelData& pixels) {
  std::uint32_t h = 0x811C9DC5u;
  for (std::uint32_t v : pixels) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 0x01000193u;
  }
  return h;
}

// Whole images on sizes where n / W and n / H are not exact floats. The hashes come from a
// separate evaluation of the fill rules in exact rational arithmetic with correctly rounded
// float steps, so any index that drifts anywhere in the image shows here.
TEST(GradientFillTest, WholeImagesMatchAnExactEvaluation) {
  struct Case {
    std::uint32_t w, h;
    std::int32_t count;
    std::uint32_t hashes[5];  // in the order of kKinds
  };
  // The 300 x 17 case uses 1000 colours, so its palette is larger than 511 entries.
  const Case cases[] = {
      {37, 91, 511, {0xFB83BCD0u, 0x53DA11F9u, 0x088E509Du, 0xD9853A82u, 0x3FB956D1u}},
      {300, 17, 1000, {0x9A118232u, 0x512744CDu, 0xADC6EE26u, 0x1219E0EAu, 0x57E48D71u}},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < 5; ++k) {
      SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << kKinds[k].name);
      const Filled f(kKinds[k].operation, c.w, c.h, c.count);
      // Hash k goes with kKinds[k].
      EXPECT_EQ(Fnv1a(f.texture.Image().Pixels), c.hashes[k]);
    }
  }
}

TEST(GradientCanvasTest, RefusesMisuseWithoutTouchingTheTexture) {
  // A canvas with no texture must throw std::logic_error.
  TRGBGradientCanvas unbound;
  EXPECT_THROW(unbound.HorizontalGradient(511, kStart, kEnd), std::logic_error);

  TRGBTexture texture;
  texture.SetSize(2, 2);
  TRGBGradientCanvas canvas;
  canvas.SetTexture(&texture);
  // A count of 0 must throw before anything changes: the texture stays direct and its pixels stay
  // the zeros from SetSize.
  EXPECT_THROW(canvas.RadialGradient(0, kStart, kEnd), std::invalid_argument);
  EXPECT_EQ(texture.Image().Indexed, 0);
  EXPECT_EQ(texture.Image().Pixels, TPixelData(4, 0));

  TRGBTexture empty;
  canvas.SetTexture(&empty);
  // A 0 x 0 texture has no pixels, yet the call still installs the palette.
  canvas.WaveGradient(511, kStart, kEnd);  // nothing to fill; the palette is still set
  EXPECT_EQ(empty.Image().Palette.size(), 511u);
}

// The composite canvas and its six parts share one binding.
TEST(RGBCanvasTest, SetTextureBindsEveryCanvasAndRebindingLeavesTheFirstTexture) {
  TRGBCanvas canvas;
  // Seven canvases: the composite itself and each part it hands out.
  std::vector<TRGBCustomCanvas*> all = {&canvas,           &canvas.Bresenham(), &canvas.Gradient(),
                                        &canvas.Fractal(), &canvas.Filler(),    &canvas.Overlay(),
                                        &canvas.Filter()};
  for (TRGBCustomCanvas* c : all) EXPECT_EQ(c->Texture(), nullptr);

  TRGBTexture first;
  first.SetSize(4, 4);
  canvas.SetTexture(&first);
  for (TRGBCustomCanvas* c : all) EXPECT_EQ(c->Texture(), &first);
  canvas.Gradient().VerticalGradient(3, kStart, kEnd);
  const TPixelData firstPixels = first.Image().Pixels;

  TRGBTexture second;
  second.SetSize(4, 4);
  // Rebinding through a TRGBCustomCanvas reference must still reach every part.
  static_cast<TRGBCustomCanvas&>(canvas).SetTexture(&second);  // rebinding through the base
  for (TRGBCustomCanvas* c : all) EXPECT_EQ(c->Texture(), &second);
  // Filling the second texture must leave the first texture's pixels and its three-entry palette
  // as they were.
  canvas.Gradient().HorizontalGradient(511, kEnd, kStart);
  EXPECT_EQ(first.Image().Pixels, firstPixels);
  EXPECT_EQ(first.Image().Palette.size(), 3u);
  EXPECT_EQ(second.Image().Palette.size(), 511u);
}

TEST(StyleBackgroundTest, EveryFillReadsBackThroughQtPixelForPixel) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const Filled f(kind.operation, 256, 256);
    std::stringstream stream;
    SaveRGBImageToStream(f.texture.Image(), &stream);
    const std::string bmp = stream.str();
    // 511 colours exceed an 8-bit table, so the file is 32-bit direct: 54 bytes of headers and 4
    // bytes per pixel.
    ASSERT_EQ(bmp.size(), 54u + 256u * 256u * 4u);
    QImage loaded;
    ASSERT_TRUE(
        loaded.loadFromData(QByteArray(bmp.data(), static_cast<qsizetype>(bmp.size())), "BMP"));
    const TRGBPalette& palette = f.texture.Image().Palette;
    for (std::uint32_t y = 0; y < 256; ++y) {
      for (std::uint32_t x = 0; x < 256; ++x) {
        // The expected colour is the palette entry that the pixel's index names.
        const TRGBA c = palette[f.At(x, y)];
        const QRgb seen = loaded.pixel(static_cast<int>(x), static_cast<int>(y));
        ASSERT_EQ(qRgb(qRed(seen), qGreen(seen), qBlue(seen)), qRgb(c.Red, c.Green, c.Blue))
            << "pixel " << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace fexo
