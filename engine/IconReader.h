// The engine's own reader of Windows icons and cursors.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/ReaderSupport.h"

namespace fexo {

// Decodes the best image of an icon or cursor file held in memory: the largest by the directory,
// on equal size the deepest; when it cannot be read, the next best that can. Bitmap entries take
// their transparency from their mask, PNG entries from their own alpha.
// kind ("ICO" or "CUR") names the expected format in refusals; both kinds are read either way.
std::optional<QImage> ReadIcon(Bytes data, std::string_view kind, TError& error);

// Picture memory the largest image of an icon file starting with head takes, by its directory.
std::optional<std::uint64_t> IconAnnouncedBytes(Bytes head);

// Decodes a PNG stream held in an icon entry or a bitmap with the engine's PNG reader; the
// reason says it was the embedded stream that failed.
std::optional<QImage> DecodePngStream(Bytes data, TError& error);

}  // namespace fexo
