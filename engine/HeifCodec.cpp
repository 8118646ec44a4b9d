// HEIF pictures through libheif, sized and checked against the decode limit before decoding.
#include "engine/HeifCodec.h"

#include <libheif/heif.h>

#include <QColorSpace>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;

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
  heif_color_profile_nclx* nclx = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx) {
    return;
  }
  // Phones write Display P3 with the sRGB curve; BT.709 primaries are sRGB's.
  if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1) {
    image.setColorSpace(
        QColorSpace(QColorSpace::Primaries::DciP3D65, QColorSpace::TransferFunction::SRgb));
  }
  heif_nclx_color_profile_free(nclx);
}

// Copies the decoded rows into the picture; deep samples are scaled to the full 16 bits.
void CopyRows(const heif_image* decoded, QImage& image, int bits, int channels) {
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  const int width = image.width();
  if (bits <= 8) {
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
    for (int y = 0; y < image.height(); ++y) {
      std::memcpy(image.scanLine(y), plane + std::size_t(y) * std::size_t(stride), rowBytes);
    }
    return;
  }
  const std::uint32_t max = (1u << bits) - 1;
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* in = plane + std::size_t(y) * std::size_t(stride);
    auto* out = reinterpret_cast<std::uint16_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        std::uint32_t v = 65535;  // opaque where the file has no alpha
        if (c < channels) {
          const std::size_t at = (std::size_t(x) * std::size_t(channels) + std::size_t(c)) * 2;
          v = std::min<std::uint32_t>(std::uint32_t(in[at] | (in[at + 1] << 8)), max);
          v = (v * 65535 + max / 2) / max;
        }
        out[std::size_t(x) * 4 + std::size_t(c)] = std::uint16_t(v);
      }
    }
  }
}

// The item type of the file's primary picture ("hvc1", "av01", "unci", ...), read from its
// meta box's pitm and iinf; "" when the boxes do not say.
std::string PrimaryItemType(Bytes data) {
  const ByteView file(data);
  // Boxes of [begin, end): calls found(type, payload begin, payload end) for each, in order.
  const auto walk = [&file](std::size_t begin, std::size_t end, const auto& found) {
    while (begin + 8 <= end) {
      std::uint64_t size = file.U32BE(begin);
      std::size_t header = 8;
      if (size == 1) {
        size = std::uint64_t(file.U32BE(begin + 8)) << 32 | file.U32BE(begin + 12);
        header = 16;
      } else if (size == 0) {
        size = end - begin;
      }
      if (file.Short() || size < header || size > end - begin) return;
      const std::string type(reinterpret_cast<const char*>(file.data()) + begin + 4, 4);
      if (!found(type, begin + header, begin + std::size_t(size))) return;
      begin += std::size_t(size);
    }
  };
  std::uint32_t primary = 0;
  std::string primaryType;
  std::vector<std::pair<std::uint32_t, std::string>> items;
  walk(0, file.size(), [&](const std::string& type, std::size_t at, std::size_t end) {
    if (type != "meta") return true;
    walk(at + 4, end, [&](const std::string& inner, std::size_t in, std::size_t innerEnd) {
      const int version = file.U8(in);
      if (inner == "pitm") primary = version == 0 ? file.U16BE(in + 4) : file.U32BE(in + 4);
      if (inner != "iinf") return true;
      walk(in + (version == 0 ? 6 : 8), innerEnd,
           [&](const std::string& entry, std::size_t e, std::size_t) {
             const int entryVersion = file.U8(e);
             if (entry != "infe" || entryVersion < 2) return true;
             const std::uint32_t id = entryVersion == 2 ? file.U16BE(e + 4) : file.U32BE(e + 4);
             const std::size_t typeAt = e + (entryVersion == 2 ? 8 : 10);
             if (!file.Has(typeAt, 4)) return false;
             items.emplace_back(
                 id, std::string(reinterpret_cast<const char*>(file.data()) + typeAt, 4));
             return true;
           });
      return true;
    });
    return false;
  });
  for (const auto& [id, type] : items) {
    if (id == primary) primaryType = type;
  }
  return primaryType;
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
  const std::string type = PrimaryItemType(data);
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

}  // namespace

bool IsHeif(Bytes head) {
  if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  static constexpr std::array<std::string_view, 8> kBrands = {"heic", "heix", "heim", "heis",
                                                              "hevc", "hevx", "mif1", "msf1"};
  const std::string_view brand(reinterpret_cast<const char*>(head.data()) + 8, 4);
  return std::find(kBrands.begin(), kBrands.end(), brand) != kBrands.end();
}

std::optional<QImage> ReadHeif(Bytes data, TError& error) {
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
  const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
      heif_decoding_options_alloc());
  const heif_chroma chroma =
      bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
               : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded = nullptr;
  const heif_error result =
      heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
  const std::unique_ptr<heif_image, ImageDeleter> owned(decoded);
  if (result.code != heif_error_Ok || !decoded) {
    const std::string codec = CodecRefusal(data);
    error.reason = codec.empty()
                       ? std::string("the HEIF picture cannot be decoded: ") + result.message
                       : codec;
    return std::nullopt;
  }
  auto image = NewPicture(heif_image_get_width(decoded, heif_channel_interleaved),
                          heif_image_get_height(decoded, heif_channel_interleaved), format, error);
  if (!image) return std::nullopt;
  // The samples as decoded: the coded depth, which a grey picture may not share with its luma.
  const int decodedBits =
      bits > 8 ? heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) : 8;
  CopyRows(decoded, *image, decodedBits, alpha ? 4 : 3);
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
