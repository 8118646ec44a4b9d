// JPEG XL reading through libjxl: the header read and the size checked against the decode limit
// first, the first frame decoded straight into the picture, frames of an animation counted by a
// second pass that decodes no pixels.
#include "engine/JxlCodec.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"

namespace fexo {

namespace {

// What libjxl holds beside the picture while decoding a frame: about one floating-point plane
// per channel of the whole frame.
constexpr std::uint64_t kDecoderBytesPerPixel = 16;

// The layout of the picture made for a file: its Qt format and libjxl's matching pixel format.
struct Layout {
  QImage::Format format = QImage::Format_Invalid;
  JxlPixelFormat pixels{};
  std::uint64_t bytesPerPixel = 0;
};

Layout LayoutFor(const JxlBasicInfo& info) {
  const bool deep = info.bits_per_sample > 8;
  const bool alpha = info.alpha_bits > 0;
  const bool grey = info.num_color_channels == 1 && !alpha;
  Layout layout;
  layout.pixels.data_type = deep ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
  layout.pixels.endianness = JXL_NATIVE_ENDIAN;
  if (grey) {
    layout.format = deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    layout.pixels.num_channels = 1;
  } else if (deep) {
    layout.format = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    layout.pixels.num_channels = 4;
  } else {
    layout.format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    layout.pixels.num_channels = alpha ? 4 : 3;
  }
  layout.bytesPerPixel = std::uint64_t(layout.pixels.num_channels) * (deep ? 2 : 1);
  return layout;
}

// The picture's size once the decoder has turned it as its orientation says.
void OrientedSize(const JxlBasicInfo& info, int& width, int& height) {
  const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
  width = int(turned ? info.ysize : info.xsize);
  height = int(turned ? info.xsize : info.ysize);
}

std::string MiB(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Why the decode of a picture this size is refused, "" when it fits the limit.
std::string BeyondLimit(const JxlBasicInfo& info, const Layout& layout) {
  const std::uint64_t pixels = std::uint64_t(info.xsize) * info.ysize;
  const std::uint64_t bytes = pixels * (layout.bytesPerPixel + kDecoderBytesPerPixel);
  if (bytes < std::uint64_t(kAllocationLimitMiB) << 20) return {};
  return "the picture of " + std::to_string(info.xsize) + " x " + std::to_string(info.ysize) +
         " pixels needs " + MiB(bytes) + " to decode, more than the limit of " + DecodeLimitText();
}

bool IsSrgb(const JxlColorEncoding& colour) {
  return colour.white_point == JXL_WHITE_POINT_D65 &&
         colour.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
         (colour.color_space == JXL_COLOR_SPACE_GRAY ||
          (colour.color_space == JXL_COLOR_SPACE_RGB && colour.primaries == JXL_PRIMARIES_SRGB));
}

// Chooses the colour space of the decoded samples and returns the profile the picture keeps
// ("" for sRGB). Samples coded in the format's own colour space with an attached profile come out
// in sRGB: the decoder's other choice, linear light, loses the dark tones at 8 bits.
QByteArray ChooseColour(JxlDecoder* decoder, const JxlBasicInfo& info) {
  JxlColorEncoding colour;
  const bool described =
      JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                         &colour) == JXL_DEC_SUCCESS;
  if (!info.uses_original_profile && !described) {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
    JxlDecoderSetPreferredColorProfile(decoder, &srgb);
  }
  if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                         &colour) == JXL_DEC_SUCCESS &&
      IsSrgb(colour)) {
    return {};
  }
  std::size_t size = 0;
  if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0) {
    return {};
  }
  QByteArray profile(qsizetype(size), '\0');
  if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                     reinterpret_cast<std::uint8_t*>(profile.data()),
                                     size) != JXL_DEC_SUCCESS) {
    return {};
  }
  return profile;
}

