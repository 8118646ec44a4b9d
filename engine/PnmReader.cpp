// Portable any-maps: the header, plain (text) and raw (binary) pixels, maximum values up to 65535.
#include "engine/PnmReader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace fexo {

namespace {

bool IsSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the text parts of a file: whitespace and comments skipped, numbers and single bits read.
class TextCursor {
 public:
  TextCursor(Bytes data, std::size_t pos) : data_(data), pos_(pos) {}

  std::size_t Pos() const { return pos_; }

  // A '#' runs to the line break, and the break itself is then skipped as white space, so comments
  // and white space may alternate any number of times before the next token.
  void SkipSpaceAndComments() {
    while (pos_ < data_.size()) {
      if (IsSpace(data_[pos_])) {
        ++pos_;
      } else if (data_[pos_] == '#') {
        while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // A decimal number; values beyond 2^32 - 1 saturate. Fails at the end or on a non-digit.
  bool Number(std::uint32_t& value) {
    SkipSpaceAndComments();
    if (pos_ >= data_.size() || data_[pos_] < '0' || data_[pos_] > '9') return false;
    std::uint64_t v = 0;
    while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') {
      // Clamping at each digit keeps v below about 4.3e10, so the multiplication cannot overflow;
      // "4294967296" reads as 4294967295, which the header's checks then refuse as a maximum or as
      // too large.
      v = std::min<std::uint64_t>(v * 10 + (data_[pos_] - '0'), 0xffffffffu);
      ++pos_;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
  }

  // One bit of a plain bitmap: a single '0' or '1', separators optional.
  bool Bit(std::uint32_t& value) {
    SkipSpaceAndComments();
    if (pos_ >= data_.size() || (data_[pos_] != '0' && data_[pos_] != '1')) return false;
    // Only one character is taken, so "0110" yields four bits, the same as "0 1 1 0".
    value = data_[pos_++] - '0';
    return true;
  }

  // What stopped a read: the end, or the byte found.
  std::string Stop() const {
    if (pos_ >= data_.size()) return "the end of the file";
    // For example "byte 41 at offset 7": HexBytes gives the single byte in two lowercase hex
    // digits.
    return "byte " + HexBytes(data_.subspan(pos_), 1) + " at offset " + std::to_string(pos_);
  }

 private:
  Bytes data_;
  std::size_t pos_;
};

struct Header {
  char kind = 0;  // '1' .. '6'
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t maxval = 1;
  int channels = 1;
  bool plain = false;
  std::size_t pixels = 0;  // offset of the first pixel byte or token
};

// Checks run in order: signature, the two or three numbers, a non-empty size, maxval in 1..65535,
// the separator before raw pixels, then the size bound; the first to fail sets the reason.
std::optional<Header> ParseHeader(Bytes data, std::string_view kind, TError& error) {
  if (data.empty()) {
    error.reason = "the file is empty";
    return std::nullopt;
  }
  if (data.size() < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') {
    error.reason = NotThisKind(data, kind,
                               "not a portable any-map: the file starts with bytes " +
                                   HexBytes(data) + " instead of P1 to P6");
    return std::nullopt;
  }
  Header h;
  h.kind = static_cast<char>(data[1]);
  h.plain = h.kind <= '3';
  h.channels = (h.kind == '3' || h.kind == '6') ? 3 : 1;
  TextCursor text(data, 2);
  const bool bitmap = h.kind == '1' || h.kind == '4';
  // Bitmaps (P1, P4) carry no maximum, so maxval keeps its default of 1 and passes the range
  // check.
  if (!text.Number(h.width) || !text.Number(h.height) || (!bitmap && !text.Number(h.maxval))) {
    error.reason = "the header is damaged or truncated: a number was expected at " + text.Stop();
    return std::nullopt;
  }
  if (h.width == 0 || h.height == 0) {
    error.reason = "the picture has no pixels (" + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + ")";
    return std::nullopt;
  }
  if (h.maxval == 0 || h.maxval > 65535) {
    error.reason =
        "the maximum sample value " + std::to_string(h.maxval) + " is outside 1 to 65535";
    return std::nullopt;
  }
  // Raw pixels start after exactly one whitespace byte. A comment there ("255#...") would leave
  // it unclear where they start.
  if (!h.plain && text.Pos() < data.size() && !IsSpace(data[text.Pos()])) {
    error.reason = "the header's last number is followed by " + text.Stop() +
                   " instead of the single white-space byte before the pixels";
    return std::nullopt;
  }
  // Raw pixels skip the one separator byte; when the header ends exactly at the end of the data
  // this points one past it, which RawLayout counts as no rows.
  h.pixels = text.Pos() + (h.plain ? 0 : 1);
  // Keeps width and height within int for the later int casts; width is held to an eighth of that.
  if (h.width > 0x7fffffffu / 8 || h.height > 0x7fffffffu) {
    error.reason = "the picture of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                   " pixels is too large";
    return std::nullopt;
  }
  return h;
}

QImage::Format FormatOf(const Header& h) {
  // A maximum above 255 needs 16-bit samples; for example maxval 1023 gives Grayscale16 or RGBX64.
  const bool deep = h.maxval > 255;
  if (h.channels == 3) return deep ? QImage::Format_RGBX64 : QImage::Format_RGB32;
  return deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
}

// Samples scaled from 0..maxval (clamped) to 0..255 or 0..65535.
struct Scale {
  std::uint32_t maxval;
  std::uint32_t full;
  std::uint32_t operator()(std::uint32_t v) const {
    v = std::min(v, maxval);
    // Rounds to nearest: with maxval 15 and full 255, v = 7 gives (1785 + 7) / 15 = 119; with
    // maxval 1000 and full 65535, v = 1000 gives 65535.
    if (maxval == full) return v;
    return static_cast<std::uint32_t>((std::uint64_t(v) * full + maxval / 2) / maxval);
  }
};

// Stores one pixel of samples (already scaled) at x of the line.
void Store(QImage::Format format, uchar* line, std::int64_t x, const std::uint32_t* s) {
  switch (format) {
    case QImage::Format_Grayscale8:
      line[x] = static_cast<uchar>(s[0]);
      break;
    case QImage::Format_Grayscale16:
      reinterpret_cast<std::uint16_t*>(line)[x] = static_cast<std::uint16_t>(s[0]);
      break;
    case QImage::Format_RGB32:
      reinterpret_cast<QRgb*>(line)[x] = qRgb(int(s[0]), int(s[1]), int(s[2]));
      break;
    // Reached for Format_RGBX64, the only other format FormatOf returns; alpha is set opaque.
    default:
      reinterpret_cast<QRgba64*>(line)[x] = QRgba64::fromRgba64(
          std::uint16_t(s[0]), std::uint16_t(s[1]), std::uint16_t(s[2]), 0xffff);
      break;
  }
}

// Plain pixels: counted first without a picture, so a short file is refused before any memory
// is taken, then read into the picture.
std::optional<QImage> DecodePlain(Bytes data, const Header& h, TError& error) {
  const bool bitmap = h.kind == '1';
  // The 64-bit products cannot overflow: width is below 2^28, height below 2^31, and there are at
  // most three channels.
  const std::int64_t perRow = std::int64_t(h.width) * h.channels;
  const std::int64_t total = perRow * h.height;
  TextCursor counter(data, h.pixels);
  std::int64_t found = 0;
  // Counting stops at total, so tokens after the last pixel are never looked at.
  for (std::uint32_t v = 0; found < total && (bitmap ? counter.Bit(v) : counter.Number(v));)
    ++found;
  // Trailing white space and comments are skipped, so a file that simply ends early is reported as
  // truncated with its whole rows; for example, width 4 with 10 values found counts 2 rows. Any
  // other stop is a bad byte.
  if (found < total) {
    counter.SkipSpaceAndComments();
    const bool atEnd = counter.Pos() >= data.size();
    error.reason = atEnd ? TruncatedRows(found / perRow, h.height)
                         : "unexpected " + counter.Stop() + " in the pixel data";
    return std::nullopt;
  }
  const QImage::Format format = bitmap ? QImage::Format_Grayscale8 : FormatOf(h);
  auto image = NewPicture(int(h.width), int(h.height), format, error);
  if (!image) return std::nullopt;
  const Scale scale{h.maxval, h.maxval > 255 ? 65535u : 255u};
  // The second pass repeats the tokenisation the counting pass has already run through, so every
  // Bit and Number here finds its token and their results go unchecked.
  TextCursor text(data, h.pixels);
  std::uint32_t s[3];
  for (std::uint32_t y = 0; y < h.height; ++y) {
    uchar* line = image->scanLine(int(y));
    for (std::uint32_t x = 0; x < h.width; ++x) {
      for (int c = 0; c < h.channels; ++c) {
        std::uint32_t v = 0;
        if (bitmap) {
          text.Bit(v);
          v = v ? 0 : 255;  // 1 is black
        } else {
          text.Number(v);
          v = scale(v);
        }
        s[c] = v;
      }
      Store(format, line, x, s);
    }
  }
  return image;
}

// Raw pixels: the bytes of a row, and how many whole rows the file holds.
struct RawLayout {
  // A raw bitmap packs eight pixels per byte, with each row padded to a whole byte (width 10 gives
  // a stride of 2). Rows counts only whole rows after the header: with stride 30 and 95 bytes it
  // is 3.
  explicit RawLayout(Bytes data, const Header& h)
      : bitmap(h.kind == '4'),
        bytesPerSample(h.maxval > 255 ? 2 : 1),
        stride(bitmap ? (std::int64_t(h.width) + 7) / 8
                      : std::int64_t(h.width) * h.channels * bytesPerSample),
        rows((h.pixels <= data.size() ? std::int64_t(data.size() - h.pixels) : 0) / stride),
        format(bitmap ? QImage::Format_Grayscale8 : FormatOf(h)),
        scale{h.maxval, h.maxval > 255 ? 65535u : 255u} {}

  // Row y of the file as a scan line of the format.
  void Row(Bytes data, const Header& h, std::uint32_t y, uchar* line) const {
    // y is widened to 64 bits by stride, so large offsets do not wrap.
    const std::uint8_t* row = data.data() + h.pixels + y * stride;
    std::uint32_t s[3];
    for (std::uint32_t x = 0; x < h.width; ++x) {
      if (bitmap) {
        // Pixels are taken most significant bit first; a set bit is black (0), a clear one white
        // (255).
        line[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        continue;
      }
      for (int c = 0; c < h.channels; ++c) {
        const std::uint8_t* p = row + (std::int64_t(x) * h.channels + c) * bytesPerSample;
        // 16-bit samples are big-endian: bytes 01 00 give 256 before scaling.
        s[c] = scale(bytesPerSample == 2 ? (p[0] << 8) | p[1] : p[0]);
      }
      Store(format, line, x, s);
    }
  }

  bool bitmap;
  int bytesPerSample;
  std::int64_t stride;
  std::int64_t rows;
  QImage::Format format;
  Scale scale;
};

std::optional<QImage> DecodeRaw(Bytes data, const Header& h, TError& error) {
  const RawLayout raw(data, h);
  // Checked before allocating, so a short file takes no picture memory; bytes beyond the last
  // needed row are ignored.
  if (raw.rows < h.height) {
    error.reason = TruncatedRows(raw.rows, h.height);
    return std::nullopt;
  }
  auto image = NewPicture(int(h.width), int(h.height), raw.format, error);
  if (!image) return std::nullopt;
  for (std::uint32_t y = 0; y < h.height; ++y) raw.Row(data, h, y, image->scanLine(int(y)));
  return image;
}

}  // namespace

std::optional<TAnnouncedPicture> PnmAnnounced(Bytes head) {
  TError ignored;
  const auto h = ParseHeader(head, "PNM", ignored);
  // An unreadable header gives a default-made TAnnouncedPicture, not an empty optional.
  if (!h) return TAnnouncedPicture{};
  // FormatOf is the format both decoders produce, bitmaps included (one channel and maxval 1 give
  // Grayscale8); for example a 100 x 50 P6 with maxval 255 announces 100 * 50 * 4 = 20000 bytes.
  const int depth = QImage::toPixelFormat(FormatOf(*h)).bitsPerPixel() / 8;
  return TAnnouncedPicture{std::uint64_t(h->width) * h->height * depth, h->width, h->height,
                           h->channels == 3};
}

std::optional<QImage> ReadPnm(Bytes data, std::string_view kind, TError& error) {
  const auto header = ParseHeader(data, kind, error);
  if (!header) return std::nullopt;
  // Plain headers (P1 to P3) take the text decoder, raw ones (P4 to P6) the binary one.
  return header->plain ? DecodePlain(data, *header, error) : DecodeRaw(data, *header, error);
}

TBandRead ReadPnmRows(Bytes data, std::string_view kind, const TBandStart& start,
                      const TBandRow& row, TError& error) {
  const auto header = ParseHeader(data, kind, error);
  if (!header) return TBandRead::Failed;
  const Header& h = *header;
  // Plain pixels are counted through before a picture is made; they are read whole.
  if (h.plain) return TBandRead::Declined;
  const RawLayout raw(data, h);
  if (raw.rows < h.height) {
    error.reason = TruncatedRows(raw.rows, h.height);
    return TBandRead::Failed;
  }
  // The size limit is checked without allocating the whole picture; only a 1 x 1 picture of the
  // format is made to carry the format to start.
  if (!PictureFits(int(h.width), int(h.height), raw.format, error)) return TBandRead::Failed;
  const QImage properties(1, 1, raw.format);
  if (properties.isNull()) {
    error.reason = "not enough memory for a picture of " + std::to_string(h.width) + " x " +
                   std::to_string(h.height) + " pixels";
    return TBandRead::Failed;
  }
  // When start refuses, nothing has been read and the caller may read the file whole instead.
  if (!start(properties, QSize(int(h.width), int(h.height)))) return TBandRead::Declined;
  // One line buffer is reused for every row, so the pointer handed to row is overwritten by the
  // next one; fill(0) clears any bytes past the last pixel that Row never writes.
  QImage line(int(h.width), 1, raw.format);
  if (line.isNull()) {
    error.reason = "not enough memory to read the rows";
    return TBandRead::Failed;
  }
  line.fill(0);
  uchar* bits = line.bits();
  for (std::uint32_t y = 0; y < h.height; ++y) {
    raw.Row(data, h, y, bits);
    row(bits);
  }
  return TBandRead::Done;
}

}  // namespace fexo
