// The engine's own PNG reader: the chunk walk checks every length and checksum, the picture data
// is inflated at once (libdeflate) and its rows unfiltered straight into the picture's memory.
#include "engine/PngReader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <QColorSpace>
#include <QRgba64>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/KeptBuffer.h"
#include "engine/PictureIO.h"
#include "engine/PictureMemory.h"
#include "engine/PictureMetadata.h"
#include "engine/PngUnfilter.h"

namespace fexo {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint32_t kMaxChunkLength = 0x7fffffffu;
// A profile larger than this after decompression is left out (real ones are far smaller).
constexpr std::size_t kProfileLimit = std::size_t(16) << 20;
// Text chunks beyond this count are left out, whatever their size.
constexpr int kMaxTextChunks = 4096;

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int colorType = 0;
  bool interlaced = false;
};

int Channels(int colorType) {
  switch (colorType) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

bool ValidDepth(int colorType, int depth) {
  switch (colorType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// A chunk's name in quotes when it is four letters, else its bytes in hexadecimal.
std::string ChunkName(const std::uint8_t* type) {
  const bool letters = std::all_of(type, type + 4, [](std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (letters) {
    std::string quoted(6, '"');
    std::memcpy(quoted.data() + 1, type, 4);
    return quoted;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex = "0x";
  for (int i = 0; i < 4; ++i) {
    hex += kDigits[type[i] >> 4];
    hex += kDigits[type[i] & 15];
  }
  return hex;
}

bool Is(const std::uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

std::uint32_t Big32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  return d.get();
}

struct ThreadBuffers {
  KeptBuffer joined;    // the IDAT chunks' data, when there are several
  KeptBuffer filtered;  // the inflated rows
  KeptBuffer rows;      // two unfiltered rows, for layouts that are converted
  KeptBuffer band;      // two rows of the picture's layout, when its rows are handed on
  void Trim() {
    joined.Trim();
    filtered.Trim();
    rows.Trim();
    band.Trim();
  }
};

ThreadBuffers& Buffers() {
  thread_local ThreadBuffers buffers;
  return buffers;
}

enum class Inflated { Complete, TooLarge, Damaged };

// Inflates a zlib stream of at most limit bytes.
Inflated InflateBounded(Bytes z, std::size_t limit, QByteArray& out) {
  out.resize(qsizetype(limit));
  std::size_t actual = 0;
  const auto result = libdeflate_zlib_decompress(ThreadDecompressor(), z.data(), z.size(),
                                                 out.data(), limit, &actual);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return Inflated::TooLarge;
  if (result != LIBDEFLATE_SUCCESS) return Inflated::Damaged;
  out.resize(qsizetype(actual));
  return Inflated::Complete;
}

// What the chunk walk gathers.
struct Chunks {
  Header header;
  bool haveHeader = false;
  std::vector<QRgb> palette;
  std::vector<std::uint8_t> paletteAlpha;
  bool haveKey = false;
  std::array<std::uint16_t, 3> key{};
  std::vector<Bytes> idat;
  std::size_t idatBytes = 0;
  bool truncated = false;  // the file ends before its IEND chunk
  std::string cutChunk;    // the chunk the file ends inside, with the length it claims
  QByteArray profile;
  bool srgb = false;
  double gamma = 0;
  int dpmX = 0;
  int dpmY = 0;
  bool haveOffset = false;
  QPoint offset;
  int orientation = 0;
  std::vector<std::pair<QString, QString>> texts;
  std::size_t textBytes = 0;
  int textChunks = 0;
  int textDropped = 0;
};

bool ReadHeader(Bytes body, Chunks& c, TError& error) {
  if (body.size() != 13) {
    error.reason =
        "the header chunk (IHDR) holds " + std::to_string(body.size()) + " bytes instead of 13";
    return false;
  }
  Header& h = c.header;
  h.width = Big32(body.data());
  h.height = Big32(body.data() + 4);
  h.depth = body[8];
  h.colorType = body[9];
  if (h.width == 0 || h.height == 0 || h.width > kMaxChunkLength || h.height > kMaxChunkLength) {
    error.reason = "the header gives a size of " + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + " pixels";
    return false;
  }
  if (Channels(h.colorType) == 0) {
    error.reason = "colour type " + std::to_string(h.colorType) + " does not exist";
    return false;
  }
  if (!ValidDepth(h.colorType, h.depth)) {
    error.reason = "bit depth " + std::to_string(h.depth) + " is not valid for colour type " +
                   std::to_string(h.colorType);
    return false;
  }
  if (body[10] != 0 || body[11] != 0) {
    error.reason = "unknown " + std::string(body[10] != 0 ? "compression" : "filter") + " method " +
                   std::to_string(body[10] != 0 ? body[10] : body[11]);
    return false;
  }
  if (body[12] > 1) {
    error.reason = "unknown interlace method " + std::to_string(body[12]);
    return false;
  }
  h.interlaced = body[12] == 1;
  c.haveHeader = true;
  return true;
}

void ReadTransparency(Bytes body, Chunks& c) {
  const Header& h = c.header;
  if (h.colorType == 3) {
    c.paletteAlpha.assign(body.begin(), body.begin() + std::min<std::size_t>(body.size(), 256));
  } else if (h.colorType == 0 && body.size() >= 2) {
    c.haveKey = true;
    c.key[0] = std::uint16_t((body[0] << 8) | body[1]);
  } else if (h.colorType == 2 && body.size() >= 6) {
    c.haveKey = true;
    for (std::size_t i = 0; i < 3; ++i)
      c.key[i] = std::uint16_t((body[2 * i] << 8) | body[2 * i + 1]);
  }
  // Only 16-bit samples use all 16 bits of the key; shorter ones compare with their own bits.
  if (c.haveKey && h.depth < 16) {
    for (auto& k : c.key) k = std::uint16_t(k & ((1u << h.depth) - 1));
  }
}

// The keyword of a text chunk: up to its NUL, 1 to 79 characters; npos when malformed.
std::size_t KeywordEnd(Bytes body) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(body.data(), 0, body.size()));
  if (!end) return std::string_view::npos;
  const std::size_t n = std::size_t(end - body.data());
  return n >= 1 && n <= 79 ? n : std::string_view::npos;
}

// tEXt, zTXt and iTXt, each bounded and all together bounded; what goes beyond is counted.
void ReadText(const std::uint8_t* type, Bytes body, Chunks& c) {
  const std::size_t keyEnd = KeywordEnd(body);
  if (keyEnd == std::string_view::npos) return;  // malformed ancillary chunk: left out
  // Metadata blocks are read from the file with the rest of its metadata.
  if (IsMetadataTextKey(QString::fromLatin1(reinterpret_cast<const char*>(body.data()), keyEnd))) {
    return;
  }
  const std::size_t room = kPngTextTotalLimit - std::min(c.textBytes, kPngTextTotalLimit);
  const std::size_t limit = std::min(kPngTextChunkLimit, room);
  if (c.textChunks >= kMaxTextChunks || limit == 0) {
    ++c.textDropped;
    return;
  }
  const QString key = QString::fromLatin1(reinterpret_cast<const char*>(body.data()), keyEnd);
  Bytes rest = body.subspan(keyEnd + 1);
  QByteArray text;
  bool utf8 = false;
  bool compressed = false;
  if (Is(type, "tEXt")) {
    text = QByteArray(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));
  } else if (Is(type, "zTXt")) {
    if (rest.empty() || rest[0] != 0) return;
    compressed = true;
    rest = rest.subspan(1);
  } else {  // iTXt: flag, method, language, translated keyword, text
    if (rest.size() < 2 || rest[1] != 0) return;
    compressed = rest[0] == 1;
    utf8 = true;
    rest = rest.subspan(2);
    for (int skip = 0; skip < 2; ++skip) {
      const auto* nul = static_cast<const std::uint8_t*>(std::memchr(rest.data(), 0, rest.size()));
      if (!nul) return;
      rest = rest.subspan(std::size_t(nul - rest.data()) + 1);
    }
    if (!compressed) {
      text = QByteArray(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));
    }
  }
  if (compressed) {
    const Inflated result = InflateBounded(rest, limit, text);
    if (result == Inflated::TooLarge) {
      ++c.textDropped;
      return;
    }
    if (result == Inflated::Damaged) return;
  }
  if (std::size_t(text.size()) > limit) {
    ++c.textDropped;
    return;
  }
  c.textBytes += std::size_t(text.size());
  ++c.textChunks;
  c.texts.emplace_back(key, utf8 ? QString::fromUtf8(text) : QString::fromLatin1(text));
}

// Walks the chunks, checking each length and checksum, and gathers what the picture needs.
bool WalkChunks(Bytes data, Chunks& c, TError& error) {
  std::size_t pos = 8;
  while (true) {
    const std::size_t left = data.size() - pos;
    if (left < 12) {
      if (left >= 8 && Is(data.data() + pos + 4, "IDAT")) c.idat.push_back(data.subspan(pos + 8));
      c.truncated = true;
      return true;
    }
    const std::uint8_t* at = data.data() + pos;
    const std::uint32_t length = Big32(at);
    const std::uint8_t* type = at + 4;
    if (length > kMaxChunkLength) {
      error.reason = "the " + ChunkName(type) + " chunk claims " + std::to_string(length) +
                     " bytes, more than a PNG chunk may hold";
      return false;
    }
    if (!c.haveHeader && !Is(type, "IHDR")) {
      error.reason = "the first chunk is " + ChunkName(type) + " instead of the header (IHDR)";
      return false;
    }
    if (length > left - 12) {  // the file ends inside this chunk
      if (Is(type, "IDAT")) c.idat.push_back(data.subspan(pos + 8));
      c.truncated = true;
      c.cutChunk = "the file is damaged: its " + ChunkName(type) + " chunk claims " +
                   std::to_string(length) + " bytes, more than the file holds";
      return true;
    }
    const Bytes body = data.subspan(pos + 8, length);
    std::uint32_t crc = libdeflate_crc32(0, type, 4);
    if (length > 0) crc = libdeflate_crc32(crc, body.data(), length);
    const bool critical = (type[0] & 0x20) == 0;
    pos += 12 + std::size_t(length);
    if (crc != Big32(at + 8 + length)) {
      if (!critical) continue;  // a damaged ancillary chunk is left out
      error.reason = "the " + ChunkName(type) + " chunk's checksum is wrong (the file is damaged)";
      return false;
    }
    if (Is(type, "IHDR")) {
      if (c.haveHeader) continue;
      if (!ReadHeader(body, c, error)) return false;
    } else if (Is(type, "IDAT")) {
      c.idat.push_back(body);
      c.idatBytes += body.size();
    } else if (Is(type, "IEND")) {
      return true;
    } else if (Is(type, "PLTE")) {
      if (length == 0 || length % 3 != 0 || length > 768) {
        error.reason = "the palette chunk (PLTE) holds " + std::to_string(length) +
                       " bytes, not 1 to 256 colours of 3 bytes";
        return false;
      }
      c.palette.clear();
      for (std::size_t i = 0; i < length; i += 3) {
        c.palette.push_back(qRgb(body[i], body[i + 1], body[i + 2]));
      }
    } else if (Is(type, "tRNS")) {
      ReadTransparency(body, c);
    } else if (Is(type, "tEXt") || Is(type, "zTXt") || Is(type, "iTXt")) {
      ReadText(type, body, c);
    } else if (Is(type, "iCCP")) {
      const std::size_t keyEnd = KeywordEnd(body);
      if (keyEnd != std::string_view::npos && keyEnd + 2 <= body.size() && body[keyEnd + 1] == 0) {
        QByteArray profile;
        if (InflateBounded(body.subspan(keyEnd + 2), kProfileLimit, profile) ==
            Inflated::Complete) {
          c.profile = profile;
        }
      }
    } else if (Is(type, "sRGB")) {
      c.srgb = true;
    } else if (Is(type, "gAMA") && length == 4) {
      c.gamma = Big32(body.data()) / 100000.0;
    } else if (Is(type, "pHYs") && length == 9 && body[8] == 1) {
      c.dpmX = int(std::min<std::uint32_t>(Big32(body.data()), kMaxChunkLength));
      c.dpmY = int(std::min<std::uint32_t>(Big32(body.data() + 4), kMaxChunkLength));
    } else if (Is(type, "oFFs") && length == 9 && body[8] == 0) {
      c.haveOffset = true;
      c.offset = QPoint(std::int32_t(Big32(body.data())), std::int32_t(Big32(body.data() + 4)));
    } else if (Is(type, "eXIf")) {
      c.orientation = ExifOrientation(body);
    } else if (critical) {
      error.reason = "the file holds a chunk " + ChunkName(type) +
                     " that a reader must understand, and this reader does not know it";
      return false;
    }
  }
}

// How the unfiltered row bytes become the picture's pixels.
enum class Layout {
  Copy,       // the same bytes (RGB888, RGBA8888, Grayscale8, Indexed8 from 8-bit palette)
  Mono,       // 1-bit grey or palette into Format_Mono
  Index,      // 2- and 4-bit grey or palette, 8-bit grey with a key, into Indexed8
  GreyAlpha,  // 8-bit grey and alpha into RGBA8888
  RgbKey,     // 8-bit RGB with a key into RGBA8888
  Grey16,     // 16-bit grey into Grayscale16
  Wide,       // the other 16-bit pictures into RGBX64 or RGBA64
};

struct Plan {
  QImage::Format format = QImage::Format_Invalid;
  Layout layout = Layout::Copy;
  int outBytes = 0;  // bytes per pixel of the picture for Copy
};

Plan PlanFor(const Chunks& c) {
  const Header& h = c.header;
  switch (h.colorType) {
    case 0:
      if (h.depth == 1) return {QImage::Format_Mono, Layout::Mono};
      if (h.depth < 8 || (h.depth == 8 && c.haveKey))
        return {QImage::Format_Indexed8, Layout::Index};
      if (h.depth == 8) return {QImage::Format_Grayscale8, Layout::Copy, 1};
      return c.haveKey ? Plan{QImage::Format_RGBA64, Layout::Wide}
                       : Plan{QImage::Format_Grayscale16, Layout::Grey16};
    case 2:
      if (h.depth == 8) {
        return c.haveKey ? Plan{QImage::Format_RGBA8888, Layout::RgbKey}
                         : Plan{QImage::Format_RGB888, Layout::Copy, 3};
      }
      return {c.haveKey ? QImage::Format_RGBA64 : QImage::Format_RGBX64, Layout::Wide};
    case 3:
      if (h.depth == 1) return {QImage::Format_Mono, Layout::Mono};
      if (h.depth < 8) return {QImage::Format_Indexed8, Layout::Index};
      return {QImage::Format_Indexed8, Layout::Copy, 1};
    case 4:
      return h.depth == 8 ? Plan{QImage::Format_RGBA8888, Layout::GreyAlpha}
                          : Plan{QImage::Format_RGBA64, Layout::Wide};
    default:
      return h.depth == 8 ? Plan{QImage::Format_RGBA8888, Layout::Copy, 4}
                          : Plan{QImage::Format_RGBA64, Layout::Wide};
  }
}

// The colour table of grey and palette pictures, with the transparency chunk's alpha.
QList<QRgb> ColorTable(const Chunks& c) {
  const Header& h = c.header;
  QList<QRgb> table;
  if (h.colorType == 3) {
    for (std::size_t i = 0; i < c.palette.size(); ++i) {
      const int alpha = i < c.paletteAlpha.size() ? c.paletteAlpha[i] : 255;
      table.push_back(qRgba(qRed(c.palette[i]), qGreen(c.palette[i]), qBlue(c.palette[i]), alpha));
    }
    // Indices beyond the palette show opaque black.
    if (h.depth < 8) table.resize(1 << h.depth, qRgb(0, 0, 0));
    return table;
  }
  const int count = 1 << std::min(h.depth, 8);
  for (int v = 0; v < count; ++v) {
    const int grey = v * 255 / (count - 1);
    table.push_back(qRgba(grey, grey, grey, c.haveKey && v == c.key[0] ? 0 : 255));
  }
  return table;
}

std::size_t RowBytes(const Header& h, std::uint64_t width) {
  return std::size_t((width * std::uint64_t(Channels(h.colorType)) * h.depth + 7) / 8);
}

// The seven passes of Adam7: first column and row, column and row steps.
struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
constexpr std::array<Pass, 7> kAdam7{{{0, 0, 8, 8},
                                      {4, 0, 8, 8},
                                      {0, 4, 4, 8},
                                      {2, 0, 4, 4},
                                      {0, 2, 2, 4},
                                      {1, 0, 2, 2},
                                      {0, 1, 1, 2}}};

std::uint32_t PassSize(std::uint32_t full, std::uint32_t start, std::uint32_t step) {
  return full > start ? (full - start + step - 1) / step : 0;
}

std::uint64_t FilteredSize(const Header& h) {
  if (!h.interlaced) return std::uint64_t(h.height) * (RowBytes(h, h.width) + 1);
  std::uint64_t total = 0;
  for (const Pass& p : kAdam7) {
    const std::uint32_t w = PassSize(h.width, p.x0, p.dx);
    const std::uint32_t rows = PassSize(h.height, p.y0, p.dy);
    if (w && rows) total += std::uint64_t(rows) * (RowBytes(h, w) + 1);
  }
  return total;
}

std::uint32_t Sample(const std::uint8_t* row, std::uint32_t i, int depth) {
  if (depth == 8) return row[i];
  if (depth == 16)
    return std::uint32_t((row[2 * std::size_t(i)] << 8) | row[2 * std::size_t(i) + 1]);
  const std::uint32_t bit = i * std::uint32_t(depth);
  return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// Puts count unfiltered pixels into the picture's row from column x0 on, every dx-th column.
void Convert(const Chunks& c, const Plan& plan, const std::uint8_t* raw, std::uint32_t count,
             uchar* dst, std::uint32_t x0, std::uint32_t dx) {
  const int depth = c.header.depth;
  switch (plan.layout) {
    case Layout::Copy:
      if (dx == 1) {
        std::memcpy(dst + std::size_t(x0) * plan.outBytes, raw, std::size_t(count) * plan.outBytes);
      } else {
        for (std::uint32_t i = 0; i < count; ++i) {
          std::memcpy(dst + std::size_t(x0 + i * dx) * plan.outBytes,
                      raw + std::size_t(i) * plan.outBytes, std::size_t(plan.outBytes));
        }
      }
      return;
    case Layout::Mono:
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t x = x0 + i * dx;
        if (Sample(raw, i, 1)) dst[x >> 3] = uchar(dst[x >> 3] | (0x80 >> (x & 7)));
      }
      return;
    case Layout::Index:
      for (std::uint32_t i = 0; i < count; ++i) dst[x0 + i * dx] = uchar(Sample(raw, i, depth));
      return;
    case Layout::GreyAlpha:
      for (std::uint32_t i = 0; i < count; ++i) {
        uchar* p = dst + std::size_t(x0 + i * dx) * 4;
        p[0] = p[1] = p[2] = raw[2 * std::size_t(i)];
        p[3] = raw[2 * std::size_t(i) + 1];
      }
      return;
    case Layout::RgbKey:
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* s = raw + 3 * std::size_t(i);
        uchar* p = dst + std::size_t(x0 + i * dx) * 4;
        p[0] = s[0];
        p[1] = s[1];
        p[2] = s[2];
        p[3] = (s[0] == c.key[0] && s[1] == c.key[1] && s[2] == c.key[2]) ? 0 : 255;
      }
      return;
    case Layout::Grey16: {
      auto* p = reinterpret_cast<quint16*>(dst);
      for (std::uint32_t i = 0; i < count; ++i) p[x0 + i * dx] = quint16(Sample(raw, i, 16));
      return;
    }
    case Layout::Wide: {
      auto* p = reinterpret_cast<QRgba64*>(dst);
      const int channels = Channels(c.header.colorType);
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t s = i * std::uint32_t(channels);
        std::uint16_t r, g, b, a = 0xffff;
        if (channels <= 2) {
          r = g = b = std::uint16_t(Sample(raw, s, 16));
          if (channels == 2) a = std::uint16_t(Sample(raw, s + 1, 16));
          if (c.haveKey && r == c.key[0]) a = 0;
        } else {
          r = std::uint16_t(Sample(raw, s, 16));
          g = std::uint16_t(Sample(raw, s + 1, 16));
          b = std::uint16_t(Sample(raw, s + 2, 16));
          if (channels == 4) a = std::uint16_t(Sample(raw, s + 3, 16));
          if (c.haveKey && r == c.key[0] && g == c.key[1] && b == c.key[2]) a = 0;
        }
        p[x0 + i * dx] = QRgba64::fromRgba64(r, g, b, a);
      }
      return;
    }
  }
}

