// The table of picture formats, and the lists derived from it.
#include "engine/PictureFormat.h"

#include <algorithm>
#include <cstring>

#include "engine/AvifCodec.h"
#include "engine/BmpReader.h"
#include "engine/BmpWriter.h"
#include "engine/GifCodec.h"
#include "engine/HeifCodec.h"
#include "engine/IcnsReader.h"
#include "engine/IconReader.h"
#include "engine/JpegCodec.h"
#include "engine/JxlCodec.h"
#include "engine/PngReader.h"
#include "engine/PngWriter.h"
#include "engine/PnmReader.h"
#include "engine/TiffCodec.h"
#include "engine/WebpCodec.h"
#include "engine/XpmReader.h"

namespace fexo {

namespace {

using namespace std::string_view_literals;

// Compares the first bytes with the signature one by one; a shorter head never matches. The
// signatures are sv literals, so embedded NULs such as those in "\0\0\1\0" count as bytes.
constexpr bool Starts(Bytes data, std::string_view signature) {
  if (data.size() < signature.size()) return false;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (data[i] != static_cast<std::uint8_t>(signature[i])) return false;
  }
  return true;
}

// "P<digit>" followed by white space or a comment.
constexpr bool PnmStarts(Bytes data, std::uint8_t first, std::uint8_t second) {
  // The third byte must exist and separate the magic from the header: "P6\n" is a PPM start, "P61"
  // is none.
  if (data.size() < 3 || data[0] != 'P' || (data[1] != first && data[1] != second)) return false;
  const char next = static_cast<char>(data[2]);
  return next == ' ' || next == '\n' || next == '\r' || next == '\t' || next == '#';
}

// One row per format. The formats that can be written come first, in the order of the window's
// format choice; BMP, the first, is the default.
constexpr TPictureFormat kFormats[] = {
    {"BMP", "Bitmap Image (*.bmp)", "bmp", "image/bmp",
     [](Bytes d) { return Starts(d, "BM"sv) && d.size() >= 18; }, ReadBmp, BmpAnnounced,
     EncodeAsBmp, nullptr, kCarriesNothing, BmpTooLarge},
    {"XPM", "", "xpm", "image/x-xpixmap", [](Bytes d) { return Starts(d, "/* XPM */"sv); }, ReadXpm,
     XpmAnnounced},
    {"PNG", "Portable Network Graphics (*.png)", "png", "image/png",
     [](Bytes d) { return Starts(d, "\x89PNG\r\n\x1a\n"sv); }, ReadPng, PngAnnounced, EncodeAsPng,
     nullptr,
     kCarriesAlpha | kCarriesDeepSamples | kCarriesColourProfile | kCarriesText | kCarriesMetadata |
         kCarriesIptc},
    {"PBM", "", "pbm", "image/x-portable-bitmap", [](Bytes d) { return PnmStarts(d, '1', '4'); },
     [](Bytes d, TError& e) { return ReadPnm(d, "PBM", e); }, PnmAnnounced},
    {"PGM", "", "pgm", "image/x-portable-graymap", [](Bytes d) { return PnmStarts(d, '2', '5'); },
     [](Bytes d, TError& e) { return ReadPnm(d, "PGM", e); }, PnmAnnounced},
    {"PPM", "", "ppm", "image/x-portable-pixmap", [](Bytes d) { return PnmStarts(d, '3', '6'); },
     [](Bytes d, TError& e) { return ReadPnm(d, "PPM", e); }, PnmAnnounced},
    {"JPEG", "Jpeg Image (*.jpg)", "jpg jpeg jpe jfif", "image/jpeg",
     [](Bytes d) { return Starts(d, "\xff\xd8\xff"sv); }, ReadJpeg, JpegAnnounced, EncodeAsJpeg,
     JpegTextNotice, kCarriesColourProfile | kCarriesText | kCarriesMetadata | kCarriesIptc,
     JpegTooLarge},
    {"ICO", "", "ico", "image/vnd.microsoft.icon",
     [](Bytes d) { return Starts(d, "\0\0\1\0"sv) && d.size() >= 6; },
     [](Bytes d, TError& e) { return ReadIcon(d, "ICO", e); }, IconAnnounced},
    {"ICNS", "", "icns", "image/x-icns", [](Bytes d) { return Starts(d, "icns"sv); }, ReadIcns},
    {"CUR", "", "cur", "image/x-win-bitmap",
     [](Bytes d) { return Starts(d, "\0\0\2\0"sv) && d.size() >= 6; },
     [](Bytes d, TError& e) { return ReadIcon(d, "CUR", e); }, IconAnnounced},
    {"WebP", "WebP Image (*.webp)", "webp", "image/webp",
     [](Bytes d) {
       // The size test comes first so that offset 8 exists before subspan is taken; bytes 4 to 7,
       // the RIFF length, are not checked.
       return Starts(d, "RIFF"sv) && d.size() >= 12 && Starts(d.subspan(8), "WEBP"sv);
     },
     ReadWebp, WebpAnnounced, EncodeAsWebp, nullptr,
     kCarriesAlpha | kCarriesColourProfile | kCarriesMetadata, WebpTooLarge},
    {"AVIF", "AVIF Image (*.avif)", "avif avifs", "image/avif", IsAvif, ReadAvif, AvifAnnounced,
     EncodeAsAvif, nullptr,
     kCarriesAlpha | kCarriesDeepSamples | kCarriesColourProfile | kCarriesMetadata, AvifTooLarge},
    {"HEIF", "", "heic heif hif", "image/heic image/heif", IsHeif, ReadHeif, HeifAnnounced},
    {"TIFF", "TIFF Image (*.tif)", "tif tiff", "image/tiff",
     [](Bytes d) {
       // Both byte orders, with '*' for classic TIFF and '+' for BigTIFF.
       return Starts(d, "II*\0"sv) || Starts(d, "MM\0*"sv) || Starts(d, "II+\0"sv) ||
              Starts(d, "MM\0+"sv);
     },
     ReadTiff, TiffAnnounced, EncodeAsTiff, nullptr,
     kCarriesAlpha | kCarriesDeepSamples | kCarriesColourProfile | kCarriesMetadata | kCarriesIptc},
    {"GIF", "", "gif", "image/gif",
     [](Bytes d) { return Starts(d, "GIF87a"sv) || Starts(d, "GIF89a"sv); }, ReadGif, GifAnnounced},
    {"JPEG XL", "", "jxl", "image/jxl", IsJxl, ReadJxl, JxlAnnounced},
};

// Only A to Z change, so other bytes, UTF-8 included, pass as they are.
std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits on single spaces: "jpg jpeg jpe" gives three views into text, which stay valid only as
// long as it does.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto space = text.find(' ');
    // A space at the front, from a leading or doubled space, gives an empty piece that is skipped;
    // with no space left, substr takes the rest.
    if (space != 0) out.push_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

}  // namespace

