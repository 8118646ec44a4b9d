// Icons and cursors: the directory, the choice of entry, bitmap and PNG entries.
#include "engine/IconReader.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/BmpReader.h"
#include "engine/PictureFormat.h"
#include "engine/PngReader.h"

namespace fexo {

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
// Icons rarely hold more than a few dozen images; a damaged directory may claim thousands.
constexpr std::size_t kMaxEntries = 256;

// A PNG entry may be larger than a directory entry can say (0 stands for 256): real icons hold
// PNG streams of 512 pixels a side. Up to this side, the largest icons made, it is taken.
constexpr std::uint32_t kLargestPngSide = 1024;
// Bytes of an entry that tell its size: a PNG signature and header chunk, or a bitmap header.
constexpr std::size_t kEntryHeadBytes = 40;

struct Entry {
  int index = 0;
  std::int64_t pixels = 0;  // width x height the directory gives, or a PNG stream's own
  int depth = 0;
  std::size_t offset = 0;
  std::size_t size = 0;
  bool png = false;
  std::string refusal;  // why it cannot be read, found without decoding it
};

bool IsPng(Bytes data) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0;
}

// A side of the directory (1 to 255, 0 for 256) allows a PNG stream's side when it is the same,
// or when it is 0 and the stream's side lies between 256 and kLargestPngSide.
bool SideAllows(int directory, int side) {
  return directory == 0 ? side >= 256 && side <= int(kLargestPngSide) : side == directory;
}

int DirectorySide(std::uint8_t side) { return side == 0 ? 256 : side; }

// Why a PNG stream cannot be the image its directory entry describes, from the stream's header;
// "" when it can or its header cannot tell (the decode then says what is wrong).
std::string PngRefusal(Bytes body, std::uint8_t width, std::uint8_t height) {
  const auto size = PngHeaderSize(body);
  if (!size || (SideAllows(width, size->width()) && SideAllows(height, size->height()))) return {};
  return "the PNG stream is " + std::to_string(size->width()) + " x " +
         std::to_string(size->height()) + " pixels, beyond what its directory entry of " +
         std::to_string(DirectorySide(width)) + " x " + std::to_string(DirectorySide(height)) +
         " allows";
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
    e.pixels = std::int64_t(DirectorySide(view.U8(at))) * DirectorySide(view.U8(at + 1));
    e.size = view.U32(at + 8);
    e.offset = view.U32(at + 12);
    const Bytes body = view.From(e.offset);
    e.png = IsPng(body);
    if (e.png) {
      e.refusal = PngRefusal(body, view.U8(at), view.U8(at + 1));
      if (const auto size = PngHeaderSize(body); size && e.refusal.empty()) {
        e.pixels = std::int64_t(size->width()) * size->height();
      }
    }
    // A cursor's directory holds the hot spot where an icon's holds the bit count.
    e.depth = cursor ? 0 : view.U16(at + 6);
    if (e.depth == 0) e.depth = e.png ? PngDepth(body) : IconBitmapDepth(body);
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
  if (e.png) return DecodePngStream(body, error);
  if (e.size < body.size()) body = body.first(e.size);
  return ReadIconBitmap(body, error);
}

}  // namespace

std::optional<TAnnouncedPicture> IconAnnounced(Bytes head) {
  ByteView view(head);
  const std::size_t count = std::min<std::size_t>(view.U16(4), kMaxEntries);
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < count && view.Has(kDirectorySize + i * kEntrySize, kEntrySize); ++i) {
    const std::size_t at = kDirectorySize + i * kEntrySize;
    const std::uint8_t width = view.U8(at);
    const std::uint8_t height = view.U8(at + 1);
    const std::size_t offset = view.U32(at + 12);
    const Bytes body = view.From(offset);
    std::uint64_t bytes = 0;
    if (!view.Has(offset, kEntryHeadBytes) && head.size() >= kAnnounceHeadBytes) {
      // Its header lies beyond the head: the most the entry may hold, a PNG stream of 16 bits per
      // sample.
      const std::uint64_t w = width ? width : kLargestPngSide;
      const std::uint64_t h = height ? height : kLargestPngSide;
      bytes = w * h * 8;
    } else if (IsPng(body)) {
      // What the stream's own header says, unless the reader refuses it for its size.
      if (PngRefusal(body, width, height).empty()) {
        bytes = PngAnnounced(body).value_or(TAnnouncedPicture{}).bytes;
      }
    } else if (const QSize size = IconBitmapSize(body); size.isValid()) {
      bytes = std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4;
    }
    largest = std::max(largest, bytes);
  }
  // Icons are small: the size of the largest is left untold.
  return TAnnouncedPicture{largest};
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
  // Each payload is tried once: entries that point at data already tried fail as it did. A PNG
  // stream runs to its own end, so its entries meet on their offset alone.
  std::set<std::pair<std::size_t, std::size_t>> tried;
  std::size_t repeats = 0;
  TError first;
  for (const Entry& e : entries) {
    if (!tried.emplace(e.offset, e.png ? 0 : e.size).second) {
      ++repeats;
      continue;
    }
    TError failure;
    if (!e.refusal.empty()) {
      failure.reason = e.refusal;
    } else if (auto image = DecodeEntry(view, e, failure)) {
      return image;
    }
    if (first.reason.empty()) {
      first.reason = "image " + std::to_string(e.index + 1) + ": " + failure.reason;
    }
  }
  if (repeats > 0) {
    first.reason += "; " + std::to_string(repeats) +
                    (repeats == 1 ? " entry holds" : " entries hold") + " data tried before";
  }
  error.reason = entries.size() == 1 ? first.reason.substr(first.reason.find(": ") + 2)
                                     : "none of its " + std::to_string(entries.size()) +
                                           " images can be read (" + first.reason + ")";
  return std::nullopt;
}

}  // namespace fexo
