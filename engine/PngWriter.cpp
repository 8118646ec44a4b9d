// Our PNG encoder: adaptive row filters; deflate a piece of rows at a time, as they come.
#include "engine/PngWriter.h"

#include <libdeflate.h>
#include <tmmintrin.h>

#include <QBuffer>
#include <QColorSpace>
#include <QIODevice>
#include <QImageWriter>
#include <QRgba64>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/DeflatePieces.h"
#include "engine/KeptBuffer.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"

namespace fexo {

namespace {

// Level 6 gives the size zlib's default level gives, in about a third of the time; level 1 is
// several times faster again, level 12 the smallest libdeflate makes.
int DeflateLevel(TPngCompression compression) {
  switch (compression) {
    case TPngCompression::Fast:
      return 1;
    case TPngCompression::Default:
      break;
    case TPngCompression::Smallest:
      return 12;
  }
  return 6;
}
// The compressed stream is cut into IDAT chunks of this size.
constexpr std::size_t kIdatChunkBytes = 1 << 20;
// Text values this long or longer are compressed, as Qt's writer does.
constexpr qsizetype kCompressTextFrom = 40;

using ByteBuffer = std::vector<std::uint8_t>;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor per thread and level, kept for the files that follow.
libdeflate_compressor* ThreadCompressor(TPngCompression compression) {
  thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorDeleter>, 3> compressors;
  auto& compressor = compressors[std::size_t(compression)];
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(DeflateLevel(compression)));
  return compressor.get();
}

// The data as a zlib stream; empty when no compressor could be made.
ByteBuffer ZlibCompress(const std::uint8_t* data, std::size_t size) {
  libdeflate_compressor* compressor = ThreadCompressor(TPngCompression::Default);
  if (!compressor) return {};
  ByteBuffer out(libdeflate_zlib_compress_bound(compressor, size));
  out.resize(libdeflate_zlib_compress(compressor, data, size, out.data(), out.size()));
  return out;
}

// Working buffers of a thread, kept between pictures (see KeptBuffer).
struct WorkBuffers {
  KeptBuffer rows;

  void Trim() { rows.Trim(); }
};

WorkBuffers& ThreadBuffers() {
  thread_local WorkBuffers buffers;
  return buffers;
}

void PutBigEndian32(ByteBuffer& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void Append(ByteBuffer& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Writes one chunk: length, type, data, CRC of type and data.
bool WriteChunk(QIODevice& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  ByteBuffer head;
  PutBigEndian32(head, std::uint32_t(size));
  Append(head, std::string_view(type, 4));
  std::uint32_t crc = libdeflate_crc32(0, type, 4);
  if (size > 0) crc = libdeflate_crc32(crc, data, size);  // a null buffer would restart the CRC
  ByteBuffer tail;
  PutBigEndian32(tail, crc);
  return out.write(reinterpret_cast<const char*>(head.data()), qint64(head.size())) == 8 &&
         (size == 0 ||
          out.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size)) &&
         out.write(reinterpret_cast<const char*>(tail.data()), 4) == 4;
}

bool WriteChunk(QIODevice& out, const char (&type)[5], const ByteBuffer& data) {
  return WriteChunk(out, type, data.data(), data.size());
}

// How the picture's rows are laid out in the file.
struct Layout {
  std::uint8_t colorType = 2;  // 0 grey, 2 RGB, 6 RGBA
  std::uint8_t bitDepth = 8;
  int bytesPerPixel = 3;
};

// The format the picture is written from, converting the formats Qt's writer also converts
// before writing (premultiplied and the less common formats).
QImage::Format WritingFormat(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
      return image.format();
    case QImage::Format_RGBA64_Premultiplied:
      return QImage::Format_RGBA64;
    default:
      return image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  }
}

Layout LayoutFor(QImage::Format format) {
  switch (format) {
    case QImage::Format_Grayscale8:
      return {0, 8, 1};
    case QImage::Format_Grayscale16:
      return {0, 16, 2};
    case QImage::Format_RGBX64:
      return {2, 16, 6};
    case QImage::Format_RGBA64:
      return {6, 16, 8};
    case QImage::Format_ARGB32:
    case QImage::Format_RGBA8888:
      return {6, 8, 4};
    default:
      return {2, 8, 3};
  }
}

void PutBig16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v);
}

