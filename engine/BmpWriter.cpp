// The engine's own BMP encoder for 32-bit RGB pictures.
#include "engine/BmpWriter.h"

#include <QIODevice>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/PictureIO.h"
#include "engine/TargetFile.h"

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

// The BMP file's size counts in 32 bits.
constexpr std::uint64_t kLargestBmpFile = 0xffffffffu;

std::uint64_t BmpFileBytes(std::uint64_t width, std::uint64_t height, int bits, int colours) {
  const std::uint64_t rowBytes = (width * std::uint64_t(bits) + 31) / 32 * 4;
  return kFileHeaderBytes + kInfoHeaderBytes + 4 * std::uint64_t(colours) + rowBytes * height;
}

std::string TooLargeText(std::uint64_t width, std::uint64_t height) {
  return "the picture of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is too large for a BMP file, which holds 4 GiB at most";
}

// The bits per pixel and colours of the file the picture becomes: what is flattened over white
// or has more than 8 bits goes out at 24 bits (WriteBmp); palette, grey and bilevel pictures as
// the picture library writes them (4 bits for up to 16 colours).
std::pair<int, int> WrittenLayout(const QImage& image) {
  if (image.hasAlphaChannel()) return {24, 0};
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      return {1, 2};
    case QImage::Format_Indexed8:
      return {image.colorCount() <= 16 ? 4 : 8, image.colorCount()};
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
      return {8, 256};
    default:
      return {24, 0};
  }
}

bool FitsBmpFile(const QImage& image, TError& error) {
  const auto [bits, colours] = WrittenLayout(image);
  if (BmpFileBytes(std::uint64_t(image.width()), std::uint64_t(image.height()), bits, colours) <=
      kLargestBmpFile) {
    return true;
  }
  error.reason = TooLargeText(std::uint64_t(image.width()), std::uint64_t(image.height()));
  return false;
}

}  // namespace

std::string BmpTooLarge(const TAnnouncedPicture& picture) {
  const int bits = picture.trueColour ? 24 : 1;
  const std::uint64_t smallest = std::min(BmpFileBytes(picture.width, picture.height, bits, 0),
                                          BmpFileBytes(picture.height, picture.width, bits, 0));
  return smallest > kLargestBmpFile ? TooLargeText(picture.width, picture.height) : std::string();
}

bool CanWriteBmpDirectly(const QImage& image) {
  return image.format() == QImage::Format_RGB32 && !image.isNull();
}

namespace {

// The bytes of a 24-bit BMP file: its headers, then whole rows padded to 32-bit words.
struct Layout24 {
  Layout24(int w, int h)
      : width(w),
        height(h),
        rowBytes((std::size_t(w) * 3 + 3) & ~std::size_t(3)),
        pixelBytes(std::uint64_t(rowBytes) * std::uint64_t(h)),
        fileBytes(kFileHeaderBytes + kInfoHeaderBytes + pixelBytes) {}

  // Puts the headers, with the picture's resolution, in header; false with the reason when the
  // file would pass what its header can count.
  bool Header(const QImage& picture, uchar (&header)[kFileHeaderBytes + kInfoHeaderBytes],
              TError& error) const {
    if (fileBytes > kLargestBmpFile) {
      error.reason = TooLargeText(std::uint64_t(width), std::uint64_t(height));
      return false;
    }
    std::memset(header, 0, sizeof header);
    header[0] = 'B';
    header[1] = 'M';
    qToLittleEndian<quint32>(quint32(fileBytes), header + 2);
    qToLittleEndian<quint32>(quint32(kFileHeaderBytes + kInfoHeaderBytes), header + 10);
    uchar* info = header + kFileHeaderBytes;
    qToLittleEndian<quint32>(quint32(kInfoHeaderBytes), info);
    qToLittleEndian<qint32>(width, info + 4);
    qToLittleEndian<qint32>(height, info + 8);
    qToLittleEndian<quint16>(1, info + 12);   // planes
    qToLittleEndian<quint16>(24, info + 14);  // bits per pixel; no compression, no palette
    qToLittleEndian<quint32>(quint32(pixelBytes), info + 20);
    qToLittleEndian<qint32>(picture.dotsPerMeterX(), info + 24);
    qToLittleEndian<qint32>(picture.dotsPerMeterY(), info + 28);
    return true;
  }

  // The row packed and padded with zeros.
  void Row(const uchar* line, uchar* at) const {
    PackRow(line, width, at);
    std::memset(at + std::size_t(width) * 3, 0, rowBytes - std::size_t(width) * 3);
  }

  int width;
  int height;
  std::size_t rowBytes;
  std::uint64_t pixelBytes;
  std::uint64_t fileBytes;
};

// Writes the bytes at the offset of the file the device writes.
bool WriteAt(QIODevice& out, std::uint64_t offset, const uchar* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  if (auto* file = dynamic_cast<TDescriptorDevice*>(&out))
    return file->WriteAt(offset, bytes, size);
  return !out.isSequential() && out.seek(qint64(offset)) &&
         out.write(bytes, qint64(size)) == qint64(size);
}

}  // namespace

