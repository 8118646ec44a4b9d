// What a loaded picture carries beside its pixels that QImage has no field for: the source's ICC
// profile bytes (also those QColorSpace cannot parse) and the reader's notice of what it left out.
// Both travel as text entries whose keys no picture file can hold, so no writer copies them as
// text. Also the EXIF orientation, read from a TIFF-structured EXIF block and applied.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <span>
#include <string>

namespace fexo {

// True for the keys of this file's entries; writers leave such keys out of their text.
bool IsInternalKey(const QString& key);

// True for the keywords under which PNG text chunks hold EXIF, XMP or IPTC ("XML:com.adobe.xmp",
// "Raw profile type exif", ...): those travel as metadata blocks, never as text.
bool IsMetadataTextKey(const QString& key);

// Keeps the profile bytes with the picture and sets its colour space from them when Qt can parse
// them. Empty bytes change nothing.
void SetIccProfile(QImage& image, const QByteArray& profile);

// The source's profile bytes when it had some, else the colour space's profile (empty for none).
QByteArray IccProfile(const QImage& image);

// Adds a sentence to the reader's notice ("text dropped: ...").
void AddLoadNotice(QImage& image, const std::string& notice);

// The reader's notice, "" when it left nothing out.
std::string LoadNotice(const QImage& image);

// The Orientation (1 to 8) of an EXIF block: the TIFF header ("II*\0" or "MM\0*") and its first
// directory, the value stored as SHORT, LONG, SSHORT or SLONG. 0 when the block has none or cannot
// be read.
int ExifOrientation(std::span<const std::uint8_t> tiff);

// The picture turned and mirrored as the EXIF orientation says; 0, 1 and unknown values give
// the picture back unchanged. The metadata goes along.
QImage Oriented(const QImage& image, int orientation);

}  // namespace fexo