// 32-bit pixels (B, G, R, A in memory) as R, G, B (and A when alpha), four at a time; gives the
// pixels done, leaving the rest for the plain loop.
__attribute__((target("ssse3"))) int PackPixelsShuffled(const uchar* src, int width, bool alpha,
                                                        std::uint8_t* dst) {
  const __m128i rgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m128i rgba = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  int x = 0;
  if (alpha) {
    for (; x + 4 <= width; x += 4) {
      const __m128i p =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::ptrdiff_t(4) * x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::ptrdiff_t(4) * x),
                       _mm_shuffle_epi8(p, rgba));
    }
    return x;
  }
  // Each store writes 16 bytes of which 12 are the pixels': the last whole store must still end
  // within the row.
  for (; x + 6 <= width; x += 4) {
    const __m128i p =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::ptrdiff_t(4) * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::ptrdiff_t(3) * x),
                     _mm_shuffle_epi8(p, rgb));
  }
  return x;
}

// One scan line of the picture as the file's raw row bytes.
void PackRow(const uchar* src, int width, QImage::Format format, std::uint8_t* dst) {
  switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: {
      static const bool shuffles = __builtin_cpu_supports("ssse3");
      const bool alpha = format == QImage::Format_ARGB32;
      const int done = shuffles ? PackPixelsShuffled(src, width, alpha, dst) : 0;
      dst += std::size_t(done) * (alpha ? 4 : 3);
      const auto* px = reinterpret_cast<const QRgb*>(src);
      for (int x = done; x < width; ++x) {
        const QRgb c = px[x];
        *dst++ = std::uint8_t(qRed(c));
        *dst++ = std::uint8_t(qGreen(c));
        *dst++ = std::uint8_t(qBlue(c));
        if (alpha) *dst++ = std::uint8_t(qAlpha(c));
      }
      return;
    }
    case QImage::Format_BGR888:
      for (int x = 0; x < width; ++x, src += 3) {
        *dst++ = src[2];
        *dst++ = src[1];
        *dst++ = src[0];
      }
      return;
    case QImage::Format_RGBX8888:
      for (int x = 0; x < width; ++x, src += 4) {
        *dst++ = src[0];
        *dst++ = src[1];
        *dst++ = src[2];
      }
      return;
    case QImage::Format_Grayscale16: {
      const auto* px = reinterpret_cast<const quint16*>(src);
      for (int x = 0; x < width; ++x, dst += 2) PutBig16(dst, px[x]);
      return;
    }
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64: {
      const auto* px = reinterpret_cast<const QRgba64*>(src);
      const bool alpha = format == QImage::Format_RGBA64;
      for (int x = 0; x < width; ++x) {
        PutBig16(dst, px[x].red());
        PutBig16(dst + 2, px[x].green());
        PutBig16(dst + 4, px[x].blue());
        dst += 6;
        if (alpha) {
          PutBig16(dst, px[x].alpha());
          dst += 2;
        }
      }
      return;
    }
    default:  // RGB888, RGBA8888, Grayscale8: already the file's byte order
      std::memcpy(dst, src, std::size_t(width) * LayoutFor(format).bytesPerPixel);
      return;
  }
}

ByteBuffer HeaderData(QSize size, const Layout& layout) {
  ByteBuffer d;
  PutBigEndian32(d, std::uint32_t(size.width()));
  PutBigEndian32(d, std::uint32_t(size.height()));
  d.insert(d.end(), {layout.bitDepth, layout.colorType, 0, 0, 0});
  return d;
}

// A PNG keyword from free text: printable Latin-1, single inner spaces, 1 to 79 characters.
std::string Keyword(const QString& text, const char* fallback) {
  std::string out;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool printable = (u > 32 && u < 127) || (u >= 161 && u <= 255);
    if (printable) {
      out += char(u);
    } else if (u == u' ' && !out.empty() && out.back() != ' ') {
      out += ' ';
    }
    if (out.size() == 79) break;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? fallback : out;
}

// iCCP: the source's ICC profile bytes as they were (also a profile Qt cannot parse), else the
// colour space's profile; empty when there is none, or when the profile's colour model does not
// fit the file's (an RGB profile in a grey file is invalid, and decoders drop it with a warning).
ByteBuffer ProfileData(const QImage& image, const Layout& layout) {
  const QByteArray profile = IccProfile(image);
  if (profile.size() < 20) return {};
  const bool grey = layout.colorType == 0 || layout.colorType == 4;
  if (profile.mid(16, 4) != (grey ? QByteArray("GRAY") : QByteArray("RGB "))) return {};
  const QColorSpace space = image.colorSpace();
  ByteBuffer d;
  Append(d, Keyword(space.isValid() ? space.description() : QString(), "ICC profile"));
  d.insert(d.end(), {0, 0});  // keyword end, compression method
  const ByteBuffer packed =
      ZlibCompress(reinterpret_cast<const std::uint8_t*>(profile.constData()), profile.size());
  if (packed.empty()) return {};
  d.insert(d.end(), packed.begin(), packed.end());
  return d;
}

