// AVIF through libavif: dav1d decodes, aom encodes. libavif leaves crop, rotation and mirroring
// to its caller; they are applied here, once, on the RGB picture.
#include "engine/AvifCodec.h"

#include <avif/avif.h>

#include <QColorSpace>
#include <QIODevice>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ConversionSettings.h"
#include "engine/HeifCodec.h"
#include "engine/MetadataBlocks.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"

namespace fexo {

namespace {

struct DecoderDeleter {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// A decoder over the bytes, its boxes parsed; on failure the reason and libavif's result.
Decoder Parsed(Bytes data, avifResult& result, std::string& reason) {
  Decoder decoder(avifDecoderCreate());
  if (!decoder) {
    result = AVIF_RESULT_OUT_OF_MEMORY;
    reason = "not enough memory to read the AVIF file";
    return nullptr;
  }
  decoder->codecChoice = AVIF_CODEC_CHOICE_AUTO;
  // One picture per core already runs; the decoder keeps to its own.
  decoder->maxThreads = 1;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  // Odd crop offsets and missing pixel-information boxes are read as the file states them.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  // dav1d refuses frames beyond the engine's limit before allocating them (4 bytes a pixel at
  // the least, once decoded).
  decoder->imageSizeLimit = std::uint32_t(std::min<std::uint64_t>(
      AVIF_DEFAULT_IMAGE_SIZE_LIMIT, (std::uint64_t(kAllocationLimitMiB) << 20) / 4));
  result = avifDecoderSetIOMemory(decoder.get(), data.data(), data.size());
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder.get());
  if (result != AVIF_RESULT_OK) {
    reason = std::string("the AVIF file cannot be read: ") + avifResultToString(result);
    if (decoder->diag.error[0] != '\0') reason += std::string(" (") + decoder->diag.error + ")";
    return nullptr;
  }
  return decoder;
}

// The bytes a decode of the picture holds at once: the decoder's planes and the RGB picture.
std::uint64_t DecodeBytes(const avifImage& image, bool alpha) {
  const std::uint64_t sample = image.depth > 8 ? 2 : 1;
  const std::uint64_t planes = alpha ? 4 : 3;
  const std::uint64_t rgb = image.depth > 8 ? 8 : 4;
  return std::uint64_t(image.width) * image.height * (sample * planes + rgb);
}

// The clean aperture as a rectangle of the decoded picture, when it lies inside. Its size must be
// whole pixels; an edge half a pixel off (odd offsets, which strict readers refuse) is rounded
// up, which is what the files that carry them show.
std::optional<QRect> CleanAperture(const avifCleanApertureBox& clap, int width, int height) {
  if (clap.widthD == 0 || clap.heightD == 0 || clap.horizOffD == 0 || clap.vertOffD == 0 ||
      clap.widthN % clap.widthD != 0 || clap.heightN % clap.heightD != 0) {
    return std::nullopt;
  }
  const std::int64_t cropWidth = clap.widthN / clap.widthD;
  const std::int64_t cropHeight = clap.heightN / clap.heightD;
  if (cropWidth <= 0 || cropHeight <= 0 || cropWidth > width || cropHeight > height) {
    return std::nullopt;
  }
  // The centre's offset is signed; the left edge is offset + (width - cropWidth) / 2.
  const auto edge = [](std::int64_t offsetN, std::int64_t offsetD,
                       std::int64_t spare) -> std::optional<std::int64_t> {
    const std::int64_t twice = 2 * offsetN + spare * offsetD;
    const std::int64_t divisor = 2 * offsetD;
    return twice >= 0 ? (twice + divisor - 1) / divisor : -(-twice / divisor);
  };
  const auto left = edge(std::int32_t(clap.horizOffN), clap.horizOffD, width - cropWidth);
  const auto top = edge(std::int32_t(clap.vertOffN), clap.vertOffD, height - cropHeight);
  if (!left || !top || *left < 0 || *top < 0 || *left + cropWidth > width ||
      *top + cropHeight > height) {
    return std::nullopt;
  }
  return QRect(int(*left), int(*top), int(cropWidth), int(cropHeight));
}

// Crop, then rotation, then mirroring, in the order the file format applies them.
bool ApplyTransforms(const avifImage& decoded, QImage& image, TError& error) {
  if (decoded.transformFlags & AVIF_TRANSFORM_CLAP) {
    const auto rect = CleanAperture(decoded.clap, image.width(), image.height());
    if (!rect) {
      error.reason = "the AVIF file's crop (clap) does not lie inside its picture";
      return false;
    }
    if (*rect != image.rect()) image = image.copy(*rect);
  }
  if ((decoded.transformFlags & AVIF_TRANSFORM_IROT) && decoded.irot.angle % 4 != 0) {
    // Quarter turns anticlockwise; Qt's y axis points down, so its positive angles turn clockwise.
    image = image.transformed(QTransform().rotate(-90.0 * (decoded.irot.angle % 4)));
  }
  if (decoded.transformFlags & AVIF_TRANSFORM_IMIR) {
    // Mode 0 exchanges top and bottom, mode 1 left and right.
    image = decoded.imir.mode == 0 ? image.mirrored(false, true) : image.mirrored(true, false);
  }
  if (image.isNull()) {
    error.reason = "not enough memory to turn the picture";
    return false;
  }
  return true;
}

// The colour the file states without an ICC profile: Display P3 where it names those primaries
// (phones write them with the sRGB curve); anything else is taken as sRGB.
void SetNclxColour(QImage& image, const avifImage& decoded) {
  if (decoded.colorPrimaries == AVIF_COLOR_PRIMARIES_SMPTE432) {
    image.setColorSpace(
        QColorSpace(QColorSpace::Primaries::DciP3D65, QColorSpace::TransferFunction::SRgb));
  }
}

// The frame in hand turned into the picture, transformed, its profile attached.
std::optional<QImage> ToPicture(avifDecoder& decoder, TError& error) {
  const avifImage& decoded = *decoder.image;
  const bool alpha = decoded.alphaPlane != nullptr;
  const bool deep = decoded.depth > 8;
  const QImage::Format format = deep    ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                : alpha ? QImage::Format_RGBA8888
                                        : QImage::Format_RGBX8888;
  auto image = NewPicture(int(decoded.width), int(decoded.height), format, error);
  if (!image) return std::nullopt;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &decoded);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = deep ? 16 : 8;
  rgb.pixels = image->bits();
  rgb.rowBytes = std::uint32_t(image->bytesPerLine());
  const avifResult result = avifImageYUVToRGB(&decoded, &rgb);
  if (result != AVIF_RESULT_OK) {
    error.reason = std::string("the AVIF picture's colours cannot be converted: ") +
                   avifResultToString(result);
    return std::nullopt;
  }
  if (!ApplyTransforms(decoded, *image, error)) return std::nullopt;
  if (decoded.icc.size > 0) {
    SetIccProfile(*image, QByteArray(reinterpret_cast<const char*>(decoded.icc.data),
                                     qsizetype(decoded.icc.size)));
  } else {
    SetNclxColour(*image, decoded);
  }
  return image;
}

}  // namespace

