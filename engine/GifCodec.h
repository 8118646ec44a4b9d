// GIF reading: the first frame composed on the file's logical screen, by our own LZW decoder.
#pragma once

#include <QImage>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo {

// Decodes the first frame of a GIF file held in memory onto its logical screen, which starts
// transparent: global or local palette, the transparent index, interlaced rows, parts of the frame
// outside the screen cut off. Images without a graphic control block belong to the frame of the
// next image that has one, as they are drawn without a pause. An animation says in the load notice
// that its first frame was taken; an ICC profile block goes along.
std::optional<QImage> ReadGif(Bytes data, TError& error);

// The logical screen the GIF whose file starts with head announces, and its memory.
std::optional<TAnnouncedPicture> GifAnnounced(Bytes head);

}  // namespace fexo
