// Reading a source picture by its extension, and preparing and writing a picture in a format.
#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>

#include "engine/ConversionSettings.h"
#include "engine/Error.h"

class QIODevice;

namespace fexo {

// The largest decoded picture a load accepts, in mebibytes of pixel memory: a quarter of this
// machine's physical memory, at least 1 GiB. Read once, when the program starts.
int DecodeLimitMiB();
inline const int kAllocationLimitMiB = DecodeLimitMiB();

// The limit as messages name it: "5961 MiB (a quarter of this machine's memory)".
std::string DecodeLimitText();

// Loads the picture with the reader its extension names; the content never picks the reader.
// EXIF orientation is applied; of a file with several images (icons) the largest is taken. The
// file's EXIF, XMP and IPTC go along with the picture (KeepSourceMetadata).
// On failure fills in error, the path included.
std::optional<QImage> LoadPicture(const std::string& path, TError& error);

// The source file's bytes, with the format its extension names; what LoadPicture reads before
// decoding, refused as it refuses. On failure fills in error, the path included.
std::optional<QByteArray> ReadSourceFile(const std::string& path, const TPictureFormat*& format,
                                         TError& error);

// How the run reads its sources; tests and benchmarks put stand-ins in its place.
using TLoadPicture = std::function<std::optional<QImage>(const std::string& path, TError& error)>;

// The picture composed over opaque white; pictures without alpha come back unchanged.
QImage FlattenOverWhite(const QImage& image);

// A palette picture whose pixels use entries beyond its colour table (damaged sources) gets the
// table padded with opaque black, as its conversion to true colour shows those pixels; any other
// picture comes back unchanged.
QImage WithCompleteColorTable(const QImage& image);

// The bytes after each row's last pixel set to zero, for encoders that write whole rows.
QImage WithClearPadding(QImage image);

// The picture as it is handed to the encoder of a format that holds what carries says (TCarries):
// the colour table completed; flattened over white where the format holds no alpha; reduced to 8
// bits per channel where it holds no deeper samples.
QImage PrepareForFormat(const QImage& image, unsigned carries);

// Encodes the picture in the settings' format into the device. On failure fills in the reason.
bool EncodePicture(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                   TError& error);

// Writes the picture to target in the format. The write goes to a temporary file beside the
// target that replaces it only when complete: a failure never leaves a partial file and never
// touches an existing one. On failure fills in error, the target included.
bool SavePicture(const QImage& image, const std::string& target, const TPictureFormat& format,
                 TError& error);

}  // namespace fexo
