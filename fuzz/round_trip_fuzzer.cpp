// Fuzz target: any bytes read through the format table, by the row whose signature they show or
// else the row their first byte picks; a picture that decodes is encoded in every writable format
// and read back by that format's own row. Never a crash, a hang, an undefined byte, a refusal
// without a reason, or a written file the engine cannot read again at the same size.
#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/ConversionSettings.h"
#include "engine/PictureFormat.h"
#include "engine/PictureIO.h"
#include "fuzz/PictureSink.h"

namespace {

// Encoding is linear in the pixels: larger pictures only slow the search down.
constexpr std::int64_t kMostPixelsEncoded = std::int64_t{1} << 20;

void RoundTrip(const QImage& image) {
  const fexo::TAnnouncedPicture size{0, std::uint64_t(image.width()), std::uint64_t(image.height()),
                                     !image.isGrayscale()};
  for (const fexo::TPictureFormat* target : fexo::WritableFormats()) {
    // A format's own bound on the size is checked before any decode, with its reason.
    if (target->tooLarge && !target->tooLarge(size).empty()) continue;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    fexo::TConversionSettings settings;
    settings.format = target;
    fexo::TError error;
    if (!fexo::EncodePicture(image, settings, buffer, error)) std::abort();
    fexo::TError again;
    const auto back = target->read(
        fexo::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size()), again);
    fexo::fuzz::Consume(back, again);
    if (!back || back->size() != image.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fexo::Bytes data(bytes, size);
  const fexo::TPictureFormat* format = fexo::FormatOfContent(data);
  if (!format) {
    if (size == 0) return 0;
    const auto formats = fexo::PictureFormats();
    format = &formats[bytes[0] % formats.size()];
    data = data.subspan(1);
  }
  fexo::TError error;
  const auto image = format->read(data, error);
  fexo::fuzz::Consume(image, error);
  if (image && std::int64_t(image->width()) * image->height() <= kMostPixelsEncoded) {
    RoundTrip(*image);
  }
  return 0;
}
