// HEIC and HEIF reading through libheif.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo {

// Decodes the primary picture of a HEIF file held in memory (HEVC-coded HEIC from phones, grids
// of tiles, alpha, AV1, JPEG through our own JPEG reader), its rotation, mirroring and crop
// applied once; samples deeper than 8 bits are kept as 16-bit, limited-range grey is stretched to
// the full range. The ICC profile, or the colour primaries the file names, go along. Thumbnails
// and depth pictures are left alone. A file whose codec no decoder here takes is refused naming
// that codec.
std::optional<QImage> ReadHeif(Bytes data, TError& error);

// The primary picture and its memory, when the file's first bytes hold its description.
std::optional<TAnnouncedPicture> HeifAnnounced(Bytes head);

// True when the bytes start a HEIF file of the brands phones and cameras write.
bool IsHeif(Bytes head);

}  // namespace fexo
