// The BMP writer: the engine's own encoder for 32-bit RGB pictures, the layout of every decoded
// photograph, and the picture library's for the rest.
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "engine/Error.h"
#include "engine/ReaderSupport.h"

class QIODevice;

namespace fexo {
struct TConversionSettings;
}

namespace fexo {

// True for the pictures WriteBmp takes: RGB32 ones.
bool CanWriteBmpDirectly(const QImage& image);

// Writes an RGB32 picture as a 24-bit BMP, bottom row first, each row padded with zeros to whole
// 32-bit words, its resolution in the header: the same file the picture library's writer makes,
// without its pixel-by-pixel loop. On failure fills in the reason.
bool WriteBmp(const QImage& image, QIODevice& out, TError& error);

// A BMP made from its rows as they come, top to bottom, so that the whole picture is never held.
// The file holds its rows bottom up: each chunk of rows goes to its place in the file, which the
// device must allow (a target file, or a device that seeks). What it writes is, byte for byte,
// what WriteBmp writes for the whole picture of these rows with the properties' resolution.
class BmpBandWriter {
 public:
  // The format whose rows it takes: 32-bit RGB, as WriteBmp.
  static bool Takes(QImage::Format format);

  // properties: a picture of the rows' format whose pixels are not looked at, carrying the
  // resolution. Throws std::invalid_argument for a format it does not take.
  BmpBandWriter(const QImage& properties, int width, int height);
  BmpBandWriter(const BmpBandWriter&) = delete;
  BmpBandWriter& operator=(const BmpBandWriter&) = delete;
  ~BmpBandWriter();

  // Writes the headers; on failure (a picture too large for the file, a failed write) fills in
  // the reason.
  bool Begin(QIODevice& out, TError& error);
  // The next row, a scan line of the properties' format; rows beyond the height are ignored.
  void AddRow(const uchar* line);
  // Ends the file once every row has come; on failure fills in the reason.
  bool Finish(TError& error);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// Why a BMP file cannot hold the picture a source announces: the smallest file it can become (24
// bits per pixel for true colour, else 1) would pass the 4 GiB its header can count; "" when not.
std::string BmpTooLarge(const TAnnouncedPicture& picture);

// The BMP row of the format table: the picture flattened over white and reduced to 8 bits per
// channel, written by WriteBmp where it can, else by the picture library's writer. A picture too
// large for the file it becomes is refused before anything is prepared.
bool EncodeAsBmp(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                 TError& error);

}  // namespace fexo
