// Windows and OS/2 bitmaps: every header size, bit fields of any width, RLE with skipped pixels,
// embedded JPEG and PNG streams, embedded profiles, icon masks.
#include "engine/BmpReader.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/IconReader.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"

namespace fexo {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kEmbeddedProfile = 0x4d424544;  // 'MBED'

enum class Coding { Rgb, Rle8, Rle4, Rle24, BitFields, Jpeg, Png };

struct Header {
  std::size_t at = 0;  // offset of the info header in the data
  std::uint32_t size = 0;
  bool os2 = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool topDown = false;
  int bitCount = 0;
  Coding coding = Coding::Rgb;
  std::uint32_t imageSize = 0;
  std::uint32_t colorsUsed = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  std::size_t extraMasks = 0;            // mask bytes after a 40-byte header
  std::uint32_t colorSpaceType = 0;
  std::uint32_t profileOffset = 0;
  std::uint32_t profileSize = 0;
};

bool KnownHeaderSize(std::uint32_t size) {
  return size == 12 || (size >= 16 && size <= 64) || size == 108 || size == 124;
}

std::optional<Coding> CodingOf(const Header& h, std::uint32_t compression, TError& error) {
  // OS/2 2.x headers give 3 and 4 other meanings than Windows does.
  if (h.os2 && compression == 3) {
    error.reason = "fax-coded (Huffman 1D) bitmaps are not supported";
    return std::nullopt;
  }
  if (h.os2 && compression == 4) return Coding::Rle24;
  switch (compression) {
    case 0:
      return Coding::Rgb;
    case 1:
      return Coding::Rle8;
    case 2:
      return Coding::Rle4;
    case 3:
    case 6:
      return Coding::BitFields;
    case 4:
      return Coding::Jpeg;
    case 5:
      return Coding::Png;
    default:
      error.reason = "compression " + std::to_string(compression) + " is not supported";
      return std::nullopt;
  }
}

bool BitCountFits(const Header& h, TError& error) {
  const int b = h.bitCount;
  bool ok = false;
  const char* what = "";
  switch (h.coding) {
    case Coding::Rgb:
      ok = b == 1 || b == 2 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32 || b == 64;
      what = "uncompressed";
      break;
    case Coding::Rle8:
      ok = b == 8;
      what = "RLE8";
      break;
    case Coding::Rle4:
      ok = b == 4;
      what = "RLE4";
      break;
    case Coding::Rle24:
      ok = b == 24;
      what = "RLE24";
      break;
    case Coding::BitFields:
      ok = b == 16 || b == 24 || b == 32;
      what = "bit-field";
      break;
    case Coding::Jpeg:
    case Coding::Png:
      return true;
  }
  if (!ok) {
    error.reason = "a bit count of " + std::to_string(b) + " is not valid for " + what + " bitmaps";
  }
  return ok;
}

// The colour masks: inside headers of 52 bytes and more, after a 40-byte one, or the defaults of
// the bit count.
bool ReadMasks(const ByteView& view, std::uint32_t compression, Header& h, TError& error) {
  if (h.coding == Coding::BitFields) {
    if (h.size >= 52) {
      for (std::size_t i = 0; i < (h.size >= 56 ? 4u : 3u); ++i)
        h.masks[i] = view.U32(h.at + 40 + 4 * i);
    } else {
      h.extraMasks = compression == 6 ? 16 : 12;
      for (std::size_t i = 0; i < h.extraMasks / 4; ++i) {
        h.masks[i] = view.U32(h.at + h.size + 4 * i);
      }
      if (view.Short()) {
        error.reason = "truncated: the file ends inside its colour masks";
        return false;
      }
    }
  } else if (h.bitCount == 16) {
    h.masks = {0x7c00, 0x03e0, 0x001f, 0};
  } else if (h.bitCount == 32) {
    // Version 4 and 5 headers may name the fourth byte alpha even without bit-field coding.
    const bool namedAlpha = h.size >= 56 && view.U32(h.at + 52) == 0xff000000u;
    h.masks = {0xff0000, 0x00ff00, 0x0000ff, namedAlpha ? 0xff000000u : 0};
  }
  return true;
}

// Reads the info header at `at`; masks, profile fields and the coding resolved.
std::optional<Header> ParseHeader(const ByteView& view, std::size_t at, TError& error) {
  Header h;
  h.at = at;
  h.size = view.U32(at);
  if (view.Short()) {
    error.reason = "truncated: the file ends inside its header";
    return std::nullopt;
  }
  if (!KnownHeaderSize(h.size)) {
    error.reason = "unsupported header size " + std::to_string(h.size);
    return std::nullopt;
  }
  if (!view.Has(at, h.size)) {
    error.reason = "truncated: the file ends inside its header";
    return std::nullopt;
  }
  std::uint32_t compression = 0;
  if (h.size == 12) {
    h.os2 = true;
    h.width = view.U16(at + 4);
    h.height = view.U16(at + 6);
    h.bitCount = view.U16(at + 10);
  } else {
    h.os2 = h.size != 40 && h.size != 52 && h.size != 56 && h.size < 108;
    h.width = view.I32(at + 4);
    h.height = view.I32(at + 8);
    h.bitCount = view.U16(at + 14);
    if (h.size >= 20) compression = view.U32(at + 16);
    if (h.size >= 24) h.imageSize = view.U32(at + 20);
    if (h.size >= 36) h.colorsUsed = view.U32(at + 32);
  }
  if (h.height < 0) {
    h.topDown = true;
    h.height = -h.height;
  }
  if (h.width <= 0 || h.height == 0) {
    error.reason = "the picture has no pixels (" + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + ")";
    return std::nullopt;
  }
  const auto coding = CodingOf(h, compression, error);
  if (!coding) return std::nullopt;
  h.coding = *coding;
  if (!BitCountFits(h, error)) return std::nullopt;
  if (!ReadMasks(view, compression, h, error)) return std::nullopt;
  if (h.size >= 108) h.colorSpaceType = view.U32(at + 56);
  if (h.size >= 124) {
    h.profileOffset = view.U32(at + 112);
    h.profileSize = view.U32(at + 116);
  }
  return h;
}

// One colour channel of a bit-field pixel, scaled to 8 bits from however many bits it has.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (!max) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

std::uint32_t LoadPixel(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t(p[i]) << (8 * i);
  return v;
}

// Turns the indices of one row (bitCount 1, 2, 4 or 8) into bytes.
void UnpackIndices(const std::uint8_t* row, std::int64_t width, int bits, std::uint8_t* out) {
  const int perByte = 8 / bits;
  const int mask = (1 << bits) - 1;
  for (std::int64_t x = 0; x < width; ++x) {
    const int shift = 8 - bits * (1 + int(x % perByte));
    out[x] = static_cast<std::uint8_t>((row[x / perByte] >> shift) & mask);
  }
}

// Linear 2.13 fixed point (64-bit bitmaps) to a 16-bit sRGB-coded sample.
std::uint16_t LinearToSrgb16(std::int16_t v, bool colour) {
  double f = std::clamp(v / 8192.0, 0.0, 1.0);
  if (colour) f = f <= 0.0031308 ? f * 12.92 : 1.055 * std::pow(f, 1 / 2.4) - 0.055;
  return static_cast<std::uint16_t>(std::lround(f * 65535));
}

struct Target {
  QImage& image;
  const std::vector<QRgb>& palette;  // 256 entries
  bool topDown;