// Bits past the last pixel of a 1-bit row and the bytes past the row's end are cleared, so the
// picture holds no byte the file did not define.
void ClearRowTail(uchar* row, std::size_t used, std::size_t bytesPerLine, const Plan& plan,
                  std::uint32_t width) {
  if (plan.layout == Layout::Mono && (width & 7)) row[used - 1] &= uchar(0xff00 >> (width & 7));
  if (used < bytesPerLine) std::memset(row + used, 0, bytesPerLine - used);
}

// Inflates the picture data with zlib step by step, to tell how far a damaged or cut stream
// reaches. Returns the bytes produced; sets why it stopped.
std::size_t InflatePartly(Bytes z, std::uint8_t* out, std::size_t size, bool& cut,
                          std::string& damage) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) {
    damage = "no memory to inflate";
    return 0;
  }
  s.next_in = const_cast<Bytef*>(z.data());
  std::size_t produced = 0;
  std::size_t consumed = 0;
  int result = Z_OK;
  // zlib counts in 32 bits; feed and take at most 1 GiB at a time.
  constexpr std::size_t kStep = std::size_t(1) << 30;
  while (produced < size) {
    s.next_in = const_cast<Bytef*>(z.data() + consumed);
    s.avail_in = uInt(std::min(kStep, z.size() - consumed));
    s.next_out = out + produced;
    s.avail_out = uInt(std::min(kStep, size - produced));
    const uInt inBefore = s.avail_in;
    const uInt outBefore = s.avail_out;
    result = inflate(&s, Z_NO_FLUSH);
    consumed += inBefore - s.avail_in;
    produced += outBefore - s.avail_out;
    if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR)) break;
    if (inBefore == s.avail_in && outBefore == s.avail_out) break;  // no progress: input ran out
  }
  cut = produced < size && (result == Z_OK || result == Z_BUF_ERROR || result == Z_STREAM_END);
  if (produced < size && !cut) damage = s.msg ? s.msg : "invalid compressed data";
  inflateEnd(&s);
  return produced;
}

