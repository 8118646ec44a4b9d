// Colour conversion and gradient palettes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "raster/RGBImage.h"

namespace fexo {
namespace {

// Takes channels in red, green, blue order and places them in TRGBA's field order: blue, green,
// red, then the fourth byte.
TRGBA Rgba(int r, int g, int b, int a = 0) {
  return TRGBA{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
               static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(a)};
}

// The toolkit colour keeps red in the low byte: 0xFF123456 gives red 0x56, green 0x34 and blue
// 0x12. The top byte never reaches the fourth byte, which stays 0.
TEST(ColorToRGBATest, SplitsTheToolkitLayoutAndDropsTheTopByte) {
  struct Case {
    std::uint32_t color;
    TRGBA expected;
  };
  const Case cases[] = {
      {0xFF123456u, Rgba(0x56, 0x34, 0x12, 0)},
      {49407u, Rgba(255, 192, 0, 0)},  // the layouts' orange
      {0x00FFFFFFu, Rgba(255, 255, 255, 0)},
      {0u, Rgba(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(ColorToRGBA(c.color), c.expected);
  }
}

// The fields are laid out blue, green, red, fourth byte and read low byte first, so Rgba(0x33,
// 0x22, 0x11, 0x44) is 0x44332211; RGBAFromValue reverses this.
TEST(RGBAValueTest, ReadsTheFourBytesLittleEndian) {
  const TRGBA c = Rgba(0x33, 0x22, 0x11, 0x44);
  EXPECT_EQ(RGBAValue(c), 0x44332211u);
  EXPECT_EQ(RGBAFromValue(0x44332211u), c);
}

TEST(MakeGradientPaletteTest, SmallCountsHoldTheEndColours) {
  const TRGBA start = Rgba(10, 20, 30, 7);
  const TRGBA end = Rgba(200, 100, 50, 9);
  // With a single entry, the palette holds only the end colour.
  EXPECT_EQ(MakeGradientPalette(1, start, end), (TRGBPalette{end}));
  EXPECT_EQ(MakeGradientPalette(2, start, end), (TRGBPalette{start, end}));
  // The divisor is count - 2, so the single interior entry already carries the end colour,
  // with its fourth byte left 0.
  EXPECT_EQ(MakeGradientPalette(3, start, end), (TRGBPalette{start, Rgba(200, 100, 50, 0), end}));
}

TEST(MakeGradientPaletteTest, ChannelsMoveMonotonicallyTowardTheEnd) {
  // Green is 40 at both ends and must stay 40 in every entry.
  const TRGBPalette palette = MakeGradientPalette(64, Rgba(255, 40, 0), Rgba(0, 40, 255));
  ASSERT_EQ(palette.size(), 64u);
  // Red may only fall and blue only rise from one entry to the next; equal neighbours are allowed.
  for (std::size_t i = 1; i < palette.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(palette[i].Red, palette[i - 1].Red);
    EXPECT_GE(palette[i].Blue, palette[i - 1].Blue);
    EXPECT_EQ(palette[i].Green, 40);
  }
  EXPECT_EQ(palette[62], palette[63]);  // the last two entries meet
}

// One channel rises and another falls over 511 entries. Entry 510 is the end colour itself, while
// entries 508 and 509 both hold 254.
TEST(MakeGradientPaletteTest, ExtendedPrecisionEntriesOf511) {
  const TRGBPalette rising = MakeGradientPalette(511, Rgba(0, 0, 0), Rgba(255, 0, 0));
  const TRGBPalette falling = MakeGradientPalette(511, Rgba(0, 0, 255), Rgba(0, 0, 0));
  struct Case {
    std::size_t entry;
    int rise;
    int fall;
  };
  // Entry 509 falls just short of 255 in extended precision: 255 / 509 * 509 < 255.
  const Case cases[] = {{0, 0, 255},   {1, 0, 255},   {2, 1, 254},  {255, 127, 128},
                        {508, 254, 1}, {509, 254, 1}, {510, 255, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(rising[c.entry].Red, c.rise);
    EXPECT_EQ(falling[c.entry].Blue, c.fall);
  }
}

// Zero and negative counts both throw std::invalid_argument.
TEST(MakeGradientPaletteTest, RefusesCountsBelowOne) {
  EXPECT_THROW(MakeGradientPalette(0, TRGBA{}, TRGBA{}), std::invalid_argument);
  EXPECT_THROW(MakeGradientPalette(-5, TRGBA{}, TRGBA{}), std::invalid_argument);
}

}  // namespace
}  // namespace fexo