  std::int64_t Line(std::int64_t fileRow) const {
    return topDown ? fileRow : image.height() - 1 - fileRow;
  }
};

// One uncompressed row of the file as a scan line of format; indices has room for a row's
// palette indices.
void DecodeRow(const Header& h, const std::uint8_t* row, const std::vector<QRgb>& palette,
               QImage::Format format, std::uint8_t* indices, uchar* line) {
  const int bits = h.bitCount;
  if (bits <= 8) {
    UnpackIndices(row, h.width, bits, indices);
    if (format == QImage::Format_Indexed8) {
      std::copy(indices, indices + h.width, line);
    } else {
      auto* out = reinterpret_cast<QRgb*>(line);
      for (std::int64_t x = 0; x < h.width; ++x) out[x] = palette[indices[x]];
    }
  } else if (bits == 64) {
    auto* out = reinterpret_cast<QRgba64*>(line);
    for (std::int64_t x = 0; x < h.width; ++x) {
      const std::uint8_t* p = row + 8 * x;
      auto sample = [p](std::size_t i) { return std::int16_t(p[2 * i] | (p[2 * i + 1] << 8)); };
      out[x] =
          QRgba64::fromRgba64(LinearToSrgb16(sample(2), true), LinearToSrgb16(sample(1), true),
                              LinearToSrgb16(sample(0), true), LinearToSrgb16(sample(3), false));
    }
  } else {
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    auto* out = reinterpret_cast<QRgb*>(line);
    const int bytes = bits / 8;
    const bool hasAlpha = alpha.max != 0;
    for (std::int64_t x = 0; x < h.width; ++x) {
      const std::uint8_t* p = row + bytes * x;
      if (bits == 24 && h.coding == Coding::Rgb) {
        out[x] = qRgb(p[2], p[1], p[0]);
      } else {
        const std::uint32_t v = LoadPixel(p, bytes);
        out[x] = qRgba(red(v), green(v), blue(v), hasAlpha ? alpha(v) : 255);
      }
    }
  }
}

// Writes the uncompressed rows; every row is present (checked before the picture was made).
void DecodeRows(const Header& h, const std::uint8_t* pixels, std::int64_t stride, const Target& t) {
  std::vector<std::uint8_t> indices(h.bitCount <= 8 ? std::size_t(h.width) : 0);
  for (std::int64_t r = 0; r < h.height; ++r) {
    DecodeRow(h, pixels + r * stride, t.palette, t.image.format(), indices.data(),
              t.image.scanLine(int(t.Line(r))));
  }
}

// What a walk over an RLE stream found.
struct RleWalk {
  bool complete = false;     // ended by its end marker, or every row reached
  std::int64_t written = 0;  // pixels inside the picture that the stream sets
  std::int64_t rowsReached = 0;
};

// Follows an RLE4, RLE8 or RLE24 stream; put(x, fileRow, value) is called for each pixel inside
// the picture (value: palette index, or 0xRRGGBB for RLE24). Runs past the right edge are cut.
template <typename Put>
RleWalk WalkRle(Bytes data, std::int64_t width, std::int64_t height, int bits, Put put) {
  RleWalk walk;
  std::size_t pos = 0;
  std::int64_t x = 0;
  std::int64_t row = 0;
  const std::size_t pixelBytes = bits == 24 ? 3 : 1;
  auto plot = [&](std::uint32_t value) {
    if (x < width && row < height) {
      put(x, row, value);
      ++walk.written;
    }
    ++x;
  };
  while (row < height) {
    if (data.size() - pos < 2) break;
    const std::uint8_t count = data[pos];
    const std::uint8_t code = data[pos + 1];
    if (count > 0) {
      if (bits == 24) {
        if (data.size() - pos < 4) break;
        const std::uint32_t rgb = (data[pos + 3] << 16) | (data[pos + 2] << 8) | data[pos + 1];
        for (int i = 0; i < count; ++i) plot(rgb);
        pos += 4;
      } else {
        for (int i = 0; i < count; ++i) {
          plot(bits == 8 ? code : (i % 2 == 0 ? code >> 4 : code & 15));
        }
        pos += 2;
      }
      continue;
    }
    pos += 2;
    if (code == 0) {  // end of line
      ++row;
      x = 0;
    } else if (code == 1) {  // end of bitmap
      walk.complete = true;
      break;
    } else if (code == 2) {  // move right and up
      if (data.size() - pos < 2) break;
      x += data[pos];
      row += data[pos + 1];
      pos += 2;
    } else {  // a literal run, padded to an even length
      const std::size_t bytes = bits == 4 ? (code + 1) / 2 : code * pixelBytes;
      const std::size_t padded = bytes + (bytes & 1);
      if (data.size() - pos < bytes) break;
      const std::uint8_t* p = data.data() + pos;
      for (std::ptrdiff_t i = 0; i < code; ++i) {
        if (bits == 24) {
          plot((p[3 * i + 2] << 16) | (p[3 * i + 1] << 8) | p[3 * i]);
        } else {
          plot(bits == 8 ? p[i] : (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15));
        }
      }
      pos = std::min(data.size(), pos + padded);
    }
  }
  if (row >= height) walk.complete = true;
  walk.rowsReached = std::min(height, row + (x > 0 ? 1 : 0));
  if (walk.written == width * height) walk.complete = true;
  return walk;
}

// A stream's moves and line ends cost a few bytes for any number of pixels, so a tiny file can
// declare a canvas of gigabytes that it leaves transparent. Above kRleFreeCanvas pixels the stream
// must paint at least 1 / kRleLeastPaintedShare of its canvas: a run paints at most 255 pixels per
// two bytes, so a picture is then at most that many times what its runs describe (a file of
// 64 KiB stays below 34 megapixels), while real run-length bitmaps, which paint nearly every pixel,
// are never refused.
constexpr std::int64_t kRleFreeCanvas = std::int64_t{4096} * 4096;
constexpr std::int64_t kRleLeastPaintedShare = 4;

// Why the stream paints too little of its canvas, or "" when it paints enough.
std::string SparseRleCanvas(std::int64_t painted, std::int64_t width, std::int64_t height) {
  const std::int64_t canvas = width * height;
  if (canvas <= kRleFreeCanvas || painted * kRleLeastPaintedShare >= canvas) return {};
  const std::string picture =
      " of the " + std::to_string(width) + " x " + std::to_string(height) + " picture";
  if (painted == 0) return "the pixel data covers none" + picture;
  // Hundredths of a percent, rounded down; a share below that is still named.
  const std::int64_t hundredths = painted * 10000 / canvas;
  const std::string digits = std::to_string(100 + hundredths % 100).substr(1);
  const std::string share =
      hundredths == 0 ? "less than 0.01" : std::to_string(hundredths / 100) + "." + digits;
  return "the pixel data covers " + share + "%" + picture;
}

std::optional<QImage> DecodeRle(const Header& h, Bytes stream, const std::vector<QRgb>& palette,
                                TError& error) {
  const int bits = h.coding == Coding::Rle4 ? 4 : h.coding == Coding::Rle8 ? 8 : 24;
  // A first walk without a picture: a cut stream, or one that paints next to nothing of a large
  // canvas, is refused before any memory is taken.
  const RleWalk walk =
      WalkRle(stream, h.width, h.height, bits, [](std::int64_t, std::int64_t, std::uint32_t) {});
  if (!walk.complete) {
    error.reason = TruncatedRows(walk.rowsReached, h.height);
    return std::nullopt;
  }
  if (std::string sparse = SparseRleCanvas(walk.written, h.width, h.height); !sparse.empty()) {
    error.kind = TErrorKind::Limit;
    error.reason = std::move(sparse);
    return std::nullopt;
  }
  // Pixels the stream skips or leaves after its end marker are transparent.
  const bool skips = walk.written < h.width * h.height;
  const QImage::Format format = skips        ? QImage::Format_ARGB32
                                : bits == 24 ? QImage::Format_RGB32
                                             : QImage::Format_Indexed8;
  auto image = NewPicture(int(h.width), int(h.height), format, error, 0);
  if (!image) return std::nullopt;
  if (format == QImage::Format_Indexed8) {
    image->setColorTable(QList<QRgb>(palette.begin(), palette.begin() + (1 << bits)));
  }
  const Target t{*image, palette, h.topDown};
  WalkRle(stream, h.width, h.height, bits, [&](std::int64_t x, std::int64_t row, std::uint32_t v) {
    uchar* line = t.image.scanLine(int(t.Line(row)));
    if (format == QImage::Format_Indexed8) {
      line[x] = static_cast<uchar>(v);
    } else {
      reinterpret_cast<QRgb*>(line)[x] = bits == 24 ? (0xff000000u | v) : palette[v & 255];
    }
  });
  return image;
}

// A JPEG or PNG stream stored as the bitmap's pixel data.
std::optional<QImage> DecodeEmbedded(const Header& h, Bytes stream, TError& error) {
  if (h.imageSize > 0 && h.imageSize < stream.size()) stream = stream.first(h.imageSize);
  if (h.coding == Coding::Png) return DecodePngStream(stream, error);
  const char* format = "jpeg";
  QByteArray bytes(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  reader.setAllocationLimit(kAllocationLimitMiB);
  QImage image;
  if (!reader.read(&image)) {
    error.reason =
        "the embedded JPEG stream cannot be decoded: " + reader.errorString().toStdString();
    return std::nullopt;
  }
  return image;
}

// The colour table: 256 entries, those the file does not give opaque black.
std::vector<QRgb> ReadPalette(const ByteView& view, const Header& h, std::size_t start,
                              std::size_t count) {
  std::vector<QRgb> palette(256, qRgb(0, 0, 0));
  const std::size_t entry = h.size == 12 ? 3 : 4;
  for (std::size_t i = 0; i < std::min<std::size_t>(count, 256); ++i) {
    const std::size_t at = start + i * entry;
    palette[i] = qRgb(view.U8(at + 2), view.U8(at + 1), view.U8(at));
  }
  return palette;
}

void AttachProfile(const ByteView& view, const Header& h, QImage& image) {
  if (h.colorSpaceType != kEmbeddedProfile || h.profileSize == 0) return;
  const std::size_t at = h.at + std::size_t(h.profileOffset);
  if (!view.Has(at, h.profileSize)) return;
  // Kept as bytes too: a valid profile that Qt cannot parse still reaches the written file.
  SetIccProfile(
      image, QByteArray(reinterpret_cast<const char*>(view.data() + at), qsizetype(h.profileSize)));
}

// How an uncompressed picture is held: palettes as indices, alpha only where a mask gives it.
QImage::Format FormatFor(const Header& h, bool icon) {
  if (icon) return QImage::Format_ARGB32;
  if (h.bitCount <= 8) return QImage::Format_Indexed8;
  if (h.bitCount == 64) return QImage::Format_RGBA64;
  return h.masks[3] ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// Icons: the AND mask (1 = transparent) after the colour rows, unless a 32-bit entry carries
// alpha of its own. Rows of the mask that the file lacks leave their pixels opaque.
void ApplyIconMask(const Header& h, const ByteView& view, std::size_t maskStart, QImage& image) {
  bool ownAlpha = false;
  if (h.bitCount == 32) {
    for (int y = 0; y < image.height() && !ownAlpha; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      ownAlpha = std::any_of(line, line + image.width(), [](QRgb p) { return qAlpha(p) != 0; });
    }
  }
  if (ownAlpha) return;
  const std::int64_t stride = (h.width + 31) / 32 * 4;
  for (std::int64_t r = 0; r < h.height; ++r) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(h.height - 1 - r)));
    const bool present = view.Has(maskStart + r * stride, std::size_t(stride));
    for (std::int64_t x = 0; x < h.width; ++x) {
      const bool clear = present && (view.U8(maskStart + r * stride + x / 8) >> (7 - x % 8)) & 1;
      line[x] = clear ? 0 : (line[x] | 0xff000000u);
    }
  }
}

