// The engine's own reader of Apple icon files.
#pragma once

#include <QImage>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo {

// Decodes the best image of an icon file held in memory: the largest, on equal size the deepest;
// when it cannot be read, the next best that can. Each element's payload is recognised by its
// content (PNG, JPEG 2000, ARGB or RGB runs with their mask, 1-, 4- and 8-bit bitmaps), whatever
// its type code names. A PNG or JPEG 2000 payload whose header gives another size than its
// element type has is refused without being decoded; copies of an element are tried once.
std::optional<QImage> ReadIcns(Bytes data, TError& error);

}  // namespace fexo
