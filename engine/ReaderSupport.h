// What the engine's own picture readers share: bounded little- and big-endian reads from memory,
// the allocation limit, and the wording of their refusals.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Error.h"

namespace fexo {

using Bytes = std::span<const std::uint8_t>;

// Reads fixed-size fields at offsets; a read past the end gives 0 and marks the view short, so a
// parser checks once after a group of reads instead of before each one.
class ByteView {
 public:
  explicit ByteView(Bytes data) : data_(data) {}

  std::size_t size() const { return data_.size(); }
  const std::uint8_t* data() const { return data_.data(); }
  bool Has(std::size_t offset, std::size_t count) const {
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  // The bytes from offset on (empty past the end).
  Bytes From(std::size_t offset) const {
    return offset < data_.size() ? data_.subspan(offset) : Bytes();
  }

  std::uint8_t U8(std::size_t offset) const;
  std::uint16_t U16(std::size_t offset) const;  // little-endian
  std::uint32_t U32(std::size_t offset) const;  // little-endian
  std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
  std::uint16_t U16BE(std::size_t offset) const;
  std::uint32_t U32BE(std::size_t offset) const;

  // True when some read fell outside the data.
  bool Short() const { return short_; }

 private:
  Bytes data_;
  mutable bool short_ = false;
};

// How a read row by row ended: every row handed on, not started (the picture must be read whole,
// or the caller declined it), or refused.
enum class TBandRead { Done, Declined, Failed };
// Told the picture before its rows come: a picture of one pixel carrying what the whole read's
// picture carries beside its pixels, in its format, and the size; false declines the read.
using TBandStart = std::function<bool(const QImage& properties, QSize size)>;
// Handed each row in turn, top to bottom, as a scan line of the properties' format; the line is
// only valid during the call.
using TBandRow = std::function<void(const uchar* line)>;

// What a file's header tells of its picture before anything is decoded.
struct TAnnouncedPicture {
  // The memory its decode takes: the picture, and what the decoder holds beside it.
  std::uint64_t bytes = 0;
  // The picture's size as stored (before any EXIF turn); 0 x 0 when the header does not give it.
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // True when the decoded picture is certainly held in colour of 8 bits per channel or more;
  // false when it may be a palette, grey or bilevel picture (or the header cannot tell).
  bool trueColour = false;
};

// Why a file of a format that holds at most `most` pixels a side cannot hold the announced picture
// ("... too large for a JPEG file, which holds 65500 pixels a side at most"); "" when it can.
// aFile names the file with its article: "a JPEG file".
std::string SidesTooLarge(const TAnnouncedPicture& picture, std::string_view aFile,
                          std::uint64_t most);

// The first bytes as hexadecimal pairs ("89 50 4e 47"), at most count of them.
std::string HexBytes(Bytes data, std::size_t count = 8);

// The kind of picture the first bytes show ("PNG", "JPEG", "BMP", "GIF", "ICO", "ICNS", "PNM",
// ...), or "" when no known signature matches. Used to say why a reader chosen by extension
// refuses a misnamed file.
std::string_view ContentKind(Bytes data);

// "the content is a PNG picture, not BMP" when the bytes show another known kind, else fallback.
std::string NotThisKind(Bytes data, std::string_view expected, std::string fallback);

// True when a picture of the size and format has pixels and stays within the engine's limit;
// else fills in the reason NewPicture gives. Allocates nothing.
bool PictureFits(int width, int height, QImage::Format format, TError& error);

// A new picture of the size and format, refused with a reason when its pixel memory exceeds the
// engine's limit or cannot be had. The pixels are filled with fill (every byte initialised).
std::optional<QImage> NewPicture(int width, int height, QImage::Format format, TError& error,
                                 QRgb fill = 0);

// Rounds an n-bit sample (n 1..32) to 8 bits: v * 255 / (2^n - 1).
inline std::uint8_t ScaleTo8(std::uint32_t value, int bits) {
  if (bits <= 0) return 0;
  if (bits == 8) return static_cast<std::uint8_t>(value);
  const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
  return static_cast<std::uint8_t>((std::uint64_t(value) * 255 + max / 2) / max);
}

// "truncated: 51% of rows present".
std::string TruncatedRows(std::int64_t present, std::int64_t total);

}  // namespace fexo