bool IsAvif(Bytes head) {
  if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  const avifROData data{head.data(), head.size()};
  return avifPeekCompatibleFileType(&data) != 0;
}

std::optional<QImage> ReadAvif(Bytes data, TError& error) {
  avifResult result = AVIF_RESULT_OK;
  const Decoder decoder = Parsed(data, result, error.reason);
  if (!decoder) {
    if (result == AVIF_RESULT_BMFF_PARSE_FAILED && IsAvif(data)) {
      // Some encoders write boxes libavif's parser refuses and libheif takes.
      TError heif = error;
      if (auto image = ReadHeif(data, heif)) return image;
    }
    error.reason = NotThisKind(data, "AVIF", error.reason);
    return std::nullopt;
  }
  const avifImage& header = *decoder->image;
  if (DecodeBytes(header, decoder->alphaPresent) >= std::uint64_t(kAllocationLimitMiB) << 20) {
    error.kind = TErrorKind::Limit;
    error.reason = "the picture of " + std::to_string(header.width) + " x " +
                   std::to_string(header.height) + " pixels needs " +
                   std::to_string(DecodeBytes(header, decoder->alphaPresent) >> 20) +
                   " MiB to decode, more than the limit of " + DecodeLimitText();
    return std::nullopt;
  }
  result = avifDecoderNextImage(decoder.get());
  if (result != AVIF_RESULT_OK) {
    error.reason = std::string("the AVIF picture cannot be decoded: ") + avifResultToString(result);
    if (decoder->diag.error[0] != '\0')
      error.reason += std::string(" (") + decoder->diag.error + ")";
    return std::nullopt;
  }
  auto image = ToPicture(*decoder, error);
  if (!image) return std::nullopt;
  // A progressive still picture is decoded at its best layer; only a sequence has frames.
  if (decoder->imageCount > 1 && decoder->progressiveState == AVIF_PROGRESSIVE_STATE_UNAVAILABLE) {
    AddLoadNotice(*image, "animation: first of " + std::to_string(decoder->imageCount) + " frames");
  }
  return image;
}

std::optional<TAnnouncedPicture> AvifAnnounced(Bytes head) {
  avifResult result = AVIF_RESULT_OK;
  std::string reason;
  const Decoder decoder = Parsed(head, result, reason);
  if (!decoder || decoder->image->width == 0 || decoder->image->height == 0) return std::nullopt;
  const avifImage& header = *decoder->image;
  return TAnnouncedPicture{DecodeBytes(header, decoder->alphaPresent), header.width, header.height,
                           true};
}