// The inflated, still filtered rows; nullptr with a reason when the data falls short.
const std::uint8_t* InflatePicture(const Chunks& c, std::size_t size, TError& error) {
  ThreadBuffers& buffers = Buffers();
  Bytes z;
  if (c.idat.size() == 1) {
    z = c.idat.front();
  } else {
    std::size_t total = 0;
    for (const Bytes& part : c.idat) total += part.size();
    std::uint8_t* joined = buffers.joined.Reserve(std::max<std::size_t>(total, 1));
    std::size_t at = 0;
    for (const Bytes& part : c.idat) {
      if (!part.empty()) std::memcpy(joined + at, part.data(), part.size());
      at += part.size();
    }
    z = Bytes(joined, total);
  }
  std::uint8_t* out = buffers.filtered.Reserve(size);
  std::size_t actual = 0;
  const auto result =
      libdeflate_zlib_decompress(ThreadDecompressor(), z.data(), z.size(), out, size, &actual);
  if (result == LIBDEFLATE_SUCCESS && actual == size) return out;
  // Short, damaged, or with more data than the rows need: zlib tells how far it reaches.
  bool cut = false;
  std::string damage;
  const std::size_t produced = InflatePartly(z, out, size, cut, damage);
  if (produced == size) return out;
  const std::size_t rowBytes = RowBytes(c.header, c.header.width) + 1;
  const std::int64_t rows = c.header.interlaced
                                ? std::int64_t(double(produced) / double(size) * c.header.height)
                                : std::int64_t(produced / rowBytes);
  if (cut || c.truncated) {
    error.reason = TruncatedRows(rows, c.header.height);
  } else {
    error.reason = "the compressed picture data is damaged after " +
                   std::to_string(rows * 100 / c.header.height) + "% of rows (" + damage + ")";
  }
  return nullptr;
}

