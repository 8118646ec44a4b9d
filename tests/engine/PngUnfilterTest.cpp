// The row filters undone pixel by pixel give the bytes the plain byte loops give, for every filter,
// pixel size and row length, the last pixel of a row included.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/PngUnfilter.h"

namespace fexo {
namespace {

TEST(PngUnfilterTest, EveryFilterMatchesTheByteLoops) {
  std::mt19937 random(11);
  for (std::size_t bpp : {1, 2, 3, 4, 6, 8}) {
    for (std::size_t pixels : {1, 2, 5, 31, 64}) {
      const std::size_t n = bpp * pixels;
      for (std::uint8_t filter = 0; filter <= 4; ++filter) {
        SCOPED_TRACE(testing::Message()
                     << "filter " << int(filter) << ", " << bpp << "-byte pixels, " << pixels);
        // Rows exactly as long as they are, so a read or write past the end shows under a
        // memory checker.
        std::vector<std::uint8_t> src(n), prev(n), expected(n), actual(n);
        for (auto* row : {&src, &prev}) {
          for (auto& byte : *row) byte = std::uint8_t(random());
        }
        ASSERT_TRUE(UnfilterRowBytewise(filter, src.data(), expected.data(), prev.data(), n, bpp));
        ASSERT_TRUE(UnfilterRow(filter, src.data(), actual.data(), prev.data(), n, bpp));
        EXPECT_EQ(actual, expected);
      }
    }
  }
  std::vector<std::uint8_t> row(12);
  EXPECT_FALSE(UnfilterRow(5, row.data(), row.data() + 4, row.data() + 8, 4, 4));
}

}  // namespace
}  // namespace fexo
