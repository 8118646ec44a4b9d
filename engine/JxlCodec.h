// JPEG XL reading through libjxl.
#pragma once

#include <QImage>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo {

// True when the first bytes are a JPEG XL codestream or container.
bool IsJxl(Bytes head);

// Decodes a JPEG XL file held in memory: 8 bits per channel, or 16 where the file holds more;
// alpha; the orientation applied once, by the decoder; the colour profile kept, with pixels coded
// in the format's own colour space and an attached profile turned into sRGB; of an animation the
// first frame, said in the load notice. A recompressed JPEG decodes to its pixels. The size is
// checked against the decode limit before the decoder makes any picture.
std::optional<QImage> ReadJxl(Bytes data, TError& error);

// The picture the JPEG XL whose file starts with head holds, and the memory its decode takes.
std::optional<TAnnouncedPicture> JxlAnnounced(Bytes head);

}  // namespace fexo
