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
// their transparency from their mask, PNG entries from their own alpha. A PNG entry whose header
// gives another size than its directory entry (where 0, for 256, allows 256 to 1024 a side) is
// refused without being decoded; entries that point at data already tried are not tried again.
// kind ("ICO" or "CUR") names the expected format in refusals; both kinds are read either way.
std::optional<QImage> ReadIcon(Bytes data, std::string_view kind, TError& error);

// Picture memory the largest image of an icon file starting with head takes, by each entry's own
// header (a PNG stream's header chunk, a bitmap's header): an entry the reader refuses for its size
// takes none, one whose header lies beyond head the most its directory entry allows.
std::optional<TAnnouncedPicture> IconAnnounced(Bytes head);

// Decodes a PNG stream held in an icon entry or a bitmap with the engine's PNG reader; the
// reason says it was the embedded stream that failed.
std::optional<QImage> DecodePngStream(Bytes data, TError& error);

}  // namespace fexo
