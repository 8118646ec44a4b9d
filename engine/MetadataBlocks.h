// The source's EXIF, XMP and IPTC blocks carried from its file into the new one through libexiv2:
// read and bounded when a picture is loaded, made to fit the written picture, put into its file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <string>

#include "engine/ReaderSupport.h"

class QIODevice;

namespace fexo {

struct TConversionSettings;
struct TPictureFormat;

struct TMetadataBlocks {
  QByteArray exif;  // the TIFF structure ("II*\0" or "MM\0*" and its directories)
  QByteArray xmp;   // the XMP packet, UTF-8
  QByteArray iptc;  // IPTC-IIM data sets

  bool Empty() const { return exif.isEmpty() && xmp.isEmpty() && iptc.isEmpty(); }
};

// The largest block of each kind a source may bring; a larger one is left out with a notice. EXIF:
// what one JPEG segment holds, the most libexiv2 writes into any file.
inline constexpr qsizetype kExifBlockLimit = 65527;
inline constexpr qsizetype kXmpBlockLimit = qsizetype{1} << 20;
inline constexpr qsizetype kIptcBlockLimit = qsizetype{256} << 10;

// Reads the blocks of a JPEG, PNG, WebP, TIFF or HEIF file and keeps them with the picture read
// from it; other files change nothing. The EXIF thumbnail and the TIFF's own structure tags are
// left out, and the orientation reads 1 where the reader turned the pixels by it (every reader
// here but WebP's). A block that is damaged or larger than its limit is left out and the picture
// gets a load notice.
void KeepSourceMetadata(Bytes file, QImage& image);

// The blocks kept with a picture; empty when it has none.
TMetadataBlocks SourceMetadata(const QImage& image);

// The blocks as they go into a file whose picture has the size: EXIF and XMP pixel dimensions
// (and the TIFF ImageWidth and ImageLength where the block has them) set to it. For a writer
// that puts the blocks in itself (libavif takes EXIF and XMP as bytes); damaged blocks come back
// empty.
TMetadataBlocks BlocksForWrittenPicture(const TMetadataBlocks& blocks, QSize size);

// Encodes the picture in the settings' format as EncodePicture does, with the source's blocks
// put into the file where the format holds them and the settings keep them (JPEG, WebP and TIFF
// through libexiv2; PNG as eXIf, iTXt "XML:com.adobe.xmp" and zTXt "Raw profile type iptc").
// When the blocks cannot be put in, the file is written without them and notice says so. Any
// other format marked kCarriesMetadata is written as its encoder writes it: the encoder puts the
// blocks in itself.
bool EncodeWithMetadata(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                        TError& error, std::string& notice);

// The picture's blocks the settings put into a file of their format (for PNG as its chunks, for
// the others into the encoded file); none when they strip them or the format holds none.
TMetadataBlocks BlocksToPutIn(const QImage& image, const TConversionSettings& settings);

// Writes an encoded file (JPEG, WebP or TIFF) into out with the blocks put in through libexiv2, as
// EncodeWithMetadata does after encoding; when they cannot be put in, the file goes without them
// and notice says so.
bool WriteWithBlocks(const QByteArray& encoded, const TMetadataBlocks& blocks,
                     const TConversionSettings& settings, QIODevice& out, TError& error,
                     std::string& notice);

// The chunks that carry the picture's blocks in a PNG file whose picture has the size, as
// EncodeWithMetadata puts them before the picture data: empty when there are none to put in, and
// when they cannot be made (notice then says so).
QByteArray PngMetadataChunks(const QImage& image, const TConversionSettings& settings, QSize size,
                             std::string& notice);

// What the run tells once about the settings' format and the picture's blocks ("metadata left
// out: a BMP file cannot hold EXIF, XMP or IPTC"); "" when the file keeps them or they are
// stripped.
std::string MetadataLeftOut(const QImage& image, const TConversionSettings& settings);

}  // namespace fexo