// The first listed extension is the one written: JPEG gives ".jpg", TIFF ".tif".
std::string TPictureFormat::WrittenExtension() const {
  return "." + std::string(ExtensionList().front());
}

// Built anew on each call.
std::vector<std::string_view> TPictureFormat::ExtensionList() const { return Words(extensions); }

std::vector<std::string_view> TPictureFormat::MimeTypeList() const { return Words(mimeTypes); }

std::span<const TPictureFormat> PictureFormats() { return kFormats; }

// Keeps table order, so the list follows the window's format choice.
std::vector<const TPictureFormat*> WritableFormats() {
  std::vector<const TPictureFormat*> out;
  for (const TPictureFormat& format : kFormats) {
    if (format.Writable()) out.push_back(&format);
  }
  return out;
}

// The first writable row; the table puts BMP there.
const TPictureFormat& DefaultTargetFormat() { return *WritableFormats().front(); }

const TPictureFormat* FormatForExtension(std::string_view extension) {
  // The extension must carry its dot: ".png" finds PNG, "png" and "" find nothing.
  if (extension.empty() || extension.front() != '.') return nullptr;
  // Only the part after the dot is lowered, so ".JPG" matches "jpg"; the first row listing it
  // wins.
  const std::string key = AsciiLower(extension.substr(1));
  for (const TPictureFormat& format : kFormats) {
    const auto list = format.ExtensionList();
    // Compares against the lowered key; the table's extensions are written in lower case.
    if (std::find(list.begin(), list.end(), key) != list.end()) return &format;
  }
  return nullptr;
}

// Accepts either the format name or one of its extensions without the dot, both case-insensitive:
// "Jpeg", "jpe" and "TIF" all find a format.
const TPictureFormat* WritableFormatNamed(std::string_view text) {
  const std::string key = AsciiLower(text);
  for (const TPictureFormat* format : WritableFormats()) {
    const auto list = format->ExtensionList();
    if (AsciiLower(format->name) == key || std::find(list.begin(), list.end(), key) != list.end()) {
      return format;
    }
  }
  return nullptr;
}

// Every row counts, read-only ones too, and the extensions come without their dot in table order.
std::vector<std::string> ReadableExtensions() {
  std::vector<std::string> out;
  for (const TPictureFormat& format : kFormats) {
    for (const std::string_view extension : format.ExtensionList()) out.emplace_back(extension);
  }
  return out;
}

// Unlike the extensions, repeats are dropped: a type is added only the first time any row lists
// it.
std::vector<std::string> ReadableMimeTypes() {
  std::vector<std::string> out;
  for (const TPictureFormat& format : kFormats) {
    for (const std::string_view type : format.MimeTypeList()) {
      if (std::find(out.begin(), out.end(), type) == out.end()) out.emplace_back(type);
    }
  }
  return out;
}

// The first row whose signature matches wins, so table order settles any overlap; rows without a
// signature are passed over.
const TPictureFormat* FormatOfContent(Bytes head) {
  for (const TPictureFormat& format : kFormats) {
    // Each signature checks the length it needs, so a head shorter than the longest signature is
    // fine.
    if (format.signature && format.signature(head)) return &format;
  }
  return nullptr;
}

}  // namespace fexo