// Latin-1 text without control characters other than newline goes in tEXt or zTXt.
bool FitsLatin1Text(const QString& value) {
  return std::all_of(value.begin(), value.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF);
  });
}

bool WriteText(QIODevice& out, const QString& key, const QString& value) {
  const QByteArray keyword = key.left(79).toLatin1();
  const bool compress = value.size() >= kCompressTextFrom;
  ByteBuffer d(keyword.begin(), keyword.end());
  d.push_back(0);
  if (FitsLatin1Text(value)) {
    const QByteArray text = value.toLatin1();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.constData());
    if (!compress) {
      d.insert(d.end(), bytes, bytes + text.size());
      return WriteChunk(out, "tEXt", d);
    }
    d.push_back(0);  // compression method
    const ByteBuffer packed = ZlibCompress(bytes, text.size());
    d.insert(d.end(), packed.begin(), packed.end());
    return !packed.empty() && WriteChunk(out, "zTXt", d);
  }
  const QByteArray utf8 = value.toUtf8();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.constData());
  d.insert(d.end(), {std::uint8_t(compress ? 1 : 0), 0, 0, 0});  // flag, method, language, key
  const ByteBuffer packed =
      compress ? ZlibCompress(bytes, utf8.size()) : ByteBuffer(bytes, bytes + utf8.size());
  if (compress && packed.empty()) return false;
  d.insert(d.end(), packed.begin(), packed.end());
  return WriteChunk(out, "iTXt", d);
}

bool WriteAncillary(QIODevice& out, const QImage& image, const Layout& layout) {
  const ByteBuffer profile = ProfileData(image, layout);
  if (!profile.empty() && !WriteChunk(out, "iCCP", profile)) return false;
  if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
    ByteBuffer d;
    PutBigEndian32(d, std::uint32_t(std::max(0, image.dotsPerMeterX())));
    PutBigEndian32(d, std::uint32_t(std::max(0, image.dotsPerMeterY())));
    d.push_back(1);  // per metre
    if (!WriteChunk(out, "pHYs", d)) return false;
  }
  if (!image.offset().isNull()) {
    ByteBuffer d;
    PutBigEndian32(d, std::uint32_t(image.offset().x()));
    PutBigEndian32(d, std::uint32_t(image.offset().y()));
    d.push_back(0);  // in pixels
    if (!WriteChunk(out, "oFFs", d)) return false;
  }
  const QStringList keys = image.textKeys();
  return std::all_of(keys.begin(), keys.end(), [&](const QString& key) {
    return IsInternalKey(key) || WriteText(out, key, image.text(key));
  });
}

void SetError(TError& error, std::string message) { error.reason = std::move(message); }

// Filtered rows are deflated in pieces of about this size as they come, so that memory stays the
// same whatever the picture's size; a smaller picture is deflated at once.
constexpr std::size_t kPieceBytes = std::size_t(2) << 20;

// A PNG file written as its rows come, top to bottom: the chunks before the picture data first,
// then the rows filtered one by one and deflated a piece at a time, each piece's stream going out
// in IDAT chunks as soon as it is made.
class StreamWriter {
 public:
  // properties: the picture as it is written, its pixels not looked at; rows come in format.
  StreamWriter(const QImage& properties, QSize size, QImage::Format format,
               TPngCompression compression)
      : properties_(properties),
        size_(size),
        format_(format),
        layout_(LayoutFor(format)),
        buffers_(ThreadBuffers()),
        rowBytes_(std::size_t(size.width()) * std::size_t(layout_.bytesPerPixel)),
        total_((rowBytes_ + 1) * std::size_t(size.height())),
        pieceBytes_(std::min(
            total_, std::max(kPieceBytes / (rowBytes_ + 1), std::size_t(1)) * (rowBytes_ + 1))),
        raw_(rowBytes_),
        previous_(rowBytes_, 0),
        compressor_(ThreadCompressor(compression)) {
    if (!compressor_) throw std::bad_alloc();
    pieces_.emplace(compressor_, DeflateLevel(compression));
    piece_ = buffers_.rows.Reserve(pieceBytes_);
  }
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  ~StreamWriter() { buffers_.Trim(); }

