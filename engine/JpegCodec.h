// JPEG reading and writing through libjpeg-turbo's own interface.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/ConversionSettings.h"
#include "engine/ReaderSupport.h"

class QIODevice;

namespace fexo {
struct TConversionSettings;
}

namespace fexo {

// Decodes a JPEG file held in memory into RGB32 (colour) or Grayscale8 (grey); CMYK pictures are
// turned into RGB. The EXIF orientation (stored as SHORT or LONG) is applied, the ICC profile's
// bytes and comments go along. A file whose data ends before the picture does is refused as
// truncated, also before any picture memory is taken when the file is too small for the size it
// declares. The library's messages are captured into the refusal, never printed.
std::optional<QImage> ReadJpeg(Bytes data, TError& error);

// How a read row by row ended: every row handed on, not started (the picture is turned by its
// orientation, or the caller declined it), or refused.
enum class TBandRead { Done, Declined, Failed };
// Told the picture before any row is decoded: a picture of one pixel carrying what ReadJpeg's
// picture carries beside its pixels, in its format, and the size; false declines the read.
using TJpegBandStart = std::function<bool(const QImage& properties, QSize size)>;
// Handed each decoded row in turn, top to bottom, as a scan line of the properties' format.
using TJpegBandRow = std::function<void(const uchar* line)>;

// Reads a JPEG as ReadJpeg does, row by row without ever holding the whole picture; a picture
// its EXIF orientation turns is declined before its rows are decoded. Failed fills in the reason
// ReadJpeg would give.
TBandRead ReadJpegRows(Bytes data, const TJpegBandStart& start, const TJpegBandRow& row,
                       TError& error);

// The picture the JPEG whose first bytes are head holds, from its frame header; its memory counts
// the picture, and for a picture in several scans (progressive, or a first scan without every
// component) the coefficient arrays decoded meanwhile; nothing when head does not reach the frame
// header.
std::optional<TAnnouncedPicture> JpegAnnounced(Bytes head);

// True for the formats WriteJpeg takes as they are: RGB32, RGB888, Grayscale8, and ARGB32 and
// RGBA8888, whose alpha it flattens over white row by row.
bool CanWriteJpegDirectly(QImage::Format format);

// The picture's text entries as the comments a JPEG file of it holds ("key: value"), in order,
// as long as they fit in 64 KiB in all; leftOut, when given, gets how many did not.
std::vector<QByteArray> JpegComments(const QImage& image, int* leftOut = nullptr);

// What a JPEG file of the picture leaves out of its text, for the file's line; empty when
// nothing.
std::string JpegTextNotice(const QImage& image);

// Who counts the symbols the optimised Huffman tables are built from: the engine, or the
// library's own pass, which gives the same bytes more slowly.
enum class HuffmanCounting { Engine, Library };

// The quality JPEG files are written at unless the settings say otherwise.
inline constexpr int kJpegQuality = kDefaultQuality;

// Encodes an 8-bit picture (the formats above and opaque Indexed8, whose rows are looked up in
// its palette; others are converted, alpha flattened over white) at the quality with optimised
// Huffman tables; the ICC profile goes along when its colour model fits, text entries as the
// comments above. On failure fills in the reason.
bool WriteJpeg(const QImage& image, int quality, QIODevice& out, TError& error,
               HuffmanCounting counting = HuffmanCounting::Engine);

// Why a JPEG file cannot hold the picture a source announces (a side beyond 65500 pixels); "" when
// it can.
std::string JpegTooLarge(const TAnnouncedPicture& picture);

// The JPEG row of the format table: 8-bit pictures with or without alpha and opaque palette
// pictures go to WriteJpeg as they are (it flattens and looks up row by row, without a second
// picture in memory); the rest are prepared first.
bool EncodeAsJpeg(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                  TError& error);

}  // namespace fexo
