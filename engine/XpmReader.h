// X pixmaps, read through the picture library's reader from memory.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo {

// Decodes an X pixmap held in memory; a picture beyond the decode limit is refused before its
// pixels are made.
std::optional<QImage> ReadXpm(Bytes data, TError& error);

// The picture the pixmap whose file starts with head holds, from its values line.
std::optional<TAnnouncedPicture> XpmAnnounced(Bytes head);

}  // namespace fexo