// What follows the info header: the colour table, and where the pixel data starts.
struct Body {
  std::vector<QRgb> palette;
  std::size_t pixels = 0;  // where the pixel data starts
  Bytes stream;            // from there to the end of the file
};

// pixelOffset 0: the pixels follow the colour table (icons, files that give no offset).
std::optional<Body> ReadBody(const ByteView& view, const Header& h, std::size_t pixelOffset,
                             TError& error) {
  const std::size_t paletteStart = h.at + h.size + h.extraMasks;
  const std::size_t entry = h.size == 12 ? 3 : 4;
  std::size_t colours = 0;
  if (h.bitCount <= 8 && h.bitCount > 0) {
    colours = std::size_t(1) << h.bitCount;
    if (h.colorsUsed > 0 && h.colorsUsed < colours) colours = h.colorsUsed;
  }
  std::size_t pixels = paletteStart + colours * entry;
  if (pixelOffset != 0 && pixelOffset >= paletteStart) {
    // The offset wins; a table that overlaps it is shorter than its header says.
    colours = std::min(colours, (pixelOffset - paletteStart) / entry);
    pixels = pixelOffset;
  }
  if (!view.Has(paletteStart, colours * entry)) {
    error.reason = "truncated: the file ends inside its colour table";
    return std::nullopt;
  }
  return Body{ReadPalette(view, h, paletteStart, colours), pixels, view.From(pixels)};
}

