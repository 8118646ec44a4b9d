// The formats the engine reads with its own readers instead of the platform's plug-ins.
#pragma once

#include <QImage>
#include <optional>
#include <string_view>

#include "engine/ReaderSupport.h"

namespace fexo {

// True when the reader format name ("bmp", "ico", ...) is read by one of the engine's readers.
bool HasOwnReader(std::string_view format);

// Decodes a whole file held in memory with the reader the format names.
std::optional<QImage> ReadWithOwnReader(std::string_view format, Bytes data, ReadError& error);

}  // namespace fexo
