// The formats the engine reads with its own readers instead of the platform's plug-ins.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/ReaderSupport.h"

namespace fexo {

// True when the reader format name ("bmp", "ico", ...) is read by one of the engine's readers.
bool HasOwnReader(std::string_view format);

// Decodes a whole file held in memory with the reader the format names.
std::optional<QImage> ReadWithOwnReader(std::string_view format, Bytes data, ReadError& error);

// Picture memory a file of the format starting with head (its first kAnnounceHeadBytes bytes, or
// fewer when the file is shorter) will take; nothing when only the whole file can tell.
inline constexpr std::size_t kAnnounceHeadBytes = std::size_t{64} * 1024;
std::optional<std::uint64_t> OwnReaderAnnouncedBytes(std::string_view format, Bytes head);

}  // namespace fexo
