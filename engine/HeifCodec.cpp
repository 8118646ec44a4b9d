// HEIF pictures through libheif, sized and checked against the decode limit before decoding.
#include "engine/HeifCodec.h"

#include <libheif/heif.h>

#include <QColorSpace>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/HeifItems.h"
#include "engine/HeifRgbDecoder.h"
#include "engine/JpegCodec.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"

namespace fexo {

namespace {

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct NclxDeleter {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, NclxDeleter>;

// The nclx colour description libheif gives, or none. With primaries it does not know it reports
// an error and still hands the description over, which is freed all the same.
Nclx OwnedNclx(heif_error result, heif_color_profile_nclx* nclx) {
  Nclx owned(nclx);
  if (result.code != heif_error_Ok) owned.reset();
  return owned;
}
Nclx NclxOf(const heif_image_handle* handle) {
  heif_color_profile_nclx* nclx = nullptr;
  const heif_error result = heif_image_handle_get_nclx_color_profile(handle, &nclx);
  return OwnedNclx(result, nclx);
}
Nclx NclxOf(const heif_image* image) {
  heif_color_profile_nclx* nclx = nullptr;
  const heif_error result = heif_image_get_nclx_color_profile(image, &nclx);
  return OwnedNclx(result, nclx);
}

// The file's primary picture, or the reason there is none.
Handle PrimaryOf(heif_context* context, Bytes data, std::string& reason) {
  heif_error result =
      heif_context_read_from_memory_without_copy(context, data.data(), data.size(), nullptr);
  if (result.code != heif_error_Ok) {
    reason = std::string("the HEIF file cannot be read: ") + result.message;
    return nullptr;
  }
  heif_image_handle* handle = nullptr;
  result = heif_context_get_primary_image_handle(context, &handle);
  if (result.code != heif_error_Ok) {
    reason = std::string("the HEIF file has no primary picture: ") + result.message;
    return nullptr;
  }
  return Handle(handle);
}

// The colour primaries an nclx description names, where Qt knows them; sRGB is the default.
void SetNclxColour(QImage& image, const heif_image_handle* handle) {
  const Nclx nclx = NclxOf(handle);
  // Phones write Display P3 with the sRGB curve; BT.709 primaries are sRGB's.
  if (nclx && nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1) {
    image.setColorSpace(
        QColorSpace(QColorSpace::Primaries::DciP3D65, QColorSpace::TransferFunction::SRgb));
  }
}

// For each coded sample value of a plane, the picture's 8- or 16-bit value. Limited-range grey
// (16 to 235 at 8 bits) is stretched to the full range: libheif hands grey planes on as coded.
std::vector<std::uint16_t> SampleTable(int bits, int outputBits, bool limitedRange) {
  const std::uint32_t max = (1u << bits) - 1;
  const std::uint32_t outMax = (1u << outputBits) - 1;
  const double scale = double(1u << (bits - 8));
  std::vector<std::uint16_t> table(std::size_t(max) + 1);
  for (std::uint32_t v = 0; v <= max; ++v) {
    double unit = double(v) / double(max);
    if (limitedRange) unit = std::clamp((double(v) - 16 * scale) / (219 * scale), 0.0, 1.0);
    table[v] = std::uint16_t(std::lround(unit * double(outMax)));
  }
  return table;
}

// Copies the decoded planes (planar RGB, or grey, and alpha where the picture has it) into the
// picture's 8-bit RGB(A) or 16-bit RGBA; false for planes of another kind.
bool CopyPlanes(const heif_image* decoded, QImage& image, bool alpha) {
  const bool grey = heif_image_get_colorspace(decoded) == heif_colorspace_monochrome;
  if (!grey && heif_image_get_colorspace(decoded) != heif_colorspace_RGB) return false;
  bool limitedRange = false;
  if (grey) {
    const Nclx nclx = NclxOf(decoded);
    limitedRange = nclx && nclx->full_range_flag == 0;
  }
  const std::array<heif_channel, 4> channels = {
      grey ? heif_channel_Y : heif_channel_R, grey ? heif_channel_Y : heif_channel_G,
      grey ? heif_channel_Y : heif_channel_B, heif_channel_Alpha};
  const int planes = alpha && heif_image_has_channel(decoded, heif_channel_Alpha) ? 4 : 3;
  const int outputBits = image.depth() == 64 ? 16 : 8;
  const int outChannels = outputBits == 16 || alpha ? 4 : 3;
  std::array<const std::uint8_t*, 4> data{};
  std::array<int, 4> strides{};
  std::array<bool, 4> wide{};
  std::array<std::vector<std::uint16_t>, 4> tables;
  for (int c = 0; c < planes; ++c) {
    const auto ci = std::size_t(c);
    data[ci] = heif_image_get_plane_readonly(decoded, channels[ci], &strides[ci]);
    const int bits = heif_image_get_bits_per_pixel_range(decoded, channels[ci]);
    if (!data[ci] || bits < 1 || bits > 16 ||
        heif_image_get_width(decoded, channels[ci]) < image.width() ||
        heif_image_get_height(decoded, channels[ci]) < image.height()) {
      return false;
    }
    wide[ci] = bits > 8;
    tables[ci] = SampleTable(std::max(bits, 8), outputBits, limitedRange && c < 3);
  }
  const std::uint16_t opaque = std::uint16_t((1u << outputBits) - 1);
  for (int y = 0; y < image.height(); ++y) {
    std::uint8_t* row8 = image.scanLine(y);
    auto* row16 = reinterpret_cast<std::uint16_t*>(row8);
    for (int c = 0; c < outChannels; ++c) {
      const auto ci = std::size_t(c);
      const std::uint8_t* in =
          c < planes ? data[ci] + std::size_t(y) * std::size_t(strides[ci]) : nullptr;
      const std::vector<std::uint16_t>& table = tables[ci];
      const std::size_t last = table.size() - 1;
      for (std::size_t x = 0; x < std::size_t(image.width()); ++x) {
        std::uint16_t v = opaque;
        if (in) {
          const std::size_t sample =
              wide[ci] ? std::size_t(in[2 * x] | in[2 * x + 1] << 8) : std::size_t(in[x]);
          v = table[std::min(sample, last)];
        }
        const std::size_t at = x * std::size_t(outChannels) + ci;
        if (outputBits == 16) {
          row16[at] = v;
        } else {
          row8[at] = std::uint8_t(v);
        }
      }
    }
  }
  return true;
}

// "the HEIF file holds a VVC picture, which this system cannot decode" when the primary picture
// is coded in a way no decoder here takes; "" otherwise.
std::string CodecRefusal(Bytes data) {
  struct Codec {
    std::string_view itemType;
    std::string_view name;  // with its article
    heif_compression_format format;
  };
  static constexpr std::array<Codec, 8> kCodecs = {{
      {"hvc1", "an HEVC", heif_compression_HEVC},
      {"av01", "an AV1", heif_compression_AV1},
      {"avc1", "an AVC (H.264)", heif_compression_AVC},
      {"jpeg", "a JPEG", heif_compression_JPEG},
      {"j2k1", "a JPEG 2000", heif_compression_JPEG2000},
      {"vvc1", "a VVC", heif_compression_VVC},
      {"evc1", "an EVC", heif_compression_EVC},
      {"unci", "an uncompressed (ISO 23001-17)", heif_compression_undefined},
  }};
  const std::string type = ReadHeifPrimary(data).itemType;
  for (const Codec& codec : kCodecs) {
    if (codec.itemType != type) continue;
    if (codec.format != heif_compression_undefined && heif_have_decoder_for_format(codec.format)) {
      return {};
    }
    return "the HEIF file holds " + std::string(codec.name) +
           " picture, which this system cannot decode";
  }
  return {};
}

// True for the pictures our decoder turns into RGB: 8-bit colour without alpha, whose nclx box,
// if it has one, names a matrix we know (fileMatrix then holds it).
bool RgbDecodable(const heif_image_handle* handle, std::optional<TYCbCrMatrix>& fileMatrix) {
  if (heif_image_handle_has_alpha_channel(handle) ||
      heif_image_handle_get_luma_bits_per_pixel(handle) != 8 ||
      heif_image_handle_get_chroma_bits_per_pixel(handle) != 8) {
    return false;
  }
  const Nclx nclx = NclxOf(handle);
  if (!nclx) {
    fileMatrix.reset();
    return true;
  }
  fileMatrix = RgbMatrixFor(nclx->matrix_coefficients, nclx->full_range_flag != 0);
  return fileMatrix.has_value();
}

// Interleaves planar 8-bit RGB into the picture, turned by quarterTurns anticlockwise on the way,
// in square blocks so that the turned reads stay in the cache.
void InterleaveTurned(const heif_image* decoded, int quarterTurns, QImage& image) {
  static constexpr std::array<heif_channel, 3> kChannels = {heif_channel_R, heif_channel_G,
                                                            heif_channel_B};
  const std::ptrdiff_t sourceWidth = heif_image_get_width(decoded, heif_channel_R);
  const std::ptrdiff_t sourceHeight = heif_image_get_height(decoded, heif_channel_R);
  std::array<const std::uint8_t*, 3> origins{};
  std::array<std::ptrdiff_t, 3> stepX{};
  std::array<std::ptrdiff_t, 3> stepY{};
  for (std::size_t c = 0; c < 3; ++c) {
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, kChannels[c], &stride);
    const std::ptrdiff_t s = stride;
    // Where output pixel (0, 0) comes from, and how far one step right or down moves in the source.
    switch (quarterTurns) {
      case 1:
        origins[c] = plane + sourceWidth - 1, stepX[c] = s, stepY[c] = -1;
        break;
      case 2:
        origins[c] = plane + (sourceHeight - 1) * s + sourceWidth - 1, stepX[c] = -1, stepY[c] = -s;
        break;
      case 3:
        origins[c] = plane + (sourceHeight - 1) * s, stepX[c] = -s, stepY[c] = 1;
        break;
      default:
        origins[c] = plane, stepX[c] = 1, stepY[c] = s;
        break;
    }
  }
  const int width = image.width();
  const int height = image.height();
  if (quarterTurns == 0) {
    for (int y = 0; y < height; ++y) {
      InterleaveRgb(std::size_t(width), origins[0] + y * stepY[0], origins[1] + y * stepY[1],
                    origins[2] + y * stepY[2], image.scanLine(y));
    }
    return;
  }
  constexpr int kBlock = 64;
  for (int top = 0; top < height; top += kBlock) {
    const int bottom = std::min(height, top + kBlock);
    for (int left = 0; left < width; left += kBlock) {
      const int right = std::min(width, left + kBlock);
      for (int y = top; y < bottom; ++y) {
        std::uint8_t* out = image.scanLine(y) + std::size_t(left) * 3;
        for (std::size_t c = 0; c < 3; ++c) {
          const std::uint8_t* in = origins[c] + y * stepY[c] + left * stepX[c];
          for (int x = 0; x < right - left; ++x) out[std::size_t(x) * 3 + c] = in[x * stepX[c]];
        }
      }
    }
  }
}

// Decodes an 8-bit colour picture through our RGB decoder straight into a new picture; the turn
// is applied here while interleaving when it is the file's only geometric change.
std::optional<QImage> DecodeRgb(heif_context* context, const heif_image_handle* handle,
                                const std::optional<TYCbCrMatrix>& fileMatrix,
                                const THeifPrimary& primary, TError& error) {
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif_decoding_options_alloc());
  options->ignore_transformations = primary.turnOnly ? 1 : 0;
  heif_context_set_max_decoding_threads(context, 0);
  const TRgbDecodeScope scope(fileMatrix);
  heif_image* decoded = nullptr;
  const heif_error result =
      heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_444, options.get());
  const std::unique_ptr<heif_image, ImageDeleter> owned(decoded);
  if (result.code != heif_error_Ok || !decoded) {
    error.reason = std::string("the HEIF picture cannot be decoded: ") + result.message;
    return std::nullopt;
  }
  const int turns = primary.turnOnly ? primary.quarterTurns : 0;
  int width = heif_image_get_width(decoded, heif_channel_R);
  int height = heif_image_get_height(decoded, heif_channel_R);
  if (turns % 2 == 1) std::swap(width, height);
  auto image = NewPicture(width, height, QImage::Format_RGB888, error);
  if (!image) return std::nullopt;
  InterleaveTurned(decoded, turns, *image);
  return image;
}