std::string UnknownFilter(std::uint8_t filter, std::uint64_t row) {
  return "row " + std::to_string(row) + " has the unknown filter type " + std::to_string(filter);
}

// Where the unfiltered rows go: the rows of the whole picture, or two rows taken in turn and
// handed on as each is done. A row's previous row stays as it was left until the row is done.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual uchar* Line(std::uint32_t y) = 0;
  virtual std::size_t BytesPerLine() const = 0;
  virtual void Done(std::uint32_t y) = 0;
};

class WholeRows final : public RowSink {
 public:
  explicit WholeRows(QImage& image) : image_(image) {}
  uchar* Line(std::uint32_t y) override { return image_.scanLine(int(y)); }
  std::size_t BytesPerLine() const override { return std::size_t(image_.bytesPerLine()); }
  void Done(std::uint32_t) override {}

 private:
  QImage& image_;
};

class HandedRows final : public RowSink {
 public:
  HandedRows(std::uint8_t* pair, std::size_t bytesPerLine, const TBandRow& row)
      : pair_(pair), bytesPerLine_(bytesPerLine), row_(row) {}
  uchar* Line(std::uint32_t y) override { return pair_ + (y & 1) * bytesPerLine_; }
  std::size_t BytesPerLine() const override { return bytesPerLine_; }
  void Done(std::uint32_t y) override { row_(Line(y)); }