// The bytes from one uncompressed row to the next; 0 with the reason when the file holds fewer
// rows than the header gives.
std::int64_t RowStride(const Header& h, Bytes stream, TError& error) {
  const std::int64_t stride = (h.width * h.bitCount + 31) / 32 * 4;
  const std::int64_t rowBytes = (h.width * h.bitCount + 7) / 8;
  const std::int64_t available = std::int64_t(stream.size());
  const std::int64_t rows = available < rowBytes ? 0 : (available - rowBytes) / stride + 1;
  if (rows < h.height) {
    error.reason = TruncatedRows(rows, h.height);
    return 0;
  }
  return stride;
}

bool Uncompressed(const Header& h) {
  return h.coding == Coding::Rgb || h.coding == Coding::BitFields;
}

// Everything after the info header: palette, pixel rows, icon mask.
std::optional<QImage> DecodeBitmap(const ByteView& view, const Header& h, std::size_t pixelOffset,
                                   bool icon, TError& error) {
  const std::optional<Body> body = ReadBody(view, h, pixelOffset, error);
  if (!body) return std::nullopt;
  if (h.coding == Coding::Jpeg || h.coding == Coding::Png) {
    return DecodeEmbedded(h, body->stream, error);
  }
  if (!Uncompressed(h)) {
    if (icon) {
      error.reason = "compressed bitmaps are not valid in icons";
      return std::nullopt;
    }
    return DecodeRle(h, body->stream, body->palette, error);
  }
  const std::int64_t stride = RowStride(h, body->stream, error);
  if (stride == 0) return std::nullopt;
  const QImage::Format format = FormatFor(h, icon);
  auto image = NewPicture(int(h.width), int(h.height), format, error);
  if (!image) return std::nullopt;
  if (format == QImage::Format_Indexed8) {
    image->setColorTable(
        QList<QRgb>(body->palette.begin(), body->palette.begin() + (1 << h.bitCount)));
  }
  DecodeRows(h, body->stream.data(), stride, Target{*image, body->palette, h.topDown && !icon});
  if (icon) ApplyIconMask(h, view, body->pixels + std::size_t(stride * h.height), *image);
  return image;
}