namespace {

struct ImageDeleter {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct EncoderDeleter {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};

// aom's speed 0 (slowest) to 10: 8 keeps a 12 MP photo within a few seconds of one core at a
// size close to the slower settings'.
constexpr int kEncoderSpeed = 8;

// The largest side an AV1 frame can have.
constexpr int kMaxSide = 65536;

bool DeepSamples(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_BGR30:
    case QImage::Format_RGB30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
      return true;
    default:
      return false;
  }
}

// Quality 1..100 onto AV1's quantizer 63..0, as the reference encoder's front end maps it.
int Quantizer(int quality) {
  const int q = std::clamp(quality, 1, 100);
  return ((100 - q) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

}  // namespace

std::string AvifTooLarge(const TAnnouncedPicture& picture) {
  return SidesTooLarge(picture, "an AVIF file", kMaxSide);
}

bool EncodeAsAvif(const QImage& source, const TConversionSettings& settings, QIODevice& out,
                  TError& error) {
  // Refused before a copy of the picture is prepared for a file that cannot hold it.
  error.reason = AvifTooLarge(
      {0, std::uint64_t(source.width()), std::uint64_t(source.height()), !source.isGrayscale()});
  if (!error.reason.empty()) return false;
  const QImage prepared =
      PrepareForFormat(source, kCarriesAlpha | kCarriesDeepSamples | kCarriesColourProfile);
  const bool alpha = prepared.hasAlphaChannel();
  const bool deep = DeepSamples(prepared);
  const QImage rows =
      prepared.convertToFormat(deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                    : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888));
  if (rows.isNull()) {
    error.reason = "not enough memory to prepare the picture";
    return false;
  }
  // Grey pictures go without chroma planes. Without loss, colour keeps every sample: the planes
  // hold G, B and R themselves (the identity matrix) at full resolution.
  const bool grey = prepared.isGrayscale();
  const avifPixelFormat planes = grey                ? AVIF_PIXEL_FORMAT_YUV400
                                 : settings.lossless ? AVIF_PIXEL_FORMAT_YUV444
                                                     : AVIF_PIXEL_FORMAT_YUV420;
  const std::unique_ptr<avifImage, ImageDeleter> image(avifImageCreate(
      std::uint32_t(rows.width()), std::uint32_t(rows.height()), deep ? 10 : 8, planes));
  const std::unique_ptr<avifEncoder, EncoderDeleter> encoder(avifEncoderCreate());
  if (!image || !encoder) {
    error.reason = "not enough memory to encode the picture";
    return false;
  }
  image->yuvRange = AVIF_RANGE_FULL;
  const QByteArray profile = IccProfile(source);
  if (!profile.isEmpty()) {
    avifImageSetProfileICC(image.get(), reinterpret_cast<const std::uint8_t*>(profile.constData()),
                           std::size_t(profile.size()));
  } else {
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  }
  image->matrixCoefficients = settings.lossless && !grey ? AVIF_MATRIX_COEFFICIENTS_IDENTITY
                                                         : AVIF_MATRIX_COEFFICIENTS_BT601;
  // The source's EXIF and XMP, fitted to the written picture; IPTC has no place in the file.
  if (!settings.stripMetadata) {
    const TMetadataBlocks blocks = BlocksForWrittenPicture(SourceMetadata(source), rows.size());
    if (!blocks.exif.isEmpty()) {
      avifImageSetMetadataExif(image.get(),
                               reinterpret_cast<const std::uint8_t*>(blocks.exif.constData()),
                               std::size_t(blocks.exif.size()));
    }
    if (!blocks.xmp.isEmpty()) {
      avifImageSetMetadataXMP(image.get(),
                              reinterpret_cast<const std::uint8_t*>(blocks.xmp.constData()),
                              std::size_t(blocks.xmp.size()));
    }
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = deep ? 16 : 8;
  rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
  rgb.pixels = const_cast<std::uint8_t*>(rows.constBits());
  rgb.rowBytes = std::uint32_t(rows.bytesPerLine());
  avifResult result = avifImageRGBToYUV(image.get(), &rgb);
  if (result != AVIF_RESULT_OK) {
    error.reason =
        std::string("the picture cannot be prepared for AVIF: ") + avifResultToString(result);
    return false;
  }
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->maxThreads = 1;
  encoder->speed = kEncoderSpeed;
  const int quantizer = settings.lossless ? AVIF_QUANTIZER_LOSSLESS : Quantizer(settings.quality);
  encoder->minQuantizer = quantizer;
  encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = quantizer;
  encoder->maxQuantizerAlpha = quantizer;
  avifRWData encoded = AVIF_DATA_EMPTY;
  result = avifEncoderWrite(encoder.get(), image.get(), &encoded);
  const std::unique_ptr<avifRWData, void (*)(avifRWData*)> owned(&encoded, avifRWDataFree);
  if (result != AVIF_RESULT_OK) {
    error.reason = std::string("the AVIF encoder failed: ") + avifResultToString(result);
    if (encoder->diag.error[0] != '\0')
      error.reason += std::string(" (") + encoder->diag.error + ")";
    return false;
  }
  const qint64 size = qint64(encoded.size);
  if (out.write(reinterpret_cast<const char*>(encoded.data), size) != size) {
    error.reason = out.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace fexo
