// The engine's own BMP encoder for 32-bit RGB pictures.
#include "engine/BmpWriter.h"

#include <QIODevice>
#include <QImageWriter>
#include <QtEndian>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/PictureIO.h"

namespace fexo {

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
// Rows are packed into chunks of about this size before they go to the device: as large as a
// target file's buffer, so they go to the file without another copy.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// Blue, green, red of each pixel; the unused fourth byte is left out.
void PackRow(const uchar* in, int width, uchar* out) {
  int x = 0;
  for (; x + 2 <= width; x += 2, in += 8, out += 6) {
    __builtin_prefetch(in + 1024);  // rows go bottom up, which the hardware's prefetch learns late
    std::uint64_t two;
    std::memcpy(&two, in, 8);
    const std::uint64_t packed = (two & 0xffffffu) | ((two >> 8) & 0xffffff000000u);
    std::memcpy(out, &packed, 6);
  }
  if (x < width) std::memcpy(out, in, 3);
}

}  // namespace

bool CanWriteBmpDirectly(const QImage& image) {
  return image.format() == QImage::Format_RGB32 && !image.isNull();
}

bool WriteBmp(const QImage& image, QIODevice& out, TError& error) {
  const int width = image.width();
  const int height = image.height();
  const std::size_t rowBytes = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
  const std::uint64_t pixelBytes = std::uint64_t(rowBytes) * std::uint64_t(height);
  const std::uint64_t fileBytes = kFileHeaderBytes + kInfoHeaderBytes + pixelBytes;
  if (fileBytes > 0xffffffffu) {
    error.reason = "the picture is too large for a BMP file";
    return false;
  }
  uchar header[kFileHeaderBytes + kInfoHeaderBytes] = {'B', 'M'};
  qToLittleEndian<quint32>(quint32(fileBytes), header + 2);
  qToLittleEndian<quint32>(quint32(kFileHeaderBytes + kInfoHeaderBytes), header + 10);
  uchar* info = header + kFileHeaderBytes;
  qToLittleEndian<quint32>(quint32(kInfoHeaderBytes), info);
  qToLittleEndian<qint32>(width, info + 4);
  qToLittleEndian<qint32>(height, info + 8);
  qToLittleEndian<quint16>(1, info + 12);   // planes
  qToLittleEndian<quint16>(24, info + 14);  // bits per pixel; no compression, no palette
  qToLittleEndian<quint32>(quint32(pixelBytes), info + 20);
  qToLittleEndian<qint32>(image.dotsPerMeterX(), info + 24);
  qToLittleEndian<qint32>(image.dotsPerMeterY(), info + 28);
  bool ok =
      out.write(reinterpret_cast<const char*>(header), sizeof header) == qint64(sizeof header);

  const int rowsPerChunk = int((kChunkBytes + rowBytes - 1) / rowBytes);
  std::vector<uchar> chunk(rowBytes * std::size_t(std::min(rowsPerChunk, height)));
  for (int y = height - 1; ok && y >= 0;) {
    uchar* at = chunk.data();
    for (int i = 0; i < rowsPerChunk && y >= 0; ++i, --y, at += rowBytes) {
      PackRow(image.constScanLine(y), width, at);
      std::memset(at + std::size_t(width) * 3, 0, rowBytes - std::size_t(width) * 3);
    }
    const qint64 n = qint64(at - chunk.data());
    ok = out.write(reinterpret_cast<const char*>(chunk.data()), n) == n;
  }
  if (!ok) error.reason = out.errorString().toStdString();
  return ok;
}

bool EncodeAsBmp(const QImage& image, const TConversionSettings&, QIODevice& out, TError& error) {
  // Whole rows are written, so no undefined byte after a row's last pixel may reach the file.
  const QImage prepared = WithClearPadding(PrepareForFormat(image, kCarriesNothing));
  if (prepared.isNull()) {
    error.reason = "not enough memory to prepare the picture";
    return false;
  }
  if (CanWriteBmpDirectly(prepared)) return WriteBmp(prepared, out, error);
  QImageWriter writer(&out, "bmp");
  if (writer.write(prepared)) return true;
  error.reason = writer.errorString().toStdString();
  return false;
}

}  // namespace fexo