 private:
  std::uint8_t* pair_;
  std::size_t bytesPerLine_;
  const TBandRow& row_;
};

// Unfilters the rows into the sink; an interlaced picture's sink must be the whole picture,
// cleared first.
bool DecodeRows(const Chunks& c, const Plan& plan, const std::uint8_t* filtered, RowSink& sink,
                TError& error) {
  const Header& h = c.header;
  const std::size_t bpp = std::max(1, Channels(h.colorType) * h.depth / 8);
  const std::size_t bytesPerLine = sink.BytesPerLine();
  const bool direct = !h.interlaced && (plan.layout == Layout::Copy || plan.layout == Layout::Mono);
  if (direct) {
    // Rows are unfiltered straight into the picture, which holds them in the file's layout.
    const std::size_t n = RowBytes(h, h.width);
    std::uint8_t* zeros = Buffers().rows.Reserve(n);
    std::memset(zeros, 0, n);
    const std::uint8_t* prev = zeros;
    for (std::uint32_t y = 0; y < h.height; ++y) {
      const std::uint8_t* src = filtered + std::size_t(y) * (n + 1);
      uchar* dst = sink.Line(y);
      if (!UnfilterRow(src[0], src + 1, dst, prev, n, bpp)) {
        error.reason = UnknownFilter(src[0], y);
        return false;
      }
      ClearRowTail(dst, n, bytesPerLine, plan, h.width);
      sink.Done(y);
      prev = dst;
    }
    return true;
  }
  const std::size_t widest = RowBytes(h, h.width);
  std::uint8_t* rows = Buffers().rows.Reserve(2 * widest);
  const std::size_t outRowBytes =
      plan.layout == Layout::Mono
          ? (h.width + 7) / 8
          : std::size_t(h.width) *
                std::size_t(QImage::toPixelFormat(plan.format).bitsPerPixel() / 8);
  std::uint64_t rowNumber = 0;
  for (const Pass& p : h.interlaced ? kAdam7 : std::array<Pass, 7>{{{0, 0, 1, 1}}}) {
    if (p.dx == 0) break;
    const std::uint32_t w = PassSize(h.width, p.x0, p.dx);
    const std::uint32_t passRows = PassSize(h.height, p.y0, p.dy);
    if (w == 0 || passRows == 0) continue;
    const std::size_t n = RowBytes(h, w);
    std::uint8_t* current = rows;
    std::uint8_t* previous = rows + widest;
    std::memset(previous, 0, n);
    for (std::uint32_t j = 0; j < passRows; ++j, ++rowNumber) {
      const std::uint8_t* src = filtered;
      filtered += n + 1;
      if (!UnfilterRow(src[0], src + 1, current, previous, n, bpp)) {
        error.reason = UnknownFilter(src[0], rowNumber);
        return false;
      }
      const std::uint32_t y = p.y0 + j * p.dy;
      uchar* dst = sink.Line(y);
      Convert(c, plan, current, w, dst, p.x0, p.dx);
      if (!h.interlaced) {
        ClearRowTail(dst, outRowBytes, bytesPerLine, plan, h.width);
        sink.Done(y);
      }
      std::swap(current, previous);
    }
  }
  return true;
}

