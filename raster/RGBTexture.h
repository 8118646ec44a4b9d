// The drawing surface of the raster library: an owned image, its row offsets and a balanced
// search tree over its palette colours.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/RGBImage.h"

namespace fexo {

// Node i describes palette entry i; Left and Right are node numbers, -1 for none.
struct TRGBANode {
  std::int32_t Index = 0;
  TRGBA Color;
  std::int32_t Left = -1;
  std::int32_t Right = -1;
};

// Ordered by RGBAValue(Color), equal colours in palette order.
struct TRGBATree {
  std::vector<TRGBANode> Nodes;
  std::int32_t Root = 0;
};

class TRGBTexture {
 public:
  // An empty 0 x 0 direct-colour image, no nodes (Root 0), no row offsets.
  TRGBTexture();
  virtual ~TRGBTexture();
  TRGBTexture(const TRGBTexture&) = delete;
  TRGBTexture& operator=(const TRGBTexture&) = delete;

  // Canvases write Pixels and read Width, Height and Palette directly.
  TRGBImage& Image() { return image_; }
  const TRGBImage& Image() const { return image_; }
  const TRGBATree& Tree() const { return tree_; }
  // Entry y is y * Width, where row y starts in Pixels.
  const std::vector<std::uint32_t>& RowOffsets() const { return rowOffsets_; }

  // Sets Width and Height, resizes Pixels keeping the values in flat order (new ones 0) and
  // recomputes the row offsets. Palette, Indexed and tree stay. Throws std::length_error, with
  // nothing changed, when width x height does not fit in 32 bits.
  void SetSize(std::uint32_t width, std::uint32_t height);

  // The image takes the palette over and becomes indexed; pixel values are kept and read as
  // indices from now on. The tree is rebuilt (an empty palette leaves it as it was).
  void SetPalette(TRGBPalette palette);

 private:
  void BuildTree();

  TRGBImage image_;
  TRGBATree tree_;
  std::vector<std::uint32_t> rowOffsets_;
};

}  // namespace fexo