// Decodes the picture with libheif's own decoders and conversion into a new picture. The planes
// are taken as libheif decodes them (planar RGB, or grey with its range) and interleaved here.
std::optional<QImage> DecodeThroughLibheif(const heif_image_handle* handle, bool alpha,
                                           QImage::Format format, TError& error) {
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif_decoding_options_alloc());
  heif_image* decoded = nullptr;
  const heif_error result = heif_decode_image(handle, &decoded, heif_colorspace_undefined,
                                              heif_chroma_undefined, options.get());
  const std::unique_ptr<heif_image, ImageDeleter> owned(decoded);
  if (result.code != heif_error_Ok || !decoded) {
    error.reason = std::string("the HEIF picture cannot be decoded: ") + result.message;
    return std::nullopt;
  }
  const heif_channel first = heif_image_get_colorspace(decoded) == heif_colorspace_monochrome
                                 ? heif_channel_Y
                                 : heif_channel_R;
  auto image = NewPicture(heif_image_get_width(decoded, first),
                          heif_image_get_height(decoded, first), format, error);
  if (!image) return std::nullopt;
  if (!CopyPlanes(decoded, *image, alpha)) {
    error.reason = "the HEIF picture decodes into samples of a kind this system does not take";
    return std::nullopt;
  }
  return image;
}