// The frames an animation shows, counted from their headers; no pixel is decoded.
int CountFrames(Bytes data) {
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), data.data(), data.size()) != JXL_DEC_SUCCESS) {
    return 0;
  }
  JxlDecoderCloseInput(decoder.get());
  int frames = 0;
  while (JxlDecoderProcessInput(decoder.get()) == JXL_DEC_FRAME) ++frames;
  return frames;
}

// The extra channel that holds a CMYK picture's black, or -1 for a picture without one.
int BlackChannel(JxlDecoder* decoder, const JxlBasicInfo& info) {
  for (std::uint32_t i = 0; i < info.num_extra_channels; ++i) {
    JxlExtraChannelInfo channel;
    if (JxlDecoderGetExtraChannelInfo(decoder, i, &channel) == JXL_DEC_SUCCESS &&
        channel.type == JXL_CHANNEL_BLACK) {
      return int(i);
    }
  }
  return -1;
}

// The decode of the first frame, event by event.
struct Decode {
  Bytes data;
  JxlBasicInfo info{};
  Layout layout;
  std::optional<QImage> image;
  QByteArray profile;
  int black = -1;
  std::vector<std::uint8_t> blackSamples;  // 8 or 16 bits, as the colour samples
};

// Turns CMYK into RGB by a plain conversion: the colour channels hold what the cyan, magenta and
// yellow inks leave of white, the black channel what the black ink leaves, so each colour sample
// is scaled by the black sample.
template <typename Sample>
void ApplyBlack(QImage& image, const Sample* black, int channels) {
  constexpr std::uint32_t kMax = Sample(~Sample(0));
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<Sample*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const std::uint32_t k = *black++;
      for (int c = 0; c < 3; ++c) {
        Sample& v = row[std::size_t(x) * std::size_t(channels) + std::size_t(c)];
        v = Sample((std::uint32_t(v) * k + kMax / 2) / kMax);
      }
    }
  }
}

void ApplyBlack(Decode& d) {
  const int channels = int(d.layout.pixels.num_channels);
  if (d.layout.pixels.data_type == JXL_TYPE_UINT16) {
    ApplyBlack(*d.image, reinterpret_cast<const std::uint16_t*>(d.blackSamples.data()), channels);
  } else {
    ApplyBlack(*d.image, d.blackSamples.data(), channels);
  }
}

// Asks for the black channel of a CMYK picture beside its colour samples.
bool SetBlackBuffer(JxlDecoder* decoder, Decode& d) {
  JxlPixelFormat format = d.layout.pixels;
  format.num_channels = 1;
  format.align = 0;
  std::size_t size = 0;
  if (JxlDecoderExtraChannelBufferSize(decoder, &format, &size, std::uint32_t(d.black)) !=
      JXL_DEC_SUCCESS) {
    return false;
  }
  const std::size_t expected = std::size_t(d.image->width()) * std::size_t(d.image->height()) *
                               (format.data_type == JXL_TYPE_UINT16 ? 2 : 1);
  if (size != expected) return false;
  d.blackSamples.resize(size);
  return JxlDecoderSetExtraChannelBuffer(decoder, &format, d.blackSamples.data(), size,
                                         std::uint32_t(d.black)) == JXL_DEC_SUCCESS;
}