void SetColorSpace(const Chunks& c, QImage& image) {
  if (!c.profile.isEmpty()) {
    SetIccProfile(image, c.profile);
    if (image.colorSpace().isValid()) return;
  }
  if (c.srgb) {
    image.setColorSpace(QColorSpace::SRgb);
  } else if (c.gamma > 0 && c.profile.isEmpty()) {
    image.setColorSpace(QColorSpace(QColorSpace::Primaries::SRgb, float(1.0 / c.gamma)));
  }
}

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the picture carries beside its pixels: its colour table, colour space, resolution, offset
// and text, with a notice for the text left out.
void PutProperties(const Chunks& c, const Plan& plan, QImage& image) {
  if (plan.format == QImage::Format_Mono || plan.format == QImage::Format_Indexed8) {
    image.setColorTable(ColorTable(c));
  }
  SetColorSpace(c, image);
  if (c.dpmX > 0) image.setDotsPerMeterX(c.dpmX);
  if (c.dpmY > 0) image.setDotsPerMeterY(c.dpmY);
  if (c.haveOffset) image.setOffset(c.offset);
  for (const auto& [key, value] : c.texts) image.setText(key, value);
  if (c.textDropped > 0) {
    AddLoadNotice(image, "text left out: " + Plural(c.textDropped, "text chunk", "text chunks") +
                             " beyond the limits of " + std::to_string(kPngTextChunkLimit >> 20) +
                             " MiB per chunk and " + std::to_string(kPngTextTotalLimit >> 20) +
                             " MiB in all");
  }
}

