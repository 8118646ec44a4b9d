// The texture: sizing, palette hand-over and the shape of the palette search tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "raster/RGBImage.h"
#include "raster/RGBTexture.h"

namespace fexo {
namespace {

// Builds a palette whose entries read back as the given 32-bit values.
TRGBPalette PaletteOfValues(const std::vector<std::uint32_t>& values) {
  TRGBPalette palette;
  for (std::uint32_t v : values) palette.push_back(RGBAFromValue(v));
  return palette;
}

// Node numbers in order of an in-order walk, and the tree's height.
void Walk(const TRGBATree& tree, std::int32_t node, std::int32_t depth,
          std::vector<std::int32_t>& order, std::int32_t& height) {
  // A negative link means there is no child.
  if (node < 0) return;
  // The caller passes depth 1 for the root, so height ends as the number of levels.
  height = std::max(height, depth);
  const TRGBANode& n = tree.Nodes.at(static_cast<std::size_t>(node));
  Walk(tree, n.Left, depth + 1, order, height);
  order.push_back(node);
  Walk(tree, n.Right, depth + 1, order, height);
}

// A new texture is 0 x 0 and direct, with no palette, no tree nodes, root 0 and no row offsets.
TEST(RGBTextureTest, StartsEmpty) {
  const TRGBTexture texture;
  const TRGBImage& image = texture.Image();
  EXPECT_EQ(image.Width, 0u);
  EXPECT_EQ(image.Height, 0u);
  EXPECT_EQ(image.Indexed, 0);
  EXPECT_TRUE(image.Palette.empty());
  EXPECT_TRUE(image.Pixels.empty());
  EXPECT_TRUE(texture.Tree().Nodes.empty());
  EXPECT_EQ(texture.Tree().Root, 0);
  EXPECT_TRUE(texture.RowOffsets().empty());
}

// Each row offset is row * width: row 255 of a 256-wide image starts at 65,280.
TEST(RGBTextureTest, SetSizeResizesPixelsAndRowOffsets) {
  TRGBTexture texture;
  texture.SetSize(256, 256);
  EXPECT_EQ(texture.Image().Pixels, TPixelData(65536, 0));
  ASSERT_EQ(texture.RowOffsets().size(), 256u);
  EXPECT_EQ(texture.RowOffsets()[1], 256u);
  EXPECT_EQ(texture.RowOffsets()[255], 65280u);

  // Values keep their flat order; they are not moved by rows. New ones are 0.
  texture.SetSize(3, 2);
  texture.Image().Pixels = {1, 2, 3, 4, 5, 6};
  // Going from 3 x 2 to 2 x 3, the six values stay in place and are only read as different rows;
  // the offsets become 0, 2, 4.
  texture.SetSize(2, 3);
  EXPECT_EQ(texture.Image().Pixels, (TPixelData{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(texture.RowOffsets(), (std::vector<std::uint32_t>{0, 2, 4}));
  texture.SetSize(2, 4);
  // Growing to eight pixels adds two zeros at the end; shrinking to 1 x 2 keeps only the first two
  // values.
  EXPECT_EQ(texture.Image().Pixels, (TPixelData{1, 2, 3, 4, 5, 6, 0, 0}));
  texture.SetSize(1, 2);
  EXPECT_EQ(texture.Image().Pixels, (TPixelData{1, 2}));
  EXPECT_EQ(texture.Image().Width, 1u);
  EXPECT_EQ(texture.Image().Height, 2u);
}

// 0x10000 x 0x10000 is 2^32 pixels, one more than 32 bits can count. SetSize must throw
// std::length_error and leave the earlier 4 x 2 size, pixels and offsets as they were.
TEST(RGBTextureTest, SetSizeRefusesAPixelCountBeyond32Bits) {
  TRGBTexture texture;
  texture.SetSize(4, 2);
  EXPECT_THROW(texture.SetSize(0x10000u, 0x10000u), std::length_error);
  EXPECT_EQ(texture.Image().Width, 4u);
  EXPECT_EQ(texture.Image().Height, 2u);
  EXPECT_EQ(texture.Image().Pixels.size(), 8u);
  EXPECT_EQ(texture.RowOffsets().size(), 2u);
}

// The tree is built over palette indices sorted by 32-bit value, stable for equal values, and each
// subrange takes its lower middle as its node. For {30, 10, 20} the sorted order is 1, 2, 0, so
// index 2 is the root, with 1 on the left and 0 on the right.
TEST(RGBTextureTest, TreeShapes) {
  struct Node {
    std::int32_t left, right;
  };
  struct Case {
    const char* name;
    std::vector<std::uint32_t> values;
    std::int32_t root;
    std::vector<Node> nodes;
  };
  const Case cases[] = {
      {"one colour", {42}, 0, {{-1, -1}}},
      {"three colours", {30, 10, 20}, 2, {{-1, -1}, {-1, -1}, {1, 0}}},
      {"two colours, sorted", {5, 9}, 0, {{-1, 1}, {-1, -1}}},
      {"two colours, reversed", {9, 5}, 1, {{-1, -1}, {-1, 0}}},
      // Equal colours sort in palette order: sorted list [1, 0, 2, 3], root at the lower middle.
      {"equal colours", {7, 3, 7, 7}, 0, {{1, 2}, {-1, -1}, {-1, 3}, {-1, -1}}},
      // The fourth byte is the most significant.
      {"alpha sorts first",
       {0x01000000u, 0x00FFFFFFu, 0xFF000000u},
       0,
       {{1, 2}, {-1, -1}, {-1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRGBTexture texture;
    texture.SetPalette(PaletteOfValues(c.values));
    const TRGBATree& tree = texture.Tree();
    EXPECT_EQ(tree.Root, c.root);
    ASSERT_EQ(tree.Nodes.size(), c.nodes.size());
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
      SCOPED_TRACE(i);
      // Node i stands for palette index i and carries that entry's colour; only the links encode
      // the sorted order.
      EXPECT_EQ(tree.Nodes[i].Index, static_cast<std::int32_t>(i));
      EXPECT_EQ(RGBAValue(tree.Nodes[i].Color), c.values[i]);
      EXPECT_EQ(tree.Nodes[i].Left, c.nodes[i].left);
      EXPECT_EQ(tree.Nodes[i].Right, c.nodes[i].right);
    }
  }
}

TEST(RGBTextureTest, LargePaletteGivesABalancedStableSearchTree) {
  // Entries 3 and 7 are made equal to check that equal colours keep palette order in the tree.
  TRGBPalette palette = MakeGradientPalette(511, TRGBA{0, 200, 10, 0}, TRGBA{255, 0, 90, 0});
  palette[3] = palette[7] = TRGBA{1, 2, 3, 4};
  TRGBTexture texture;
  texture.SetPalette(palette);

  std::vector<std::int32_t> order;
  std::int32_t height = 0;
  // An in-order walk must list the nodes exactly as a stable sort of the palette by value would.
  Walk(texture.Tree(), texture.Tree().Root, 1, order, height);
  std::vector<std::int32_t> expected(palette.size());
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::int32_t>(i);
  // stable_sort keeps equal values in index order, and the tree must match that order.
  std::stable_sort(expected.begin(), expected.end(), [&](std::int32_t l, std::int32_t r) {
    return RGBAValue(palette[static_cast<std::size_t>(l)]) <
           RGBAValue(palette[static_cast<std::size_t>(r)]);
  });
  EXPECT_EQ(order, expected);  // every node once, in colour order, 3 before 7
  EXPECT_EQ(height, 9);        // 511 nodes: a full tree of nine levels
}

TEST(RGBTextureTest, SetPaletteKeepsPixelsAndAnEmptyPaletteKeepsTheTree) {
  TRGBTexture texture;
  texture.SetSize(2, 2);
  // Index 4 lies past the three-entry palette set next, and SetPalette must still leave the pixels
  // untouched.
  texture.Image().Pixels = {3, 1, 4, 1};
  texture.SetPalette(PaletteOfValues({30, 10, 20}));
  EXPECT_EQ(texture.Image().Pixels, (TPixelData{3, 1, 4, 1}));
  EXPECT_EQ(texture.Image().Indexed, 1);

  // Clearing Indexed first shows that SetPalette sets it again, even for an empty palette.
  texture.Image().Indexed = 0;
  // An empty palette leaves the previous tree, three nodes rooted at index 2, in place.
  texture.SetPalette({});
  EXPECT_EQ(texture.Image().Indexed, 1);
  EXPECT_TRUE(texture.Image().Palette.empty());
  EXPECT_EQ(texture.Tree().Nodes.size(), 3u);
  EXPECT_EQ(texture.Tree().Root, 2);
  EXPECT_EQ(texture.Image().Pixels, (TPixelData{3, 1, 4, 1}));
}

}  // namespace
}  // namespace fexo
