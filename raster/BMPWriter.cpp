// The BMP writer: headers, colour table and bottom-up rows at 1, 4, 8 or 32 bits per pixel.
#include "raster/BMPWriter.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace fexo {
namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// With no colour table, pixel data starts at byte 54: the 14-byte file header plus the 40-byte
// info header.
constexpr std::uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

using Bytes = std::vector<char>;

// Every BMP header field is little-endian; out must already hold bytes at and at + 1.
void Put16(Bytes& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

void Put32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The byte order B, G, R, A serves both a colour-table entry and a 32-bit pixel.
void PutColor(char* out, TRGBA c) {
  out[0] = static_cast<char>(c.Blue);
  out[1] = static_cast<char>(c.Green);
  out[2] = static_cast<char>(c.Red);
  out[3] = static_cast<char>(c.Alpha);
}

// 1, 4 or 8 for indexed output of 1..256 colours, else 32.
std::uint16_t BitsPerPixel(const TRGBImage& image) {
  if (image.Indexed != 1) return 32;
  const std::size_t n = image.Palette.size();
  // For example, 2 colours give 1 bit, 16 give 4 and 17 give 8; an empty palette or one of 257 or
  // more falls back to 32, where AppendRow looks each index up in Palette.
  if (n >= 1 && n <= 2) return 1;
  if (n >= 3 && n <= 16) return 4;
  if (n >= 17 && n <= 256) return 8;
  return 32;
}

std::uint64_t RowBytes(std::uint32_t width, std::uint16_t bits) {
  // Each row is padded to a multiple of 4 bytes. Width 5 at 4 bits is 20 bits, so (20 + 31) / 32 *
  // 4 = 4 bytes. The sum is 64-bit, so width * 32 cannot wrap.
  return (std::uint64_t{width} * bits + 31) / 32 * 4;
}

void Reject(const std::string& what) { throw std::invalid_argument("BMP writer: " + what); }

// Everything the writer would read out of bounds or could not express in the headers is refused
// before the first byte goes out, so a bad image never leaves a half-written stream.
void Validate(const TRGBImage& image, std::uint16_t bits, std::uint64_t tableBytes) {
  // Each side must stay positive when the info header's width and height are read as signed 32-bit
  // fields.
  constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();
  if (image.Width > kMaxSide || image.Height > kMaxSide) Reject("image side exceeds 2^31 - 1");
  const std::uint64_t pixels = std::uint64_t{image.Width} * image.Height;
  if (image.Pixels.size() < pixels) {
    Reject("image holds " + std::to_string(image.Pixels.size()) + " pixels, needs " +
           std::to_string(pixels));
  }
  // bfSize is a 32-bit field, so the total is formed in 64 bits first. With 8 bits this is 54 +
  // 1024 + rows.
  const std::uint64_t fileSize =
      kHeadersSize + tableBytes + RowBytes(image.Width, bits) * image.Height;
  if (fileSize > std::numeric_limits<std::uint32_t>::max()) Reject("file would exceed 4 GiB");
  // Direct images need no index check. Indexed ones are checked at every depth, including the
  // 32-bit fallback, where AppendRow reads Palette[index] directly.
  if (image.Indexed != 1) return;
  const std::size_t n = image.Palette.size();
  for (std::uint64_t i = 0; i < pixels; ++i) {
    if (image.Pixels[i] >= n) {
      Reject("pixel " + std::to_string(i) + " holds index " + std::to_string(image.Pixels[i]) +
             " outside a palette of " + std::to_string(n));
    }
  }
}

// Reserved bytes stay 0; bfSize is first written as 0 and patched once the stream's length is
// known.
Bytes FileHeader(std::uint32_t fileSize, std::uint32_t offBits) {
  Bytes out(kFileHeaderSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, fileSize);
  Put32(out, 10, offBits);
  return out;
}

// Compression, image size, resolution and colour counts stay 0. All 1 << bits entries are written,
// so 3 colours at 4 bits give 16 entries, 13 of them zero.
Bytes InfoHeaderAndTable(const TRGBImage& image, std::uint16_t bits, std::uint32_t tableEntries) {
  Bytes out(kInfoHeaderSize + 4 * std::size_t{tableEntries}, 0);
  Put32(out, 0, kInfoHeaderSize);
  Put32(out, 4, image.Width);
  // A positive height marks the rows as stored bottom-up.
  Put32(out, 8, image.Height);
  Put16(out, 12, 1);
  Put16(out, 14, bits);
  for (std::size_t i = 0; i < image.Palette.size() && i < tableEntries; ++i) {
    PutColor(out.data() + kInfoHeaderSize + 4 * i, image.Palette[i]);
  }
  return out;
}

// Appends row y as stored in the file, padding included.
void AppendRow(const TRGBImage& image, std::uint32_t y, std::uint16_t bits, std::size_t rowBytes,
               Bytes& out) {
  const std::size_t at = out.size();
  // resize zero-fills the row, so the padding is 0 and the packed indices below can be ORed in.
  out.resize(at + rowBytes, 0);
  char* row = out.data() + at;
  const std::uint32_t* pixels = image.Pixels.data() + std::size_t{y} * image.Width;
  // Indexed images too large for a colour table store each pixel's palette colour directly.
  if (bits == 32 && image.Indexed == 1) {
    for (std::uint32_t x = 0; x < image.Width; ++x)
      PutColor(row + 4 * std::size_t{x}, image.Palette[pixels[x]]);
  } else if (bits == 32) {
    for (std::uint32_t x = 0; x < image.Width; ++x)
      PutColor(row + 4 * std::size_t{x}, RGBAFromValue(pixels[x]));
  } else {
    const unsigned perByte = 8 / bits;
    for (std::uint32_t x = 0; x < image.Width; ++x) {
      // At 4 bits, perByte is 2: x = 0 shifts by 4 and x = 1 by 0. At 1 bit, x = 0 shifts by 7.
      // Validate keeps each index below the palette size, which is at most 2^bits, so it fits its
      // field.
      const unsigned shift = 8 - bits * (x % perByte + 1);  // leftmost pixel in the high bits
      row[x / perByte] = static_cast<char>(row[x / perByte] | (pixels[x] << shift));
    }
  }
}

void WriteBytes(std::ostream& stream, Bytes& bytes) {
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // clear keeps the capacity, so the same buffer collects the next block.
  bytes.clear();
}

}  // namespace