// The signature, the chunks and what the picture needs of them, checked as every read does.
bool ReadChunks(Bytes data, Chunks& c, TError& error) {
  if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0) {
    error.reason = NotThisKind(
        data, "PNG",
        data.size() < 8 ? "not a PNG file: it holds only " + std::to_string(data.size()) + " bytes"
                        : "not a PNG file: it starts with bytes " + HexBytes(data) +
                              " instead of the PNG signature");
    return false;
  }
  if (!WalkChunks(data, c, error)) return false;
  if (!c.haveHeader) {
    error.reason = "truncated: the file ends before its header chunk (IHDR)";
    return false;
  }
  const Header& h = c.header;
  if (c.idat.empty()) {
    error.reason =
        c.truncated ? TruncatedRows(0, h.height) : "the file holds no picture data (no IDAT chunk)";
    if (!c.cutChunk.empty()) error.reason += " (" + c.cutChunk + ")";
    return false;
  }
  if (h.colorType == 3 && c.palette.empty()) {
    error.reason = "the palette chunk (PLTE) a palette picture needs is missing";
    return false;
  }
  return true;
}

// The size of the inflated rows, when they and the picture stay within the engine's limit.
std::optional<std::size_t> FilteredBytesWithinLimit(const Chunks& c, const Plan& plan,
                                                    TError& error) {
  const Header& h = c.header;
  const int pixelBits = QImage::toPixelFormat(plan.format).bitsPerPixel();
  const std::uint64_t pictureBytes = std::uint64_t(h.width) * h.height * std::max(pixelBits / 8, 1);
  const std::uint64_t filteredBytes = FilteredSize(h);
  const std::uint64_t limit = std::uint64_t(kAllocationLimitMiB) * 1024 * 1024;
  if (pictureBytes >= limit || filteredBytes >= limit) {
    error.reason = "the picture of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                   " pixels needs " + std::to_string(std::max(pictureBytes, filteredBytes) >> 20) +
                   " MiB, more than the limit of " + DecodeLimitText();
    return std::nullopt;
  }
  return std::size_t(filteredBytes);
}