// A JPEG-coded primary picture, which libheif here has no decoder for, read by our JPEG reader
// from the item's data; the turn the file asks for is applied, a mirror or crop is refused.
std::optional<QImage> DecodeJpegItem(Bytes data, const THeifPrimary& primary, TError& error) {
  if (primary.extents.empty() || primary.jpegTables || !primary.turnOnly) {
    error.reason =
        "the HEIF file holds a JPEG picture stored in a way this system does not read (tables "
        "apart, data outside the file, a mirror or a crop)";
    return std::nullopt;
  }
  QByteArray coded;
  for (const auto& [offset, length] : primary.extents) {
    // A length of 0 runs to the end of the file.
    const std::uint64_t size = length == 0 && offset <= data.size() ? data.size() - offset : length;
    if (offset > data.size() || size > data.size() - offset ||
        std::uint64_t(coded.size()) + size > data.size()) {
      error.reason = "the HEIF file's JPEG picture runs past the end of the file";
      return std::nullopt;
    }
    coded.append(reinterpret_cast<const char*>(data.data() + offset), qsizetype(size));
  }
  std::optional<QImage> image = ReadJpeg(
      Bytes(reinterpret_cast<const std::uint8_t*>(coded.constData()), std::size_t(coded.size())),
      error);
  if (!image || primary.quarterTurns == 0) return image;
  QImage turned = image->transformed(QTransform().rotate(-90.0 * primary.quarterTurns));
  if (turned.isNull()) {
    error.reason = "not enough memory to turn the picture";
    return std::nullopt;
  }
  return turned;
}

}  // namespace