void SaveRGBImageToStream(const TRGBImage& image, std::ostream* stream) {
  if (stream == nullptr) return;
  const std::uint16_t bits = BitsPerPixel(image);
  // The table holds 2, 16 or 256 entries, or none at 32 bits.
  const std::uint32_t tableEntries = bits == 32 ? 0 : 1u << bits;
  Validate(image, bits, 4 * std::uint64_t{tableEntries});
  const std::uint32_t offBits = kHeadersSize + 4 * tableEntries;

  // Headers and rows are gathered into large blocks, so a memory stream grows a few times rather
  // than once per row.
  constexpr std::size_t kBlockBytes = std::size_t{1} << 16;
  const auto rowBytes = static_cast<std::size_t>(RowBytes(image.Width, bits));
  Bytes block = FileHeader(0, offBits);
  const Bytes info = InfoHeaderAndTable(image, bits, tableEntries);
  // Reserves room for the headers, one block of rows and one extra row, because a block is flushed
  // only after it reaches kBlockBytes.
  block.reserve(block.size() + info.size() +
                std::min<std::size_t>(kBlockBytes, rowBytes * image.Height) + rowBytes);
  block.insert(block.end(), info.begin(), info.end());
  stream->seekp(0, std::ios::beg);
  // y-- > 0 runs y from Height - 1 down to 0 without wrapping, so the bottom image row goes first;
  // Height 0 writes no rows.
  for (std::uint32_t y = image.Height; y-- > 0;) {
    AppendRow(image, y, bits, rowBytes, block);
    if (block.size() >= kBlockBytes) WriteBytes(*stream, block);
  }
  WriteBytes(*stream, block);

  stream->seekp(0, std::ios::end);
  // tellp gives -1 when the stream has failed; then bfSize is left at 0.
  const std::streamoff size = stream->tellp();
  if (size >= 0) {
    const Bytes finalHeader = FileHeader(static_cast<std::uint32_t>(size), offBits);
    stream->seekp(0, std::ios::beg);
    stream->write(finalHeader.data(), static_cast<std::streamsize>(finalHeader.size()));
  }
  stream->seekp(0, std::ios::beg);
}

}  // namespace fexo
