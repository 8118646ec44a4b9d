// The BMP writer: the engine's own encoder for 32-bit RGB pictures, the layout of every decoded
// photograph, and the picture library's for the rest.
#pragma once

#include <QImage>
#include <string>

#include "engine/Error.h"
#include "engine/ReaderSupport.h"

class QIODevice;

namespace fexo {
struct TConversionSettings;
}

namespace fexo {

// True for the pictures WriteBmp takes: RGB32 ones.
bool CanWriteBmpDirectly(const QImage& image);

// Writes an RGB32 picture as a 24-bit BMP, bottom row first, each row padded with zeros to whole
// 32-bit words, its resolution in the header: the same file the picture library's writer makes,
// without its pixel-by-pixel loop. On failure fills in the reason.
bool WriteBmp(const QImage& image, QIODevice& out, TError& error);

// Why a BMP file cannot hold the picture a source announces: the smallest file it can become (24
// bits per pixel for true colour, else 1) would pass the 4 GiB its header can count; "" when not.
std::string BmpTooLarge(const TAnnouncedPicture& picture);

// The BMP row of the format table: the picture flattened over white and reduced to 8 bits per
// channel, written by WriteBmp where it can, else by the picture library's writer. A picture too
// large for the file it becomes is refused before anything is prepared.
bool EncodeAsBmp(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                 TError& error);

}  // namespace fexo
