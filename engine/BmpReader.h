// The engine's own reader of Windows and OS/2 bitmaps, and of the bitmaps inside icons.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo {

// Decodes a bitmap file held in memory. Every pixel of the result is defined: pixels a compressed
// stream skips or ends before are transparent; a file that ends before its pixel rows do is
// refused as truncated before any picture memory is taken. A profile embedded in the file becomes
// the picture's colour space.
std::optional<QImage> ReadBmp(Bytes data, TError& error);

// Reads an uncompressed bitmap file row by row, top to bottom, handing each row on as ReadBmp's
// picture holds it; run-length and embedded pictures are declined (read whole), and every refusal
// is ReadBmp's.
TBandRead ReadBmpRows(Bytes data, const TBandStart& start, const TBandRow& row, TError& error);

// Decodes the bitmap of an icon or cursor entry: an info header without file header, whose
// height counts the colour rows and the transparency-mask rows together. The result always has
// alpha: 32-bit entries with alpha keep it, every other entry takes it from the mask.
std::optional<QImage> ReadIconBitmap(Bytes data, TError& error);

// The picture a bitmap whose file starts with head holds, from its header alone; no memory when
// the header is unreadable (the reader refuses such a file before taking memory).
std::optional<TAnnouncedPicture> BmpAnnounced(Bytes head);

// The bit count the entry's own header gives, 0 when it cannot be read.
int IconBitmapDepth(Bytes data);

// The size of the picture an icon entry's own bitmap header gives (its colour rows), an invalid
// size when the header cannot be read.
QSize IconBitmapSize(Bytes data);

}  // namespace fexo