// The inflated rows, or nullptr with the reason; a file cut inside a chunk is refused even when
// its rows happen to be complete, as a chunk cut short cannot be checked.
const std::uint8_t* InflateRows(const Chunks& c, std::size_t filteredBytes, TError& error) {
  const std::uint8_t* filtered = InflatePicture(c, filteredBytes, error);
  if (!c.cutChunk.empty()) {
    error.reason = filtered ? c.cutChunk : error.reason + " (" + c.cutChunk + ")";
    return nullptr;
  }
  return filtered;
}

struct TrimAfterUse {
  TrimAfterUse() = default;
  TrimAfterUse(const TrimAfterUse&) = delete;
  TrimAfterUse& operator=(const TrimAfterUse&) = delete;
  ~TrimAfterUse() { Buffers().Trim(); }
};

}  // namespace

std::optional<QImage> ReadPng(Bytes data, TError& error) {
  Chunks c;
  if (!ReadChunks(data, c, error)) return std::nullopt;
  const Header& h = c.header;
  const Plan plan = PlanFor(c);
  const std::optional<std::size_t> filteredBytes = FilteredBytesWithinLimit(c, plan, error);
  if (!filteredBytes) return std::nullopt;
  const TrimAfterUse trim;
  const std::uint8_t* filtered = InflateRows(c, *filteredBytes, error);
  if (!filtered) return std::nullopt;
  QImage image = NewPicture(int(h.width), int(h.height), plan.format);
  if (image.isNull()) {
    error.reason = "not enough memory for a picture of " + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + " pixels";
    return std::nullopt;
  }
  if (h.interlaced) std::memset(image.bits(), 0, std::size_t(image.sizeInBytes()));
  PutProperties(c, plan, image);
  WholeRows sink(image);
  if (!DecodeRows(c, plan, filtered, sink, error)) return std::nullopt;
  if (c.orientation > 1) return Oriented(image, c.orientation);
  return image;
}

TBandRead ReadPngRows(Bytes data, const TBandStart& start, const TBandRow& row, TError& error) {
  Chunks c;
  if (!ReadChunks(data, c, error)) return TBandRead::Failed;
  const Header& h = c.header;
  // Passes of an interlaced picture fill rows all over it, and an eXIf orientation turns it.
  if (h.interlaced || c.orientation > 1) return TBandRead::Declined;
  const Plan plan = PlanFor(c);
  const std::optional<std::size_t> filteredBytes = FilteredBytesWithinLimit(c, plan, error);
  if (!filteredBytes) return TBandRead::Failed;
  QImage properties(1, 1, plan.format);
  if (properties.isNull()) {
    error.reason = "not enough memory for a picture of " + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + " pixels";
    return TBandRead::Failed;
  }
  PutProperties(c, plan, properties);
  // Told before the rows are inflated, so that a picture declined costs no inflate here.
  if (!start(properties, QSize(int(h.width), int(h.height)))) return TBandRead::Declined;
  const TrimAfterUse trim;
  const std::uint8_t* filtered = InflateRows(c, *filteredBytes, error);
  if (!filtered) return TBandRead::Failed;
  // Scan lines as the picture's would be: whole 32-bit words.
  const std::size_t bytesPerLine =
      (std::size_t(h.width) * std::size_t(QImage::toPixelFormat(plan.format).bitsPerPixel()) + 31) /
      32 * 4;
  HandedRows sink(Buffers().band.Reserve(2 * bytesPerLine), bytesPerLine, row);
  return DecodeRows(c, plan, filtered, sink, error) ? TBandRead::Done : TBandRead::Failed;
}

std::optional<QSize> PngHeaderSize(Bytes head) {
  static constexpr std::uint8_t kHead[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                             0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  const ByteView view(head);
  if (!view.Has(0, 26) || !std::equal(kHead, kHead + 16, head.data())) return std::nullopt;
  const std::uint32_t width = view.U32BE(16);
  const std::uint32_t height = view.U32BE(20);
  // Larger sides are not valid PNG and fit no picture.
  if (width > 0x7fffffffu || height > 0x7fffffffu) return std::nullopt;
  return QSize(int(width), int(height));
}

std::optional<TAnnouncedPicture> PngAnnounced(Bytes head) {
  const auto size = PngHeaderSize(head);
  if (!size || size->isEmpty()) return std::nullopt;
  const auto width = std::uint64_t(size->width());
  const auto height = std::uint64_t(size->height());
  const int colourType = head[25];  // RGB and RGBA, and grey with alpha, which is flattened
  return TAnnouncedPicture{width * height * (head[24] == 16 ? 8 : 4), width, height,
                           colourType == 2 || colourType == 4 || colourType == 6};
}

}  // namespace fexo
