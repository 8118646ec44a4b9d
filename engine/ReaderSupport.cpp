// Bounded reads, the allocation limit and the refusal texts of the engine's own readers.
#include "engine/ReaderSupport.h"

#include <algorithm>
#include <cstring>

#include "engine/PictureFormat.h"
#include "engine/PictureIO.h"

namespace fexo {

// A read past the end sets the short flag and returns 0, so a caller can read many fields and
// check for shortness once.
std::uint8_t ByteView::U8(std::size_t offset) const {
  if (!Has(offset, 1)) {
    short_ = true;
    return 0;
  }
  return data_[offset];
}

std::uint16_t ByteView::U16(std::size_t offset) const {
  if (!Has(offset, 2)) {
    short_ = true;
    return 0;
  }
  // Little-endian: bytes 34 12 give 0x1234.
  return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
}

std::uint32_t ByteView::U32(std::size_t offset) const {
  if (!Has(offset, 4)) {
    short_ = true;
    return 0;
  }
  return std::uint32_t(data_[offset]) | (std::uint32_t(data_[offset + 1]) << 8) |
         (std::uint32_t(data_[offset + 2]) << 16) | (std::uint32_t(data_[offset + 3]) << 24);
}

std::uint16_t ByteView::U16BE(std::size_t offset) const {
  if (!Has(offset, 2)) {
    short_ = true;
    return 0;
  }
  // Big-endian: bytes 12 34 give 0x1234.
  return static_cast<std::uint16_t>((data_[offset] << 8) | data_[offset + 1]);
}

std::uint32_t ByteView::U32BE(std::size_t offset) const {
  if (!Has(offset, 4)) {
    short_ = true;
    return 0;
  }
  return (std::uint32_t(data_[offset]) << 24) | (std::uint32_t(data_[offset + 1]) << 16) |
         (std::uint32_t(data_[offset + 2]) << 8) | std::uint32_t(data_[offset + 3]);
}

std::string SidesTooLarge(const TAnnouncedPicture& picture, std::string_view aFile,
                          std::uint64_t most) {
  // An empty string means both sides are within the bound.
  if (picture.width <= most && picture.height <= most) return {};
  return "the picture of " + std::to_string(picture.width) + " x " +
         std::to_string(picture.height) + " pixels is too large for " + std::string(aFile) +
         ", which holds " + std::to_string(most) + " pixels a side at most";
}

std::string HexBytes(Bytes data, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // At most count bytes, in lowercase hex separated by spaces; bytes 50 0a give "50 0a".
  for (std::size_t i = 0; i < std::min(count, data.size()); ++i) {
    if (i) out += ' ';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

namespace {

bool Starts(Bytes data, std::string_view signature) {
  return data.size() >= signature.size() &&
         std::memcmp(data.data(), signature.data(), signature.size()) == 0;
}

}  // namespace

std::string_view ContentKind(Bytes data) {
  using namespace std::string_view_literals;
  // The known formats come first; an empty view means the content is not recognised.
  if (const TPictureFormat* format = FormatOfContent(data)) return format->name;
  // Kinds no reader here takes, named so that a misnamed one is told for what it is.
  if (Starts(data, "\0\0\0\x0cjP  "sv) || Starts(data, "\xff\x4f\xff\x51"sv)) return "JPEG 2000";
  if (Starts(data, "P7\n"sv)) return "PAM";
  return {};
}

std::string NotThisKind(Bytes data, std::string_view expected, std::string fallback) {
  const std::string_view kind = ContentKind(data);
  // The fallback is kept when the content is unknown or already the expected kind, so only a
  // recognised other kind is reworded.
  if (kind.empty() || kind == expected) return fallback;
  return "the content is a " + std::string(kind) + " picture, not " + std::string(expected);
}

bool PictureFits(int width, int height, QImage::Format format, TError& error) {
  if (width <= 0 || height <= 0) {
    error.reason = "the picture has no pixels (" + std::to_string(width) + " x " +
                   std::to_string(height) + ")";
    return false;
  }
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  // Formats below 8 bits are counted as one byte per pixel; for example 10000 x 10000 RGB32 needs
  // 400000000 bytes, about 381 MiB.
  const std::int64_t bytes = std::int64_t(width) * height * std::max(depth / 8, 1);
  if (bytes >= std::int64_t(kAllocationLimitMiB) * 1024 * 1024) {
    // Only this refusal marks the error as a limit; the other failures set just the reason.
    error.kind = TErrorKind::Limit;
    error.reason = "the picture of " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels needs " + std::to_string(bytes / (std::int64_t{1024} * 1024)) +
                   " MiB, more than the limit of " + DecodeLimitText();
    return false;
  }
  return true;
}

std::optional<QImage> NewPicture(int width, int height, QImage::Format format, TError& error,
                                 QRgb fill) {
  if (!PictureFits(width, height, format, error)) return std::nullopt;
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  QImage image(width, height, format);
  if (image.isNull()) {
    error.reason = "not enough memory for a picture of " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels";
    return std::nullopt;
  }
  // 64-bit formats are filled through QColor and 32-bit ones with the raw value; all others are
  // zeroed, whatever fill is.
  if (format == QImage::Format_RGBA64 || format == QImage::Format_RGBX64) {
    image.fill(QColor::fromRgba(fill));
  } else if (depth == 32) {
    image.fill(fill);
  } else {
    std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
  }
  return image;
}

std::string TruncatedRows(std::int64_t present, std::int64_t total) {
  // The percentage is rounded down: 2 of 3 rows gives 66%, and no total gives 0%.
  const std::int64_t percent = total > 0 ? present * 100 / total : 0;
  return "truncated: " + std::to_string(percent) + "% of rows present";
}

}  // namespace fexo
