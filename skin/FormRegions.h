// The square cover of a frame image's opaque pixels, and the window region made from it.
#pragma once

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <span>
#include <vector>

namespace fexo {

// One square of the cover, in image pixels; Width always equals Height.
struct TFormRegion {
  std::int32_t Left;
  std::int32_t Top;
  std::int32_t Width;
  std::int32_t Height;
  bool operator==(const TFormRegion&) const = default;
};
using TFormRegions = std::vector<TFormRegion>;

// Covers the pixels whose alpha is not 0 with non-overlapping squares, found row by row from the
// top-left; each square grows from its corner while its new bottom row and right column are
// opaque and not yet covered. `alpha` holds width * height values, row by row.
TFormRegions ComputeRegions(std::span<const std::uint8_t> alpha, int width, int height);

// The same over an image's alpha channel (an image without alpha is wholly opaque).
TFormRegions ComputeRegions(const QImage& image);

// The union of the squares (right and bottom exclusive).
QRegion RegionFromSquares(const TFormRegions& squares);

}  // namespace fexo
