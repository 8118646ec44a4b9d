// The engine's own PNG reader: whole-buffer inflate, rows unfiltered straight into the picture.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo {

// Text kept per text chunk and in all, after decompression; beyond these a chunk is left out
// and the picture's load notice says so.
inline constexpr std::size_t kPngTextChunkLimit = std::size_t(1) << 20;
inline constexpr std::size_t kPngTextTotalLimit = std::size_t(8) << 20;

// Decodes a PNG file held in memory. Every colour type and depth, interlaced or not: 8-bit RGB
// and RGBA, grey and palette pictures keep their layout (RGB888, RGBA8888, Grayscale8, Indexed8,
// Mono for 1-bit), 16-bit ones stay 16-bit (Grayscale16, RGBX64, RGBA64); a transparent colour
// key (tRNS) becomes alpha. The ICC profile bytes, resolution, offset and bounded text go along;
// an eXIf orientation is applied. A file that ends before its rows do is refused as truncated;
// every refusal says what is wrong, naming chunks by their letters or, when they are not
// letters, in hexadecimal.
std::optional<QImage> ReadPng(Bytes data, TError& error);

// Reads a PNG as ReadPng does, handing its rows on one by one without ever holding the whole
// picture: only the inflated, still filtered rows and two unfiltered ones. Interlaced pictures and
// those an eXIf orientation turns are declined before start is told. Failed fills in the reason
// ReadPng would give.
TBandRead ReadPngRows(Bytes data, const TBandStart& start, const TBandRow& row, TError& error);

// The width and height the header chunk of a PNG stream gives, read without decoding it; nothing
// when the bytes do not start with the signature and the header chunk.
std::optional<QSize> PngHeaderSize(Bytes head);

// The picture the PNG whose file starts with head holds, from its header chunk: its memory counts
// 64-bit pixels for 16-bit samples, 32-bit ones for the rest.
std::optional<TAnnouncedPicture> PngAnnounced(Bytes head);

}  // namespace fexo
