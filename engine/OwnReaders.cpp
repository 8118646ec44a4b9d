// Dispatch from a reader format name to the engine's own readers.
#include "engine/OwnReaders.h"

#include "engine/BmpReader.h"
#include "engine/IcnsReader.h"
#include "engine/IconReader.h"
#include "engine/JpegCodec.h"
#include "engine/PngReader.h"
#include "engine/PnmReader.h"

namespace fexo {

// Each name accepted here has a branch in ReadWithOwnReader, so the two lists must change
// together.
bool HasOwnReader(std::string_view format) {
  return format == "bmp" || format == "ico" || format == "cur" || format == "pbm" ||
         format == "pgm" || format == "ppm" || format == "icns" || format == "png" ||
         format == "jpeg";
}

std::optional<QImage> ReadWithOwnReader(std::string_view format, Bytes data, ReadError& error) {
  if (format == "bmp") return ReadBmp(data, error);
  // ICO and CUR share one reader; the label tells it which of the two it reads.
  if (format == "ico") return ReadIcon(data, "ICO", error);
  if (format == "cur") return ReadIcon(data, "CUR", error);
  if (format == "icns") return ReadIcns(data, error);
  if (format == "png") return ReadPng(data, error);
  if (format == "jpeg") return ReadJpeg(data, error);
  // The three PNM kinds share one reader, told apart by the label.
  if (format == "pbm") return ReadPnm(data, "PBM", error);
  if (format == "pgm") return ReadPnm(data, "PGM", error);
  if (format == "ppm") return ReadPnm(data, "PPM", error);
  // Any other name sets the reason and gives no picture.
  error.reason = "no reader for " + std::string(format);
  return std::nullopt;
}

// Only BMP, JPEG, the icon formats and PNM answer from the head; PNG, ICNS and any other name fall
// through to nothing.
std::optional<std::uint64_t> OwnReaderAnnouncedBytes(std::string_view format, Bytes head) {
  if (format == "bmp") return BmpAnnouncedBytes(head);
  if (format == "jpeg") return JpegAnnouncedBytes(head);
  if (format == "ico" || format == "cur") return IconAnnouncedBytes(head);
  if (format == "pbm" || format == "pgm" || format == "ppm") return PnmAnnouncedBytes(head);
  return std::nullopt;  // Apple icons: their elements are spread over the whole file
}

}  // namespace fexo