// The file's header and where its pixels start, as a BMP file (not an icon's bitmap) gives them.
std::optional<Header> ReadFileHeader(Bytes data, std::uint32_t& offset, TError& error) {
  ByteView view(data);
  std::size_t base = 0;
  // An OS/2 bitmap array: the first bitmap of the array stands for the file.
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'A') base = kFileHeaderSize;
  if (data.empty()) {
    error.reason = "the file is empty";
    return std::nullopt;
  }
  if (!view.Has(base, 2) || data[base] != 'B' || data[base + 1] != 'M') {
    error.reason = NotThisKind(
        data, "BMP",
        "not a bitmap: the file starts with bytes " + HexBytes(data) + " instead of \"BM\"");
    return std::nullopt;
  }
  auto header = ParseHeader(view, base + kFileHeaderSize, error);
  if (!header) return std::nullopt;
  offset = view.U32(base + 10);
  if (offset > data.size()) {
    error.reason = TruncatedRows(0, header->height) + " (the pixel data would start at byte " +
                   std::to_string(offset) + " of a file of " + std::to_string(data.size()) +
                   " bytes)";
    return std::nullopt;
  }
  return header;
}

}  // namespace

std::optional<QImage> ReadBmp(Bytes data, TError& error) {
  std::uint32_t offset = 0;
  const std::optional<Header> header = ReadFileHeader(data, offset, error);
  if (!header) return std::nullopt;
  const ByteView view(data);
  auto image = DecodeBitmap(view, *header, offset, false, error);
  if (image) AttachProfile(view, *header, *image);
  return image;
}

