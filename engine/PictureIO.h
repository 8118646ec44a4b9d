// Reading a source picture by its extension and writing it as BMP, PNG or JPEG.
#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/OutputNaming.h"

class QIODevice;

namespace fexo {

// A source that could not be read: the message names the file and the reader's reason.
struct LoadError {
  std::string message;
};

// JPEG output quality.
inline constexpr int kJpegQuality = 75;

// The largest decoded picture a load accepts, in mebibytes of pixel memory: a quarter of this
// machine's physical memory, at least 1 GiB. Read once, when the program starts.
int DecodeLimitMiB();
inline const int kAllocationLimitMiB = DecodeLimitMiB();

// The limit as messages name it: "5961 MiB (a quarter of this machine's memory)".
std::string DecodeLimitText();

// The reader's format name for a source extension (dot included, any case): "bmp", "xpm", "png",
// "pbm", "pgm", "ppm", "jpeg" (jpg, jpeg, jpe, jfif), "ico", "icns", "cur"; "" for any other.
std::string ReaderFormatForExtension(std::string_view extension);

// The extensions the readers take, without the dot, in lower case: the one list the open dialog's
// filter and the folder walk also use.
std::vector<std::string> ReadableExtensions();

// Loads the picture with the reader its extension names; the content never picks the reader.
// EXIF orientation is applied; of a file with several images (icons) the largest is taken.
// On failure returns nothing and, when error is given, sets it to a message naming the file.
std::optional<QImage> LoadPicture(const std::string& path, std::string* error);

// The picture composed over opaque white; pictures without alpha come back unchanged.
QImage FlattenOverWhite(const QImage& image);

// A palette picture whose pixels use entries beyond its colour table (damaged sources) gets the
// table padded with opaque black, as its conversion to true colour shows those pixels; any other
// picture comes back unchanged.
QImage WithCompleteColorTable(const QImage& image);

// The picture as it is handed to the encoder of the format: flattened over white and reduced to
// 8 bits per channel for BMP and JPEG; for PNG only the colour table completed (16-bit stays
// 16-bit).
QImage PrepareForFormat(const QImage& image, TargetFormat format);

// Encodes a prepared picture as PNG into the device. The one place PNG bytes are produced.
bool WritePng(const QImage& image, QIODevice& out, std::string* error);

// Prepares the picture for the format and encodes it into the device (JPEG at kJpegQuality).
// On failure, when error is given, sets it to the encoder's reason.
bool EncodePicture(const QImage& image, TargetFormat format, QIODevice& out, std::string* error);

// Writes the picture to target in the format. The write goes to a temporary file beside the
// target that replaces it only when complete: a failure never leaves a partial file and never
// touches an existing one. On failure, when error is given, sets it to a message naming the file.
bool SavePicture(const QImage& image, const std::string& target, TargetFormat format,
                 std::string* error);

// Reading and writing as replaceable functions: the conversion run calls these, benchmarks and
// tests put stand-ins in their place.
struct TPictureCodec {
  std::function<std::optional<QImage>(const std::string& path, std::string* error)> Load =
      LoadPicture;
  std::function<bool(const QImage& image, const std::string& target, TargetFormat format,
                     std::string* error)>
      Save = SavePicture;
};

}  // namespace fexo
