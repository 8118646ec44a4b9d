// WebP reading and writing through libwebp.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/ReaderSupport.h"

class QIODevice;

namespace fexo {

struct TConversionSettings;

// Decodes a WebP file held in memory: lossy or lossless, with or without alpha; of an animation
// the first frame, said in the load notice. The ICC profile goes along.
std::optional<QImage> ReadWebp(Bytes data, TError& error);

// The picture the WebP whose file starts with head holds, and its memory, from its headers.
std::optional<TAnnouncedPicture> WebpAnnounced(Bytes head);

// Encodes the picture as WebP at the settings' quality (lossless when they ask), alpha kept, its
// ICC profile written.
// Why a file of the format cannot hold a picture of the announced size; "" when it can.
std::string WebpTooLarge(const TAnnouncedPicture& picture);

bool EncodeAsWebp(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                  TError& error);

}  // namespace fexo