TBandRead ReadBmpRows(Bytes data, const TBandStart& start, const TBandRow& row, TError& error) {
  std::uint32_t offset = 0;
  const std::optional<Header> header = ReadFileHeader(data, offset, error);
  if (!header) return TBandRead::Failed;
  const Header& h = *header;
  const ByteView view(data);
  const std::optional<Body> body = ReadBody(view, h, offset, error);
  if (!body) return TBandRead::Failed;
  // Run-length and embedded pictures are read whole.
  if (!Uncompressed(h)) return TBandRead::Declined;
  const std::int64_t stride = RowStride(h, body->stream, error);
  if (stride == 0) return TBandRead::Failed;
  const QImage::Format format = FormatFor(h, false);
  if (!PictureFits(int(h.width), int(h.height), format, error)) return TBandRead::Failed;
  QImage properties(1, 1, format);
  QImage line(int(h.width), 1, format);
  if (properties.isNull() || line.isNull()) {
    error.reason = "not enough memory to read the rows";
    return TBandRead::Failed;
  }
  if (format == QImage::Format_Indexed8) {
    const QList<QRgb> table(body->palette.begin(), body->palette.begin() + (1 << h.bitCount));
    properties.setColorTable(table);
    line.setColorTable(table);
  }
  AttachProfile(view, h, properties);
  if (!start(properties, QSize(int(h.width), int(h.height)))) return TBandRead::Declined;
  line.fill(0);
  std::vector<std::uint8_t> indices(h.bitCount <= 8 ? std::size_t(h.width) : 0);
  uchar* bits = line.bits();
  for (std::int64_t y = 0; y < h.height; ++y) {
    const std::int64_t fileRow = h.topDown ? y : h.height - 1 - y;
    DecodeRow(h, body->stream.data() + fileRow * stride, body->palette, format, indices.data(),
              bits);
    row(bits);
  }
  return TBandRead::Done;
}

