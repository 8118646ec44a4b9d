// Dispatch from a reader format name to the engine's own readers.
#include "engine/OwnReaders.h"

#include "engine/BmpReader.h"
#include "engine/IconReader.h"

namespace fexo {

bool HasOwnReader(std::string_view format) {
  return format == "bmp" || format == "ico" || format == "cur";
}

std::optional<QImage> ReadWithOwnReader(std::string_view format, Bytes data, ReadError& error) {
  if (format == "bmp") return ReadBmp(data, error);
  if (format == "ico" || format == "cur")
    return ReadIcon(data, format == "cur" ? "CUR" : "ICO", error);
  error.reason = "no reader for " + std::string(format);
  return std::nullopt;
}

}  // namespace fexo
