// Icons and cursors: the directory, the choice of entry, bitmap and PNG entries.
#include "engine/IconReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/BmpReader.h"
#include "engine/PngReader.h"

namespace fexo {

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
// Icons rarely hold more than a few dozen images; a damaged directory may claim thousands.
constexpr std::size_t kMaxEntries = 256;

struct Entry {
  int index = 0;
  std::int64_t pixels = 0;  // width x height the directory gives
  int depth = 0;
  std::size_t offset = 0;
  std::size_t size = 0;
};

bool IsPng(Bytes data) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0;
}

// Bits per pixel of a PNG stream from its header: bit depth times channels.
int PngDepth(Bytes data) {
  ByteView view(data);
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const int bitDepth = view.U8(24);
  const int colourType = view.U8(25);
  return colourType <= 6 ? bitDepth * kChannels[colourType] : 0;
}

std::vector<Entry> ReadDirectory(const ByteView& view, bool cursor, std::size_t count) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDirectorySize + i * kEntrySize;
    if (!view.Has(at, kEntrySize)) break;
    Entry e;
    e.index = int(i);
    const int width = view.U8(at) ? view.U8(at) : 256;
    const int height = view.U8(at + 1) ? view.U8(at + 1) : 256;
    e.pixels = std::int64_t(width) * height;
    e.size = view.U32(at + 8);
    e.offset = view.U32(at + 12);
    // A cursor's directory holds the hot spot where an icon's holds the bit count.
    e.depth = cursor ? 0 : view.U16(at + 6);
    if (e.depth == 0) {
      const Bytes body = view.From(e.offset);
      e.depth = IsPng(body) ? PngDepth(body) : IconBitmapDepth(body);
    }
    entries.push_back(e);
  }
  return entries;
}

std::optional<QImage> DecodeEntry(const ByteView& view, const Entry& e, TError& error) {
  if (e.offset >= view.size()) {
    error.reason = "truncated: the image data would start at byte " + std::to_string(e.offset) +
                   " of a file of " + std::to_string(view.size()) + " bytes";
    return std::nullopt;
  }
  Bytes body = view.From(e.offset);
  // A PNG entry runs to its own end chunk: directories that give its size a few bytes short are
  // common, so the stream is not cut at the size they give.
  if (IsPng(body)) return DecodePngStream(body, error);
  if (e.size < body.size()) body = body.first(e.size);
  return ReadIconBitmap(body, error);
}

}  // namespace

std::optional<std::uint64_t> IconAnnouncedBytes(Bytes head) {
  ByteView view(head);
  const std::size_t count = std::min<std::size_t>(view.U16(4), kMaxEntries);
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < count && view.Has(kDirectorySize + i * kEntrySize, kEntrySize); ++i) {
    const std::size_t at = kDirectorySize + i * kEntrySize;
    const std::uint64_t width = view.U8(at) ? view.U8(at) : 256;
    const std::uint64_t height = view.U8(at + 1) ? view.U8(at + 1) : 256;
    largest = std::max(largest, width * height * 4);
  }
  return largest;
}

std::optional<QImage> DecodePngStream(Bytes data, TError& error) {
  auto image = ReadPng(data, error);
  if (!image) error.reason = "the PNG stream cannot be decoded: " + error.reason;
  return image;
}

std::optional<QImage> ReadIcon(Bytes data, std::string_view kind, TError& error) {
  ByteView view(data);
  if (data.empty()) {
    error.reason = "the file is empty";
    return std::nullopt;
  }
  const std::uint16_t reserved = view.U16(0);
  const std::uint16_t type = view.U16(2);
  const std::uint16_t count = view.U16(4);
  if (view.Short() || reserved != 0 || (type != 1 && type != 2)) {
    error.reason = NotThisKind(data, kind,
                               "not an icon or cursor: the file starts with bytes " +
                                   HexBytes(data) + " instead of 00 00 01 00 or 00 00 02 00");
    return std::nullopt;
  }
  if (count == 0) {
    error.reason = "the icon holds no images";
    return std::nullopt;
  }
  std::vector<Entry> entries =
      ReadDirectory(view, type == 2, std::min<std::size_t>(count, kMaxEntries));
  if (entries.empty()) {
    error.reason = "truncated: the file ends inside its directory";
    return std::nullopt;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.pixels != b.pixels ? a.pixels > b.pixels : a.depth > b.depth;
  });
  TError first;
  for (const Entry& e : entries) {
    TError failure;
    if (auto image = DecodeEntry(view, e, failure)) return image;
    if (first.reason.empty()) {
      first.reason = "image " + std::to_string(e.index + 1) + ": " + failure.reason;
    }
  }
  error.reason = entries.size() == 1 ? first.reason.substr(first.reason.find(": ") + 2)
                                     : "none of its " + std::to_string(entries.size()) +
                                           " images can be read (" + first.reason + ")";
  return std::nullopt;
}

}  // namespace fexo
