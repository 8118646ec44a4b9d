// Apple icon files: the element list, the choice of element and each payload encoding.
#include "engine/IcnsReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/IconReader.h"
#include "engine/Jpeg2000.h"
#include "engine/PngReader.h"

namespace fexo {

namespace {

// Caps the element list, so a file of many tiny elements cannot grow it without bound; the walk
// simply stops at the cap, and the elements past it are not reported.
constexpr std::size_t kMaxElements = 256;

// The encoding picks the decode path: Rich payloads are recognised by content, the other image
// encodings are bitmaps of Depth bits, and Mask8 elements are never chosen themselves but lend
// their alpha to RGB runs of the same size.
enum class Encoding { Mono, MonoWithMask, Four, Eight, Rich, Mask8, Other };

struct ElementType {
  const char* code;
  int width;
  int height;
  Encoding encoding;
};

// Each code maps to one fixed size and encoding; an element whose code is not listed keeps a null
// type, stays in the list and is never chosen.
constexpr ElementType kTypes[] = {
    {"ICON", 32, 32, Encoding::Mono},         {"ICN#", 32, 32, Encoding::MonoWithMask},
    {"icm#", 16, 12, Encoding::MonoWithMask}, {"ics#", 16, 16, Encoding::MonoWithMask},
    {"ich#", 48, 48, Encoding::MonoWithMask}, {"icm4", 16, 12, Encoding::Four},
    {"ics4", 16, 16, Encoding::Four},         {"icl4", 32, 32, Encoding::Four},
    {"ich4", 48, 48, Encoding::Four},         {"icm8", 16, 12, Encoding::Eight},
    {"ics8", 16, 16, Encoding::Eight},        {"icl8", 32, 32, Encoding::Eight},
    {"ich8", 48, 48, Encoding::Eight},        {"is32", 16, 16, Encoding::Rich},
    {"il32", 32, 32, Encoding::Rich},         {"ih32", 48, 48, Encoding::Rich},
    {"it32", 128, 128, Encoding::Rich},       {"icp4", 16, 16, Encoding::Rich},
    {"icp5", 32, 32, Encoding::Rich},         {"icp6", 48, 48, Encoding::Rich},
    {"ic07", 128, 128, Encoding::Rich},       {"ic08", 256, 256, Encoding::Rich},
    {"ic09", 512, 512, Encoding::Rich},       {"ic10", 1024, 1024, Encoding::Rich},
    {"ic11", 32, 32, Encoding::Rich},         {"ic12", 64, 64, Encoding::Rich},
    {"ic13", 256, 256, Encoding::Rich},       {"ic14", 512, 512, Encoding::Rich},
    {"ic04", 16, 16, Encoding::Rich},         {"ic05", 32, 32, Encoding::Rich},
    {"icsb", 18, 18, Encoding::Rich},         {"icsB", 36, 36, Encoding::Rich},
    {"sb24", 24, 24, Encoding::Rich},         {"SB24", 48, 48, Encoding::Rich},
    {"s8mk", 16, 16, Encoding::Mask8},        {"l8mk", 32, 32, Encoding::Mask8},
    {"h8mk", 48, 48, Encoding::Mask8},        {"t8mk", 128, 128, Encoding::Mask8},
};

// body is a subspan of the data given to ReadIcns, so that data must outlive the element.
struct Element {
  const ElementType* type = nullptr;
  std::string code;
  Bytes body;
};

// Bits per pixel, used both to size bitmap payloads and to break ties between elements of equal
// area; the mask and 1-bit encodings fall to the default of 1.
int Depth(Encoding e) {
  switch (e) {
    case Encoding::Rich:
      return 32;
    case Encoding::Eight:
      return 8;
    case Encoding::Four:
      return 4;
    default:
      return 1;
  }
}

// The classic system palettes of 4- and 8-bit icons.
QRgb MacColour(int bits, int index) {
  static constexpr std::array<QRgb, 16> kFour = {0xffffffff, 0xfffcf305, 0xffff6402, 0xffdd0806,
                                                 0xfff20884, 0xff4600a5, 0xff0000d4, 0xff02abea,
                                                 0xff1fb714, 0xff006411, 0xff562c05, 0xff90713a,
                                                 0xffc0c0c0, 0xff808080, 0xff404040, 0xff000000};
  if (bits == 4) return kFour[index & 15];
  // 8 bits: a 6 x 6 x 6 cube without black, ramps of red, green, blue and grey, then black.
  static constexpr int kRamp[10] = {0xee, 0xdd, 0xbb, 0xaa, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
  // Index 0 is white and 214 is (0, 0, 0x33): 214 / 36 = 5, 214 / 6 % 6 = 5 and 214 % 6 = 4.
  // Black, the cube's last corner, moves to index 255.
  if (index < 215) {
    const int r = 0xff - 0x33 * (index / 36);
    const int g = 0xff - 0x33 * (index / 6 % 6);
    const int b = 0xff - 0x33 * (index % 6);
    return qRgb(r, g, b);
  }
  if (index == 255) return qRgb(0, 0, 0);
  // Indices 215 to 254 are four ramps of ten, light to dark: 215 is red 0xee, 224 is red 0x11 and
  // 254 is grey 0x11.
  const int v = kRamp[(index - 215) % 10];
  switch ((index - 215) / 10) {
    case 0:
      return qRgb(v, 0, 0);
    case 1:
      return qRgb(0, v, 0);
    case 2:
      return qRgb(0, 0, v);
    default:
      return qRgb(v, v, v);
  }
}

// The run-length coding of RGB and ARGB payloads: planes one after another, each run either a
// literal of n + 1 bytes (n < 128) or one byte repeated n - 125 times.
bool UnpackPlanes(Bytes data, int planes, std::size_t perPlane, std::vector<std::uint8_t>& out) {
  // The planes are laid out one after another in out, each perPlane bytes long, starting at zero.
  out.assign(perPlane * planes, 0);
  std::size_t pos = 0;
  for (int p = 0; p < planes; ++p) {
    std::uint8_t* plane = out.data() + p * perPlane;
    std::size_t filled = 0;
    while (filled < perPlane) {
      if (pos >= data.size()) return false;
      const std::uint8_t n = data[pos++];
      if (n < 0x80) {
        const std::size_t count = std::size_t(n) + 1;
        if (data.size() - pos < count) return false;
        // A literal that runs past the plane's end is consumed whole, but only its first bytes are
        // kept; the rest is dropped rather than spilled into the next plane.
        const std::size_t kept = std::min(count, perPlane - filled);
        std::memcpy(plane + filled, data.data() + pos, kept);
        pos += count;
        filled += kept;
      } else {
        if (pos >= data.size()) return false;
        // For example, 0x82 gives 130 - 125 = 5 copies of the byte after it; repeats run from 3
        // (0x80) to 130 (0xff), clipped to the room left in the plane.
        const std::size_t count = std::min<std::size_t>(n - 125, perPlane - filled);
        std::memset(plane + filled, data[pos++], count);
        filled += count;
      }
    }
  }
  // Bytes left after the last plane are ignored.
  return true;
}

// Returns the first match in file order; elements of unknown type are skipped.
const Element* Find(const std::vector<Element>& elements, Encoding encoding, int w, int h) {
  for (const Element& e : elements) {
    if (e.type && e.type->encoding == encoding && e.type->width == w && e.type->height == h) {
      return &e;
    }
  }
  return nullptr;
}

std::optional<QImage> DecodeRuns(const Element& e, const std::vector<Element>& all, TError& error) {
  const int w = e.type->width;
  const int h = e.type->height;
  const std::size_t n = std::size_t(w) * h;
  Bytes body = e.body;
  // An ARGB body carries four planes, alpha among them, so no mask element is looked up for it.
  const bool argb = body.size() >= 4 && std::memcmp(body.data(), "ARGB", 4) == 0;
  // The runs follow a 4-byte head: "ARGB", or four zero bytes in an it32 element.
  const bool zeroHead = e.code == "it32" && body.size() >= 4 && body[0] == 0 && body[1] == 0 &&
                        body[2] == 0 && body[3] == 0;
  if (argb || zeroHead) body = body.subspan(4);
  std::vector<std::uint8_t> planes;
  if (!UnpackPlanes(body, argb ? 4 : 3, n, planes)) {
    error.reason = "truncated: the " + e.code + " element's runs end early";
    return std::nullopt;
  }
  // An RGB body takes its alpha from the 8-bit mask element of the same size; a mask shorter than
  // w x h bytes is ignored and the picture stays opaque.
  const Element* mask = argb ? nullptr : Find(all, Encoding::Mask8, w, h);
  const bool masked = mask && mask->body.size() >= n;
  auto image = NewPicture(w, h, QImage::Format_ARGB32, error);
  if (!image) return std::nullopt;
  const std::uint8_t* first = planes.data();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      if (argb) {
        // The four planes come as alpha, red, green, blue: the first n bytes are alpha.
        line[x] = qRgba(first[n + i], first[2 * n + i], first[3 * n + i], first[i]);
      } else {
        line[x] = qRgba(first[i], first[n + i], first[2 * n + i], masked ? mask->body[i] : 255);
      }
    }
  }
  return image;
}

// 1-, 4- and 8-bit bitmaps; the mask is the second half of the 1-bit element of the same size.
std::optional<QImage> DecodeIndexed(const Element& e, const std::vector<Element>& all,
                                    TError& error) {
  const int w = e.type->width;
  const int h = e.type->height;
  const int bits = Depth(e.type->encoding);
  // For example, icl4 at 32 x 32 and 4 bits needs 512 bytes; a MonoWithMask element's image is the
  // first 128 bytes of its 256.
  const std::size_t bytes = std::size_t(w) * h * bits / 8;
  if (e.body.size() < bytes) {
    error.reason = "truncated: the " + e.code + " element holds " + std::to_string(e.body.size()) +
                   " of " + std::to_string(bytes) + " bytes";
    return std::nullopt;
  }
  const std::size_t maskBytes = std::size_t(w) * h / 8;
  // A 1-bit element with a mask holds its own mask; ICON and the 4- and 8-bit types borrow the
  // mask of the MonoWithMask element of the same size.
  const Element* holder =
      e.type->encoding == Encoding::MonoWithMask ? &e : Find(all, Encoding::MonoWithMask, w, h);
  const bool masked = holder && holder->body.size() >= 2 * maskBytes;
  auto image = NewPicture(w, h, QImage::Format_ARGB32, error);
  if (!image) return std::nullopt;
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      // Pixels fill each byte from its high bits: at 4 bits, pixel 3 is the low nibble of byte 1,
      // since the shift is 8 - 4 x 2 = 0.
      const int perByte = 8 / bits;
      const int index =
          (e.body[i / perByte] >> (8 - bits * (1 + int(i % perByte)))) & ((1 << bits) - 1);
      // A set bit in a 1-bit picture is black and a clear one is white.
      QRgb colour =
          bits == 1 ? (index ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) : MacColour(bits, index);
      // A clear mask bit makes the pixel fully transparent (colour 0).
      if (masked && !((holder->body[maskBytes + i / 8] >> (7 - i % 8)) & 1)) colour = 0;
      line[x] = colour;
    }
  }
  return image;
}