  bool Begin(QIODevice& out, const QByteArray& chunksBeforeData, TError& error) {
    out_ = &out;
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    const bool ok = out.write(kSignature, 8) == 8 &&
                    WriteChunk(out, "IHDR", HeaderData(size_, layout_)) &&
                    WriteAncillary(out, properties_, layout_) &&
                    out.write(chunksBeforeData) == chunksBeforeData.size();
    if (!ok) SetError(error, out.errorString().toStdString());
    failed_ = !ok;
    return ok;
  }

  // The next row, a scan line in the rows' format; rows beyond the picture's are ignored.
  void Add(const uchar* line) {
    if (failed_ || done_ == total_) return;
    PackRow(line, size_.width(), format_, raw_.data());
    std::uint8_t* filtered = piece_ + used_;
    filtered[0] =
        std::uint8_t(FilterRow(raw_, previous_, layout_.bytesPerPixel, {filtered + 1, rowBytes_}));
    raw_.swap(previous_);
    done_ += rowBytes_ + 1;
    used_ += rowBytes_ + 1;
    if (used_ + rowBytes_ + 1 > pieceBytes_ || done_ == total_) failed_ = !Deflate();
  }

  bool Finish(TError& error) {
    if (failed_) {
      SetError(error, !out_            ? "the PNG file was not begun"
                      : deflateFailed_ ? "the PNG data could not be compressed"
                                       : out_->errorString().toStdString());
      return false;
    }
    if (done_ != total_) {
      SetError(error, "the picture's rows did not all come");
      return false;
    }
    if (!WriteChunk(*out_, "IEND", nullptr, 0)) {
      SetError(error, out_->errorString().toStdString());
      return false;
    }
    return true;
  }

 private:
  // Deflates the rows of the piece; the stream goes out in IDAT chunks as it is ready.
  bool Deflate() {
    const bool ok = pieces_->Add(
        {piece_, used_}, done_ == total_, [this](std::span<const std::uint8_t> stream) {
          for (std::size_t at = 0; at < stream.size(); at += kIdatChunkBytes) {
            if (!WriteChunk(*out_, "IDAT", stream.data() + at,
                            std::min(kIdatChunkBytes, stream.size() - at))) {
              return false;
            }
          }
          return true;
        });
    used_ = 0;
    if (!ok && std::string_view(pieces_->Failure()) == "deflate") deflateFailed_ = true;
    return ok;
  }

  QImage properties_;
  QSize size_;
  QImage::Format format_;
  Layout layout_;
  WorkBuffers& buffers_;
  std::size_t rowBytes_;
  std::size_t total_;
  std::size_t pieceBytes_;  // whole rows, at most the picture's
  ByteBuffer raw_;
  ByteBuffer previous_;
  libdeflate_compressor* compressor_;
  std::optional<DeflatePieces> pieces_;
  std::uint8_t* piece_ = nullptr;  // the piece's filtered rows, in the thread's kept buffer
  std::size_t used_ = 0;
  QIODevice* out_ = nullptr;
  bool failed_ = false;
  bool deflateFailed_ = false;
  std::size_t done_ = 0;
};

// A picture not already in the writing format is converted row by row, as Qt's writer does (a
// whole-picture conversion may give other colours to fully transparent pixels).
bool WriteAll(const QImage& image, TPngCompression compression, const QByteArray& chunks,
              QIODevice& out, TError& error) {
  const QImage::Format format = WritingFormat(image);
  StreamWriter writer(image, image.size(), format, compression);
  if (!writer.Begin(out, chunks, error)) return false;
  const bool convert = image.format() != format;
  for (int y = 0; y < image.height(); ++y) {
    if (convert) {
      const QImage row = image.copy(0, y, image.width(), 1).convertToFormat(format);
      if (row.isNull()) throw std::bad_alloc();
      writer.Add(row.constScanLine(0));
    } else {
      writer.Add(image.constScanLine(y));
    }
  }
  return writer.Finish(error);
}

}  // namespace

bool CanEncodePng(QImage::Format format) {
  return format != QImage::Format_Invalid && format != QImage::Format_Mono &&
         format != QImage::Format_MonoLSB && format != QImage::Format_Indexed8;
}

