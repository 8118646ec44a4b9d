// Profile bytes and reader notices carried with a picture; the EXIF orientation read and applied.
#include "engine/PictureMetadata.h"

#include <QColorSpace>
#include <QTransform>

namespace fexo {

namespace {

// Both keys begin with \x01, which IsInternalKey tests for.
const QString& IccKey() {
  static const QString key = QStringLiteral("\x01icc-profile");
  return key;
}

const QString& NoticeKey() {
  static const QString key = QStringLiteral("\x01load-notice");
  return key;
}

}  // namespace

bool IsInternalKey(const QString& key) { return !key.isEmpty() && key.front() == u'\x01'; }

bool IsMetadataTextKey(const QString& key) {
  return key == QLatin1String("XML:com.adobe.xmp") ||
         key.startsWith(QLatin1String("Raw profile type "));
}

// The bytes are kept as Base64 text even when QColorSpace rejects them, so IccProfile returns them
// unchanged.
void SetIccProfile(QImage& image, const QByteArray& profile) {
  if (profile.isEmpty()) return;
  image.setText(IccKey(), QString::fromLatin1(profile.toBase64()));
  const QColorSpace space = QColorSpace::fromIccProfile(profile);
  if (space.isValid()) image.setColorSpace(space);
}

// Stored source bytes take precedence over a profile that Qt regenerates from the colour space.
QByteArray IccProfile(const QImage& image) {
  const QString stored = image.text(IccKey());
  if (!stored.isEmpty()) return QByteArray::fromBase64(stored.toLatin1());
  return image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
}

// Sentences are joined with "; ", so "a" then "b" reads "a; b".
void AddLoadNotice(QImage& image, const std::string& notice) {
  const QString before = image.text(NoticeKey());
  const QString added = QString::fromStdString(notice);
  image.setText(NoticeKey(), before.isEmpty() ? added : before + QStringLiteral("; ") + added);
}

std::string LoadNotice(const QImage& image) { return image.text(NoticeKey()).toStdString(); }

// u16 and u32 return 0 for a read past the end, so truncated data reads as absent rather than out
// of bounds. The directory must lie past the 8-byte header. Entries are 12 bytes after a 2-byte
// count: with the directory at 8, entry 1 starts at 8 + 2 + 12 = 22. Only the first directory is
// searched, and the first 0x0112 entry decides, even when its type is unsupported.
int ExifOrientation(std::span<const std::uint8_t> tiff) {
  if (tiff.size() < 8) return 0;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 0;
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    if (at + 2 > tiff.size()) return 0;
    return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    if (at + 4 > tiff.size()) return 0;
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return 0;
  const std::size_t directory = u32(4);
  if (directory < 8 || directory + 2 > tiff.size()) return 0;
  const std::uint32_t count = u16(directory);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + 2 + std::size_t(i) * 12;
    if (entry + 12 > tiff.size()) return 0;
    if (u16(entry) != 0x0112) continue;
    const std::uint32_t type = u16(entry + 2);
    // The value sits in the entry itself: a SHORT or SSHORT in its first two bytes, a LONG or
    // SLONG in all four. Signed values read as unsigned are out of range when negative.
    const bool twoBytes = type == 3 || type == 8;
    const bool fourBytes = type == 4 || type == 9;
    const std::uint32_t raw = twoBytes ? u16(entry + 8) : fourBytes ? u32(entry + 8) : 0;
    // SSHORT 0xFFFF becomes -1, which the range check turns into 0.
    const std::int64_t value = type == 8   ? std::int64_t(std::int16_t(raw))
                               : type == 9 ? std::int64_t(std::int32_t(raw))
                                           : std::int64_t(raw);
    return value >= 1 && value <= 8 ? int(value) : 0;
  }
  return 0;
}

// The mirror is applied before the turn. Orientation 7, for example, is mirrored horizontally and
// then turned 90 degrees.
QImage Oriented(const QImage& image, int orientation) {
  QTransform turn;
  bool mirrorH = false;
  switch (orientation) {
    case 2:
      mirrorH = true;
      break;
    case 3:
      turn.rotate(180);
      break;
    case 4:
      mirrorH = true;
      turn.rotate(180);
      break;
    case 5:
      mirrorH = true;
      turn.rotate(270);
      break;
    case 6:
      turn.rotate(90);
      break;
    case 7:
      mirrorH = true;
      turn.rotate(90);
      break;
    case 8:
      turn.rotate(270);
      break;
    default:
      return image;
  }
  QImage out = mirrorH ? image.mirrored(true, false) : image;
  if (!turn.isIdentity()) out = out.transformed(turn);
  // Turning copies the pixels; the metadata is set again in case the copy left any of it out.
  out.setColorSpace(image.colorSpace());
  // Orientations 5 to 8 turn by 90 or 270 degrees, which swaps the axes, so the horizontal and
  // vertical densities swap too.
  out.setDotsPerMeterX(orientation >= 5 ? image.dotsPerMeterY() : image.dotsPerMeterX());
  out.setDotsPerMeterY(orientation >= 5 ? image.dotsPerMeterX() : image.dotsPerMeterY());
  for (const QString& key : image.textKeys()) out.setText(key, image.text(key));
  return out;
}

}  // namespace fexo