std::optional<QImage> DecodeElement(const Element& e, const std::vector<Element>& all,
                                    TError& error) {
  // Only Rich elements are recognised by content; every other encoding is read as a bitmap of its
  // type's depth.
  if (e.type->encoding != Encoding::Rich) return DecodeIndexed(e, all, error);
  // Each type has one size; a stream whose own header gives another is refused before it is
  // decoded, as a few bytes may declare a picture of gigabytes.
  const QSize size(e.type->width, e.type->height);
  if (const auto png = PngHeaderSize(e.body)) {
    if (*png != size) {
      error.reason = "the PNG stream is " + std::to_string(png->width()) + " x " +
                     std::to_string(png->height()) + " pixels, not the " +
                     std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                     " of its element";
      return std::nullopt;
    }
    return DecodePngStream(e.body, error);
  }
  const std::uint8_t* b = e.body.data();
  if (e.body.size() >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) {
    return DecodePngStream(e.body, error);  // its header is cut: the decoder says so
  }
  if (IsJpeg2000(e.body)) return DecodeJpeg2000(e.body, error, size);
  // A payload that is neither PNG nor JPEG 2000 is taken as RGB or ARGB runs.
  return DecodeRuns(e, all, error);
}

// Names a four-byte code in messages: quoted when every byte is printable ASCII, otherwise as hex
// bytes.
std::string Printable(Bytes code) {
  std::string out;
  for (std::uint8_t c : code) {
    if (c < 0x20 || c > 0x7e) return "bytes " + HexBytes(code, 4);
    out += char(c);
  }
  return "\"" + out + "\"";
}

}  // namespace