namespace {

// The four predicting filters of n bytes at once, with the byte costs of all five. left and
// upLeft are the bytes one pixel before row and up (zeros before the row's start). Plain loops
// over restrict pointers, so the compiler turns them into vector code.
void FilterSpan(const std::uint8_t* __restrict x, const std::uint8_t* __restrict up,
                const std::uint8_t* __restrict left, const std::uint8_t* __restrict upLeft,
                std::size_t n, std::array<std::uint8_t* __restrict, 4> out,
                std::array<std::uint32_t, 5>& cost) {
  std::uint8_t* __restrict sub = out[0];
  std::uint8_t* __restrict upF = out[1];
  std::uint8_t* __restrict avg = out[2];
  std::uint8_t* __restrict paeth = out[3];
  std::uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int16_t a = left[i];
    const std::int16_t b = up[i];
    const std::int16_t c = upLeft[i];
    const std::int16_t v = x[i];
    const std::int16_t pa = std::int16_t(std::abs(b - c));
    const std::int16_t pb = std::int16_t(std::abs(a - c));
    const std::int16_t pc = std::int16_t(std::abs(a + b - 2 * c));
    const std::int16_t predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
    const std::uint8_t s = std::uint8_t(v - a);
    const std::uint8_t u = std::uint8_t(v - b);
    const std::uint8_t g = std::uint8_t(v - ((a + b) >> 1));
    const std::uint8_t t = std::uint8_t(v - predicted);
    sub[i] = s;
    upF[i] = u;
    avg[i] = g;
    paeth[i] = t;
    c0 += std::uint32_t(std::abs(std::int8_t(v)));
    c1 += std::uint32_t(std::abs(std::int8_t(s)));
    c2 += std::uint32_t(std::abs(std::int8_t(u)));
    c3 += std::uint32_t(std::abs(std::int8_t(g)));
    c4 += std::uint32_t(std::abs(std::int8_t(t)));
  }
  cost[0] += c0;
  cost[1] += c1;
  cost[2] += c2;
  cost[3] += c3;
  cost[4] += c4;
}

}  // namespace

int FilterRow(std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
              int bytesPerPixel, std::span<std::uint8_t> filtered) {
  const std::size_t n = row.size();
  const std::size_t bpp = std::min<std::size_t>(std::size_t(bytesPerPixel), n);
  thread_local std::array<ByteBuffer, 4> candidates;
  for (ByteBuffer& c : candidates) c.resize(n);
  const std::uint8_t* x = row.data();
  const std::uint8_t* p = previous.data();
  std::array<std::uint64_t, 5> cost{};
  // Costs are summed per block so the 32-bit sums cannot overflow (at most 128 per byte).
  constexpr std::size_t kBlock = std::size_t(1) << 24;
  static constexpr std::uint8_t kZeros[8] = {};
  for (std::size_t from = 0; from < n;) {
    // The first pixel has nothing on its left; after it the left bytes are the row itself.
    const bool first = from == 0;
    const std::size_t count = first ? bpp : std::min(kBlock, n - from);
    std::array<std::uint32_t, 5> blockCost{};
    FilterSpan(x + from, p + from, first ? kZeros : x + from - bpp, first ? kZeros : p + from - bpp,
               count,
               {candidates[0].data() + from, candidates[1].data() + from,
                candidates[2].data() + from, candidates[3].data() + from},
               blockCost);
    for (int f = 0; f < 5; ++f) cost[f] += blockCost[f];
    from += count;
  }
  const int best = int(std::min_element(cost.begin(), cost.end()) - cost.begin());
  std::memcpy(filtered.data(), best == 0 ? x : candidates[best - 1].data(), n);
  return best;
}

bool EncodePng(const QImage& image, QIODevice& out, TError& error, TPngCompression compression,
               const QByteArray& chunksBeforeData) {
  if (image.isNull() || !CanEncodePng(image.format())) {
    SetError(error, "the picture cannot be written as PNG here");
    return false;
  }
  try {
    return WriteAll(image, compression, chunksBeforeData, out, error);
  } catch (const std::bad_alloc&) {
    SetError(error, "not enough memory to encode the picture");
    return false;
  }
}