bool IsHeif(Bytes head) {
  if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  static constexpr std::array<std::string_view, 8> kBrands = {"heic", "heix", "heim", "heis",
                                                              "hevc", "hevx", "mif1", "msf1"};
  const std::string_view brand(reinterpret_cast<const char*>(head.data()) + 8, 4);
  return std::find(kBrands.begin(), kBrands.end(), brand) != kBrands.end();
}

std::optional<QImage> ReadHeif(Bytes data, TError& error) {
  RegisterHeifRgbDecoder();
  // libheif here reads no JPEG-coded pictures: ours does, from the item's data and with its own
  // limits, colour profile and metadata.
  const THeifPrimary primary = ReadHeifPrimary(data);
  if (primary.itemType == "jpeg") return DecodeJpegItem(data, primary, error);
  const Context context(heif_context_alloc());
  if (!context) {
    error.reason = "not enough memory to read the HEIF file";
    return std::nullopt;
  }
  const Handle handle = PrimaryOf(context.get(), data, error.reason);
  if (!handle) {
    const std::string codec = CodecRefusal(data);
    error.reason = NotThisKind(data, "HEIF", codec.empty() ? error.reason : codec);
    return std::nullopt;
  }
  const int bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle.get()));
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const QImage::Format format = bits > 8 ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                : alpha  ? QImage::Format_RGBA8888
                                         : QImage::Format_RGB888;
  // The limit is checked on the coded size before decoding; a crop only makes it smaller.
  if (!PictureFits(heif_image_handle_get_width(handle.get()),
                   heif_image_handle_get_height(handle.get()), format, error)) {
    return std::nullopt;
  }
  std::optional<TYCbCrMatrix> fileMatrix;
  std::optional<QImage> image =
      primary.itemType == "jpeg" ? DecodeJpegItem(data, primary, error)
      : primary.hevc && RgbDecodable(handle.get(), fileMatrix)
          ? DecodeRgb(context.get(), handle.get(), fileMatrix, primary, error)
          : DecodeThroughLibheif(handle.get(), alpha, format, error);
  if (!image) {
    const std::string codec = CodecRefusal(data);
    if (!codec.empty()) error.reason = codec;
    return std::nullopt;
  }
  if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get())) {
    QByteArray profile(qsizetype(size), '\0');
    if (heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code ==
        heif_error_Ok) {
      SetIccProfile(*image, profile);
    }
  } else {
    SetNclxColour(*image, handle.get());
  }
  return image;
}

std::optional<TAnnouncedPicture> HeifAnnounced(Bytes head) {
  const Context context(heif_context_alloc());
  std::string reason;
  const Handle handle = context ? PrimaryOf(context.get(), head, reason) : nullptr;
  if (!handle) return std::nullopt;
  const int bytes = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ? 8 : 4;
  const auto width = std::uint64_t(heif_image_handle_get_width(handle.get()));
  const auto height = std::uint64_t(heif_image_handle_get_height(handle.get()));
  return TAnnouncedPicture{width * height * std::uint64_t(bytes), width, height, true};
}

}  // namespace fexo
