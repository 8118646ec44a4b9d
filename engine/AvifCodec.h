// AVIF reading and writing through libavif (dav1d decodes, aom encodes).
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/ReaderSupport.h"

class QIODevice;

namespace fexo {

struct TConversionSettings;

// Decodes an AVIF file held in memory: 8, 10 or 12 bits (kept as 16-bit above 8), any chroma
// sampling, alpha (premultiplied or not), grids; its crop, rotation and mirroring applied once.
// Of an image sequence the first frame, said in the load notice. The ICC profile goes along.
// A file libavif's parser rejects but libheif reads (duplicate property associations, which some
// encoders write) is read through libheif.
std::optional<QImage> ReadAvif(Bytes data, TError& error);

// The picture the AVIF whose file starts with head holds, and its memory, from its boxes.
std::optional<TAnnouncedPicture> AvifAnnounced(Bytes head);

// True when the bytes start an ISO media file of the AVIF brands.
bool IsAvif(Bytes head);

// Encodes the picture as lossy AVIF at the settings' quality: 8-bit, or 10-bit when the picture
// has deeper samples; alpha and the ICC profile kept.
// Why a file of the format cannot hold a picture of the announced size; "" when it can.
std::string AvifTooLarge(const TAnnouncedPicture& picture);

bool EncodeAsAvif(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                  TError& error);

}  // namespace fexo