bool WriteBmp(const QImage& image, QIODevice& out, TError& error) {
  const Layout24 layout(image.width(), image.height());
  uchar header[kFileHeaderBytes + kInfoHeaderBytes];
  if (!layout.Header(image, header, error)) return false;
  bool ok =
      out.write(reinterpret_cast<const char*>(header), sizeof header) == qint64(sizeof header);

  const std::size_t rowBytes = layout.rowBytes;
  const int height = layout.height;
  const int rowsPerChunk = int((kChunkBytes + rowBytes - 1) / rowBytes);
  std::vector<uchar> chunk(rowBytes * std::size_t(std::min(rowsPerChunk, height)));
  for (int y = height - 1; ok && y >= 0;) {
    uchar* at = chunk.data();
    for (int i = 0; i < rowsPerChunk && y >= 0; ++i, --y, at += rowBytes) {
      layout.Row(image.constScanLine(y), at);
    }
    const qint64 n = qint64(at - chunk.data());
    ok = out.write(reinterpret_cast<const char*>(chunk.data()), n) == n;
  }
  if (!ok) error.reason = out.errorString().toStdString();
  return ok;
}

struct BmpBandWriter::Work {
  Work(const QImage& p, int width, int height) : properties(p), layout(width, height) {}
  QImage properties;
  Layout24 layout;
  QIODevice* out = nullptr;
  std::vector<uchar> chunk;
  int rowsPerChunk = 0;
  int next = 0;        // the row that comes next
  int chunkFirst = 0;  // the first row of the chunk filling up
  bool failed = false;
};

bool BmpBandWriter::Takes(QImage::Format format) { return format == QImage::Format_RGB32; }

BmpBandWriter::BmpBandWriter(const QImage& properties, int width, int height) {
  if (!Takes(properties.format()) || width <= 0 || height <= 0) {
    throw std::invalid_argument("the BMP band writer takes 32-bit RGB rows");
  }
  work_ = std::make_unique<Work>(properties, width, height);
}

BmpBandWriter::~BmpBandWriter() = default;

bool BmpBandWriter::Begin(QIODevice& out, TError& error) {
  Work& w = *work_;
  uchar header[kFileHeaderBytes + kInfoHeaderBytes];
  if (!w.layout.Header(w.properties, header, error)) return false;
  w.out = &out;
  w.rowsPerChunk = int((kChunkBytes + w.layout.rowBytes - 1) / w.layout.rowBytes);
  w.chunk.resize(w.layout.rowBytes * std::size_t(std::min(w.rowsPerChunk, w.layout.height)));
  if (!WriteAt(out, 0, header, sizeof header)) {
    error.reason = out.errorString().toStdString();
    return false;
  }
  return true;
}

void BmpBandWriter::AddRow(const uchar* line) {
  Work& w = *work_;
  if (w.failed || w.next == w.layout.height) return;
  // The chunk holds its rows bottom up, as the file does: the chunk's first row goes last.
  const int rows = std::min(w.rowsPerChunk, w.layout.height - w.chunkFirst);
  const int slot = rows - 1 - (w.next - w.chunkFirst);
  w.layout.Row(line, w.chunk.data() + std::size_t(slot) * w.layout.rowBytes);
  ++w.next;
  if (w.next - w.chunkFirst < rows) return;
  const std::uint64_t offset =
      kFileHeaderBytes + kInfoHeaderBytes +
      std::uint64_t(w.layout.height - w.chunkFirst - rows) * w.layout.rowBytes;
  w.failed = !WriteAt(*w.out, offset, w.chunk.data(), std::size_t(rows) * w.layout.rowBytes);
  w.chunkFirst = w.next;
}

bool BmpBandWriter::Finish(TError& error) {
  Work& w = *work_;
  if (!w.out) {
    error.reason = "the BMP file was not begun";
    return false;
  }
  if (w.failed) {
    error.reason = w.out->errorString().toStdString();
    return false;
  }
  if (w.next != w.layout.height) {
    error.reason = "the picture's rows did not all come";
    return false;
  }
  return true;
}

bool EncodeAsBmp(const QImage& image, const TConversionSettings&, QIODevice& out, TError& error) {
  // Checked on the picture as it comes, before a copy of it is prepared, and on the prepared one,
  // whose palette may have grown.
  if (!FitsBmpFile(image, error)) return false;
  // Whole rows are written, so no undefined byte after a row's last pixel may reach the file.
  const QImage prepared = WithClearPadding(PrepareForFormat(image, kCarriesNothing));
  if (prepared.isNull()) {
    error.reason = "not enough memory to prepare the picture";
    return false;
  }
  if (!FitsBmpFile(prepared, error)) return false;
  if (CanWriteBmpDirectly(prepared)) return WriteBmp(prepared, out, error);
  QImageWriter writer(&out, "bmp");
  if (writer.write(prepared)) return true;
  error.reason = writer.errorString().toStdString();
  return false;
}

}  // namespace fexo
