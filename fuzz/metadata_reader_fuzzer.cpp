// Fuzz target: any bytes as a picture file give the EXIF, XMP and IPTC blocks kept from it, or a
// notice that they were left out, within their limits; whatever is kept goes into a new file of
// every format that holds it. Never a crash, a hang or a failed write.
#include <QBuffer>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/ConversionSettings.h"
#include "engine/MetadataBlocks.h"
#include "engine/PictureFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(0x336699);
  fexo::KeepSourceMetadata(fexo::Bytes(bytes, size), image);
  const fexo::TMetadataBlocks blocks = fexo::SourceMetadata(image);
  if (blocks.exif.size() > fexo::kExifBlockLimit || blocks.xmp.size() > fexo::kXmpBlockLimit ||
      blocks.iptc.size() > fexo::kIptcBlockLimit) {
    std::abort();
  }
  if (blocks.Empty()) return 0;
  fexo::BlocksForWrittenPicture(blocks, image.size());
  for (const fexo::TPictureFormat* format : fexo::WritableFormats()) {
    if (!(format->carries & fexo::kCarriesMetadata)) continue;
    fexo::TConversionSettings settings;
    settings.format = format;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    fexo::TError error;
    std::string notice;
    // The picture is always writable; the blocks may only be left out, with a notice.
    if (!fexo::EncodeWithMetadata(image, settings, out, error, notice)) std::abort();
  }
  return 0;
}
