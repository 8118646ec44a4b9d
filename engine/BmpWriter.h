// The engine's own BMP encoder for 32-bit RGB pictures, the layout of every decoded photograph.
#pragma once

#include <QImage>
#include <string>

class QIODevice;

namespace fexo {

// True for the pictures WriteBmp takes: RGB32 ones.
bool CanWriteBmpDirectly(const QImage& image);

// Writes an RGB32 picture as a 24-bit BMP, bottom row first, each row padded with zeros to whole
// 32-bit words, its resolution in the header: the same file the picture library's writer makes,
// without its pixel-by-pixel loop. On failure, when error is given, sets it.
bool WriteBmp(const QImage& image, QIODevice& out, std::string* error);

}  // namespace fexo