// Handles one event of the decoder; false with the reason when the decode cannot go on.
bool Handle(JxlDecoderStatus status, JxlDecoder* decoder, Decode& d, TError& error) {
  switch (status) {
    case JXL_DEC_BASIC_INFO: {
      if (JxlDecoderGetBasicInfo(decoder, &d.info) != JXL_DEC_SUCCESS) break;
      d.layout = LayoutFor(d.info);
      d.black = d.info.num_color_channels == 3 ? BlackChannel(decoder, d.info) : -1;
      if (std::string beyond = BeyondLimit(d.info, d.layout); !beyond.empty()) {
        error.kind = TErrorKind::Limit;
        error.reason = std::move(beyond);
        return false;
      }
      return true;
    }
    case JXL_DEC_COLOR_ENCODING:
      // A CMYK picture's profile describes its inks, not the RGB it is turned into.
      d.profile = ChooseColour(decoder, d.info);
      if (d.black >= 0) d.profile.clear();
      return true;
    case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
      int width = 0;
      int height = 0;
      OrientedSize(d.info, width, height);
      d.image = NewPicture(width, height, d.layout.format, error);
      if (!d.image) return false;
      d.layout.pixels.align = std::size_t(d.image->bytesPerLine());
      std::size_t needed = 0;
      if (JxlDecoderImageOutBufferSize(decoder, &d.layout.pixels, &needed) != JXL_DEC_SUCCESS ||
          needed > std::size_t(d.image->sizeInBytes()) ||
          JxlDecoderSetImageOutBuffer(decoder, &d.layout.pixels, d.image->bits(),
                                      std::size_t(d.image->sizeInBytes())) != JXL_DEC_SUCCESS) {
        error.reason = "the JPEG XL decoder refuses the picture's layout";
        return false;
      }
      if (d.black >= 0 && !SetBlackBuffer(decoder, d)) {
        error.reason = "the JPEG XL decoder refuses the CMYK picture's black channel";
        return false;
      }
      return true;
    }
    case JXL_DEC_NEED_MORE_INPUT:
      error.reason = d.image ? "truncated: the file ends inside the picture data"
                             : "truncated: the file ends inside its header";
      return false;
    default:
      break;
  }
  error.reason = d.image ? "the JPEG XL picture data is damaged"
                         : NotThisKind(d.data, "JPEG XL", "the JPEG XL file is damaged");
  return false;
}

}  // namespace

bool IsJxl(Bytes head) {
  const JxlSignature signature = JxlSignatureCheck(head.data(), head.size());
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

std::optional<QImage> ReadJxl(Bytes data, TError& error) {
  if (!IsJxl(data)) {
    error.reason =
        NotThisKind(data, "JPEG XL",
                    "the file is not a JPEG XL picture (it starts with " + HexBytes(data) + ")");
    return std::nullopt;
  }
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  if (!decoder) {
    error.reason = "not enough memory to read the JPEG XL file";
    return std::nullopt;
  }
  Decode d;
  d.data = data;
  if (JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                                   JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), data.data(), data.size()) != JXL_DEC_SUCCESS) {
    error.reason = "the JPEG XL decoder cannot be set up";
    return std::nullopt;
  }
  // The input is left open: a file cut short then asks for more instead of failing unexplained.
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
    if (status == JXL_DEC_FULL_IMAGE) break;
    if (status == JXL_DEC_SUCCESS) {
      error.reason = "the JPEG XL file holds no picture";
      return std::nullopt;
    }
    if (!Handle(status, decoder.get(), d, error)) return std::nullopt;
  }
  if (!d.image) {
    error.reason = "the JPEG XL file holds no picture";
    return std::nullopt;
  }
  if (d.black >= 0) ApplyBlack(d);
  if (!d.profile.isEmpty()) SetIccProfile(*d.image, d.profile);
  if (d.info.have_animation) {
    if (const int frames = CountFrames(data); frames > 1) {
      AddLoadNotice(*d.image, "animation: first of " + std::to_string(frames) + " frames");
    }
  }
  return std::move(d.image);
}

std::optional<TAnnouncedPicture> JxlAnnounced(Bytes head) {
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), head.data(), head.size()) != JXL_DEC_SUCCESS ||
      JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO) {
    return std::nullopt;
  }
  JxlBasicInfo info;
  if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) return std::nullopt;
  const Layout layout = LayoutFor(info);
  const std::uint64_t pixels = std::uint64_t(info.xsize) * info.ysize;
  return TAnnouncedPicture{pixels * (layout.bytesPerPixel + kDecoderBytesPerPixel), info.xsize,
                           info.ysize, info.num_color_channels == 3};
}

}  // namespace fexo
