// Comparing decoded pictures with reference renderings, channel by channel.
#include "tests/support/ReferenceCompare.h"

#include <QImageReader>
#include <algorithm>
#include <cstdlib>

namespace fexo::test {

// Both pictures are converted to ARGB32 first, so any source format is compared as unpremultiplied
// 8-bit channels; a size mismatch returns -1 before any pixel is read.
int MaxChannelDifference(const QImage& decoded, const QImage& reference) {
  if (decoded.size() != reference.size()) return -1;
  const QImage a = decoded.convertToFormat(QImage::Format_ARGB32);
  const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      // Only pixels transparent in both are skipped; one transparent against one opaque still
      // counts, e.g. alpha 0 against 255 gives 255.
      if (qAlpha(p[x]) == 0 && qAlpha(q[x]) == 0) continue;
      worst =
          std::max({worst, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                    std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
    }
  }
  return worst;
}

// The format is fixed to PNG whatever the file name says; read() yields a null picture on failure.
QImage ReadReference(const std::string& path) {
  QImageReader reader(QString::fromStdString(path), "png");
  return reader.read();
}

}  // namespace fexo::test