std::optional<TAnnouncedPicture> BmpAnnounced(Bytes head) {
  ByteView view(head);
  const std::size_t base =
      head.size() >= 2 && head[0] == 'B' && head[1] == 'A' ? kFileHeaderSize : 0;
  TError ignored;
  const auto h = ParseHeader(view, base + kFileHeaderSize, ignored);
  if (!h) return TAnnouncedPicture{};
  const auto width = std::uint64_t(h->width);
  const auto height = std::uint64_t(h->height);
  return TAnnouncedPicture{width * height * (h->bitCount == 64 ? 8 : 4), width, height,
                           h->bitCount > 8};
}

std::optional<QImage> ReadIconBitmap(Bytes data, TError& error) {
  ByteView view(data);
  auto header = ParseHeader(view, 0, error);
  if (!header) return std::nullopt;
  // The height counts the mask rows too; an odd height leaves the colour rows rounded down.
  header->height /= 2;
  if (header->bitCount == 64) {
    // Icons are held at 8 bits per channel; a 64-bit entry is no icon format.
    error.reason = "a bit count of 64 is not valid in icons";
    return std::nullopt;
  }
  if (header->bitCount == 32 && header->coding == Coding::Rgb) header->masks[3] = 0xff000000u;
  if (header->height == 0 || header->topDown) {
    error.reason = "the icon bitmap has an invalid height";
    return std::nullopt;
  }
  auto image = DecodeBitmap(view, *header, 0, true, error);
  if (image) AttachProfile(view, *header, *image);
  return image;
}

QSize IconBitmapSize(Bytes data) {
  ByteView view(data);
  TError ignored;
  const auto h = ParseHeader(view, 0, ignored);
  if (!h || h->width > std::numeric_limits<int>::max() || h->height < 2 || h->topDown) return {};
  return QSize(int(h->width), int(h->height / 2));
}

int IconBitmapDepth(Bytes data) {
  ByteView view(data);
  const std::uint32_t size = view.U32(0);
  const int depth = size == 12 ? view.U16(10) : view.U16(14);
  return view.Short() ? 0 : depth;
}

}  // namespace fexo