namespace {

bool IsPngKeyword(const QString& key) {
  if (key.isEmpty() || key.size() > 79 || key.front() == u' ' || key.back() == u' ') return false;
  for (qsizetype i = 0; i < key.size(); ++i) {
    const char16_t c = key[i].unicode();
    if (c < 32 || (c > 126 && c < 161) || c > 255) return false;
    if (c == u' ' && key[i - 1] == u' ') return false;
  }
  return true;
}

// The prepared picture with only the text entries a PNG file takes: keys of the engine's own
// entries (the source's profile bytes) go along to our encoder, which knows them; the picture
// library's writer would write them as text.
QImage WithPngKeys(const QImage& prepared) {
  const bool ours = CanEncodePng(prepared.format());
  const auto kept = [ours](const QString& key) {
    return IsInternalKey(key) ? ours : IsPngKeyword(key);
  };
  const QStringList keys = prepared.textKeys();
  if (std::all_of(keys.begin(), keys.end(), kept)) return prepared;
  QImage clean(prepared.constBits(), prepared.width(), prepared.height(), prepared.bytesPerLine(),
               prepared.format());
  clean.setColorTable(prepared.colorTable());
  clean.setColorSpace(prepared.colorSpace());
  clean.setDotsPerMeterX(prepared.dotsPerMeterX());
  clean.setDotsPerMeterY(prepared.dotsPerMeterY());
  for (const QString& key : keys) {
    if (kept(key)) clean.setText(key, prepared.text(key));
  }
  return clean;
}

// The library writer's file with the chunks put in before its first IDAT chunk.
bool WriteWithChunks(const QByteArray& png, const QByteArray& chunks, QIODevice& out,
                     TError& error) {
  const qsizetype idat = png.indexOf("IDAT", 8) - 4;
  if (idat < 8) {
    SetError(error, "the PNG writer's file has no picture data");
    return false;
  }
  const bool ok = out.write(png.constData(), idat) == idat && out.write(chunks) == chunks.size() &&
                  out.write(png.constData() + idat, png.size() - idat) == png.size() - idat;
  if (!ok) SetError(error, out.errorString().toStdString());
  return ok;
}

}  // namespace

bool EncodeAsPng(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                 TError& error) {
  return EncodeAsPngWithChunks(image, settings, out, error, {});
}

bool EncodeAsPngWithChunks(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                           TError& error, const QByteArray& chunksBeforeData) {
  const QImage picture = WithPngKeys(PrepareForFormat(
      image, kCarriesAlpha | kCarriesDeepSamples | kCarriesColourProfile | kCarriesText));
  // Our encoder (libdeflate) is several times faster than Qt's; palette and 1-bit pictures,
  // which it leaves alone, stay with Qt's writer.
  if (CanEncodePng(picture.format())) {
    return EncodePng(picture, out, error, settings.pngCompression, chunksBeforeData);
  }
  QBuffer encoded;
  encoded.open(QIODevice::WriteOnly);
  QImageWriter writer(chunksBeforeData.isEmpty() ? static_cast<QIODevice*>(&out) : &encoded, "png");
  if (!writer.write(picture)) {
    error.reason = writer.errorString().toStdString();
    return false;
  }
  return chunksBeforeData.isEmpty() ||
         WriteWithChunks(encoded.data(), chunksBeforeData, out, error);
}

struct PngBandWriter::Work {
  Work(const QImage& picture, QSize size, TPngCompression compression)
      : writer(picture, size, picture.format(), compression) {}
  StreamWriter writer;
};

bool PngBandWriter::Takes(QImage::Format format) {
  switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB888:
    case QImage::Format_RGBA8888:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
      return true;
    default:
      return false;
  }
}

PngBandWriter::PngBandWriter(const QImage& properties, int width, int height,
                             TPngCompression compression) {
  // What a whole picture of the properties' format would become on its way to our encoder: the
  // rows must already be laid out so.
  const QImage picture = WithPngKeys(PrepareForFormat(
      properties, kCarriesAlpha | kCarriesDeepSamples | kCarriesColourProfile | kCarriesText));
  if (!Takes(properties.format()) || picture.format() != properties.format() ||
      WritingFormat(picture) != picture.format() || width <= 0 || height <= 0) {
    throw std::invalid_argument("the PNG band writer does not take rows of this layout");
  }
  work_ = std::make_unique<Work>(picture, QSize(width, height), compression);
}

PngBandWriter::~PngBandWriter() = default;

bool PngBandWriter::Begin(QIODevice& out, TError& error, const QByteArray& chunksBeforeData) {
  return work_->writer.Begin(out, chunksBeforeData, error);
}

void PngBandWriter::AddRow(const uchar* line) { work_->writer.Add(line); }

bool PngBandWriter::Finish(TError& error) {
  try {
    return work_->writer.Finish(error);
  } catch (const std::bad_alloc&) {
    SetError(error, "not enough memory to encode the picture");
    return false;
  }
}

}  // namespace fexo
