// JPEG reading and writing through libjpeg-turbo's own interface.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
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

// Reads a JPEG as ReadJpeg does, row by row without ever holding the whole picture; a picture
// its EXIF orientation turns is declined before its rows are decoded. Failed fills in the reason
// ReadJpeg would give.
TBandRead ReadJpegRows(Bytes data, const TBandStart& start, const TBandRow& row, TError& error);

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

// A JPEG made from its rows as they come, top to bottom, so that the whole picture is never held
// (only the encoder's coefficients, which its optimised Huffman tables need). What it writes is,
// byte for byte, what EncodeAsJpeg writes for the whole picture of these rows with the properties'
// colour table, colour space, resolution and text entries.
class JpegBandWriter {
 public:
  // True for properties of the formats WriteJpeg takes as they are, and of Indexed8 (looked up in
  // its palette, alpha flattened over white), with a size a JPEG file holds.
  static bool Takes(const QImage& properties, QSize size);

  // properties: a picture of the rows' format whose pixels are not looked at, carrying what goes
  // beside them. Throws std::bad_alloc when there is no memory for its tables and rows, and
  // std::invalid_argument for properties or a size it does not take.
  JpegBandWriter(const QImage& properties, int width, int height, int quality);
  JpegBandWriter(const JpegBandWriter&) = delete;
  JpegBandWriter& operator=(const JpegBandWriter&) = delete;
  ~JpegBandWriter();

  // Writes what goes before the rows; on failure fills in the reason.
  bool Begin(QIODevice& out, TError& error);
  // The next row, laid out as a scan line of the properties' format; rows beyond the height, and
  // rows after the encoder failed, are ignored.
  void AddRow(const uchar* line);
  // Ends the file once every row has come; on failure fills in the reason.
  bool Finish(TError& error);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// Why a JPEG file cannot hold the picture a source announces (a side beyond 65500 pixels); "" when
// it can.
std::string JpegTooLarge(const TAnnouncedPicture& picture);

// The JPEG row of the format table: 8-bit pictures with or without alpha and opaque palette
// pictures go to WriteJpeg as they are (it flattens and looks up row by row, without a second
// picture in memory); the rest are prepared first.
bool EncodeAsJpeg(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                  TError& error);

}  // namespace fexo
