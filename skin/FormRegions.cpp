// The square cover of opaque pixels.
#include "skin/FormRegions.h"

#include <QRect>
#include <cstddef>

namespace fexo {

TFormRegions ComputeRegions(std::span<const std::uint8_t> alpha, int width, int height) {
  TFormRegions result;
  // Too few alpha values for the size, or an empty size, gives no squares.
  if (width <= 0 || height <= 0 || alpha.size() < std::size_t(width) * std::size_t(height))
    return result;
  // Marks pixels already taken by an earlier square, so the squares never overlap.
  std::vector<std::uint8_t> covered(std::size_t(width) * std::size_t(height), 0);
  const auto at = [width](int x, int y) {
    return std::size_t(y) * std::size_t(width) + std::size_t(x);
  };
  const auto free = [&](int x, int y) { return alpha[at(x, y)] != 0 && covered[at(x, y)] == 0; };

  // For 3 × 2 all opaque: (0,0) grows to size 2, then (2,0) and (2,1) each stay size 1, giving
  // three squares.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!free(x, y)) continue;
      int s = 1;
      for (;;) {
        // A square never grows past the right or bottom edge.
        if (x + s >= width || y + s >= height) break;
        bool grows = true;
        // The new bottom row (x .. x + s, y + s) and right column (x + s, y .. y + s - 1).
        for (int i = 0; i <= s && grows; ++i) grows = free(x + i, y + s);
        for (int j = 0; j < s && grows; ++j) grows = free(x + s, y + j);
        if (!grows) break;
        ++s;
      }
      for (int j = 0; j < s; ++j) {
        std::uint8_t* row = &covered[at(x, y + j)];
        for (int i = 0; i < s; ++i) row[i] = 1;
      }
      result.push_back({x, y, s, s});
      // With the loop's ++x the scan resumes at x + s.
      x += s - 1;  // the square's pixels on this row are covered now
    }
  }
  return result;
}

TFormRegions ComputeRegions(const QImage& image) {
  if (image.isNull()) return {};
  const int w = image.width();
  const int h = image.height();
  // Sizes are formed in size_t, not int; without an alpha channel every value stays 255.
  std::vector<std::uint8_t> alpha(std::size_t(w) * std::size_t(h), 255);
  if (image.hasAlphaChannel()) {
    // Other alpha formats are converted so each scan line can be read as QRgb values.
    const QImage argb = image.format() == QImage::Format_ARGB32 ||
                                image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      std::uint8_t* out = &alpha[std::size_t(y) * std::size_t(w)];
      for (int x = 0; x < w; ++x) out[x] = std::uint8_t(qAlpha(line[x]));
    }
  }
  return ComputeRegions(alpha, w, h);
}

QRegion RegionFromSquares(const TFormRegions& squares) {
  QRegion region;
  // Each square becomes a rectangle of the union; an empty list gives an empty region.
  for (const TFormRegion& s : squares) region += QRect(s.Left, s.Top, s.Width, s.Height);
  return region;
}

}  // namespace fexo