std::optional<QImage> ReadIcns(Bytes data, TError& error) {
  ByteView view(data);
  if (data.empty()) {
    error.reason = "the file is empty";
    return std::nullopt;
  }
  // The file opens with an 8-byte head: "icns" and the big-endian length of the whole file.
  if (data.size() < 8 || std::memcmp(data.data(), "icns", 4) != 0) {
    error.reason = NotThisKind(
        data, "ICNS",
        "not an Apple icon: the file starts with bytes " + HexBytes(data) + " instead of \"icns\"");
    return std::nullopt;
  }
  std::vector<Element> elements;
  std::size_t pos = 8;
  // The declared length bounds the walk but never reaches past the file: a 1000-byte file
  // declaring 5000 is read to byte 1000, and one declaring 4 is taken as 8, so it holds no
  // elements.
  const std::size_t end =
      std::min<std::size_t>(data.size(), std::max<std::uint32_t>(8, view.U32BE(4)));
  while (pos + 8 <= end && elements.size() < kMaxElements) {
    const std::uint32_t length = view.U32BE(pos + 4);
    // An element's length counts its own 8-byte head of code and length, so a length under 8
    // cannot be valid.
    if (length < 8 || length > end - pos) {
      error.reason = "the element " + Printable(data.subspan(pos, 4)) + " at offset " +
                     std::to_string(pos) + " claims " + std::to_string(length) +
                     " bytes, more than the file holds";
      // This reason reaches the caller only when the bad element is the first one; otherwise a
      // later reason replaces it.
      if (elements.empty()) return std::nullopt;
      break;  // the elements before it still count
    }
    Element e;
    e.code.assign(reinterpret_cast<const char*>(data.data() + pos), 4);
    e.body = data.subspan(pos + 8, length - 8);
    for (const ElementType& t : kTypes) {
      if (e.code == t.code) e.type = &t;
    }
    elements.push_back(e);
    pos += length;
  }
  // These pointers into elements stay valid because the vector no longer changes. Mask elements
  // stay in elements so that DecodeRuns can find them.
  std::vector<const Element*> images;
  for (const Element& e : elements) {
    if (e.type && e.type->encoding != Encoding::Mask8) images.push_back(&e);
  }
  if (images.empty()) {
    error.reason = "the file holds no image element this program reads";
    return std::nullopt;
  }
  // Largest area first, then deepest; the sort is stable, so equal elements keep file order. For
  // example, ic10 (1024 x 1024) comes before it32 (128 x 128), and il32 before icl8.
  std::stable_sort(images.begin(), images.end(), [](const Element* a, const Element* b) {
    const int pa = a->type->width * a->type->height;
    const int pb = b->type->width * b->type->height;
    return pa != pb ? pa > pb : Depth(a->type->encoding) > Depth(b->type->encoding);
  });
  // Copies of an element (the same type and bytes) fail as the first did: each is tried once.
  std::set<std::pair<std::string_view, std::string_view>> tried;
  std::size_t repeats = 0;
  std::string first;
  for (const Element* e : images) {
    const std::string_view body(reinterpret_cast<const char*>(e->body.data()), e->body.size());
    if (!tried.emplace(e->code, body).second) {
      ++repeats;
      continue;
    }
    TError failure;
    if (auto image = DecodeElement(*e, elements, failure)) return image;
    // Only the first failure, that of the best element, is reported, prefixed with its code.
    if (first.empty()) first = e->code + ": " + failure.reason;
  }
  if (repeats > 0) {
    first += "; " + std::to_string(repeats) +
             (repeats == 1 ? " element is a copy" : " elements are copies") +
             " of one tried before";
  }
  // With a single image its own reason stands alone; otherwise it is wrapped with the count of
  // images tried.
  error.reason = images.size() == 1 ? first
                                    : "none of its " + std::to_string(images.size()) +
                                          " images can be read (" + first + ")";
  return std::nullopt;
}

}  // namespace fexo
