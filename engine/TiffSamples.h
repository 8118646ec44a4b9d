// TIFF pictures that libtiff's RGBA interface reduces or refuses, read from their samples: deep
// grey and RGB kept at 16 bits, CMYK turned into RGB, odd bit depths, signed and floating-point
// samples scaled into the picture's range.
#pragma once

#include <tiffio.h>

#include <QImage>
#include <optional>
#include <string>

#include "engine/Error.h"

namespace fexo {

// True when the directory in hand is better read from its samples than through the RGBA
// interface: anything but 1, 2, 4 or 8-bit unsigned grey or palette and 8-bit RGB, in the
// colour models the samples can be turned from (grey, RGB, palette, CMYK).
bool ReadFromSamples(TIFF* tiff);

// Reads the directory in hand from its samples: 16-bit where they are deeper than 8 bits (or
// floating point), alpha kept, the orientation applied. CMYK goes through the file's ICC profile
// when it has a CMYK one, else through the plain inversion. On failure fills in the reason;
// firstError is libtiff's first message, told with a damaged strip or tile.
std::optional<QImage> ReadTiffSamples(TIFF* tiff, const std::string& firstError, TError& error);

}  // namespace fexo
