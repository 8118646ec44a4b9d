// The texture: sizing, palette hand-over and the palette search tree.
#include "raster/RGBTexture.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

namespace fexo {

TRGBTexture::TRGBTexture() = default;
TRGBTexture::~TRGBTexture() = default;

void TRGBTexture::SetSize(std::uint32_t width, std::uint32_t height) {
  // The product is taken in 64 bits: 65536 x 65536 = 2^32 is refused even though each side fits.
  const std::uint64_t count = std::uint64_t{width} * height;
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("texture size " + std::to_string(width) + " x " +
                            std::to_string(height) + " exceeds 32-bit pixel count");
  }
  // Allocate first, so a failed allocation leaves the texture as it was.
  std::vector<std::uint32_t> offsets(height);
  // Values already present keep their memory positions and are not moved to the new row layout;
  // only added pixels become 0.
  image_.Pixels.resize(static_cast<std::size_t>(count), 0);
  // y * width is below width * height, which was checked to fit in 32 bits.
  for (std::uint32_t y = 0; y < height; ++y) offsets[y] = y * width;
  image_.Width = width;
  image_.Height = height;
  // Moving the vector cannot throw, so sizes and offsets change together.
  rowOffsets_ = std::move(offsets);
}

void TRGBTexture::SetPalette(TRGBPalette palette) {
  image_.Palette = std::move(palette);
  image_.Indexed = 1;
  BuildTree();
}

namespace {

std::int32_t Build(std::vector<TRGBANode>& nodes, const std::vector<std::int32_t>& sorted,
                   std::int32_t lo, std::int32_t hi) {
  if (lo > hi) return -1;
  // The middle of each sorted range becomes the subtree root, which balances the tree. Five
  // entries give root 2, then 0 on the left and 3 on the right.
  const std::int32_t mid = lo + (hi - lo) / 2;
  TRGBANode& node = nodes[static_cast<std::size_t>(sorted[static_cast<std::size_t>(mid)])];
  node.Left = Build(nodes, sorted, lo, mid - 1);
  node.Right = Build(nodes, sorted, mid + 1, hi);
  // nodes[i].Index is i, so the returned link is a palette index and also a position in Nodes.
  return node.Index;
}

}  // namespace

void TRGBTexture::BuildTree() {
  const TRGBPalette& palette = image_.Palette;
  if (palette.empty()) return;
  const auto n = static_cast<std::int32_t>(palette.size());
  std::vector<TRGBANode> nodes(palette.size());
  for (std::int32_t i = 0; i < n; ++i) {
    nodes[static_cast<std::size_t>(i)] = TRGBANode{i, palette[static_cast<std::size_t>(i)], -1, -1};
  }
  std::vector<std::int32_t> sorted(palette.size());
  std::iota(sorted.begin(), sorted.end(), 0);
  // Colours are ordered by RGBAValue. stable_sort keeps equal colours in palette order, so the
  // lower index comes first among duplicates.
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::int32_t l, std::int32_t r) {
    return RGBAValue(palette[static_cast<std::size_t>(l)]) <
           RGBAValue(palette[static_cast<std::size_t>(r)]);
  });
  // Recursion depth is log2(n), so any palette that fits in memory is safe here.
  tree_.Root = Build(nodes, sorted, 0, n - 1);
  // Nodes are moved in only after Build has set every child link; Left and Right of -1 mark a
  // missing child.
  tree_.Nodes = std::move(nodes);
}

}  // namespace fexo
