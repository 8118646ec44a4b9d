// JPEG 2000 through OpenJPEG: a stream over memory, errors captured, components to 8 bits.
#include "engine/Jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/PictureIO.h"

namespace fexo {

namespace {

// The signature of the JP2 container. IsJpeg2000 also accepts a bare codestream by kCodestream's
// four bytes, and DecodeJpeg2000 picks the codec by which of the two matched.
constexpr std::uint8_t kJp2Signature[12] = {0,   0,   0,    0x0c, 'j',  'P',
                                            ' ', ' ', '\r', '\n', 0x87, '\n'};
constexpr std::uint8_t kCodestream[4] = {0xff, 0x4f, 0xff, 0x51};

// The memory the OpenJPEG stream callbacks read from; pos is the next byte to hand out.
struct Source {
  Bytes data;
  std::size_t pos = 0;
};

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<Source*>(user);
  // At the end OpenJPEG expects (OPJ_SIZE_T)-1, not 0, as the end-of-stream mark.
  if (s->pos >= s->data.size()) return static_cast<OPJ_SIZE_T>(-1);
  const std::size_t n = std::min<std::size_t>(count, s->data.size() - s->pos);
  std::memcpy(buffer, s->data.data() + s->pos, n);
  s->pos += n;
  return n;
}

// Skips forward only, clamped at the end, and returns how far it went: skipping 100 with 40 bytes
// left moves 40 and returns 40.
OPJ_OFF_T Skip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<Source*>(user);
  if (count < 0) return -1;
  const std::size_t n = std::min<std::size_t>(std::size_t(count), s->data.size() - s->pos);
  s->pos += n;
  return OPJ_OFF_T(n);
}

OPJ_BOOL Seek(OPJ_OFF_T pos, void* user) {
  auto* s = static_cast<Source*>(user);
  // A position equal to the size is allowed, just past the last byte.
  if (pos < 0 || std::size_t(pos) > s->data.size()) return OPJ_FALSE;
  s->pos = std::size_t(pos);
  return OPJ_TRUE;
}

// The first error message, trimmed of trailing newlines and spaces, becomes part of the reason
// DecodeJpeg2000 writes.
void KeepError(const char* message, void* user) {
  auto* text = static_cast<std::string*>(user);
  if (!text->empty()) return;  // the first message names the cause
  *text = message;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
}

void Ignore(const char*, void*) {}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// One component's sample at index i, unsigned and scaled to 8 bits.
std::uint8_t Sample(const opj_image_comp_t& c, std::size_t i) {
  // Signed samples are shifted up by half the range, then clamped to 0..max and rounded to 8 bits.
  // At 12 bits, 4095 gives 255 and 2048 gives (2048 x 255 + 2047) / 4095 = 128.
  std::int64_t v = c.data[i];
  if (c.sgnd) v += std::int64_t(1) << (c.prec - 1);
  const std::int64_t max = (std::int64_t(1) << c.prec) - 1;
  v = std::clamp<std::int64_t>(v, 0, max);
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// The component count chooses the layout: 1 is grey, 2 grey and alpha, 3 RGB, 4 RGBA;
// DecodeJpeg2000 refuses more than 4 before this point.
std::optional<QImage> ToPicture(const opj_image_t& img, TError& error) {
  const std::uint32_t count = img.numcomps;
  const int width = int(img.comps[0].w);
  const int height = int(img.comps[0].h);
  for (std::uint32_t i = 0; i < count; ++i) {
    const opj_image_comp_t& c = img.comps[i];
    // Every component must match the first one's size, so that one index i serves them all; a
    // precision of 1 to 31 keeps Sample's shifts within 64 bits.
    if (!c.data || int(c.w) != width || int(c.h) != height || c.prec < 1 || c.prec > 31) {
      error.reason = "JPEG 2000 components of different sizes or depths are not supported";
      return std::nullopt;
    }
  }
  const bool colour = count >= 3;
  const bool alpha = count == 2 || count >= 4;
  auto image =
      NewPicture(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, error);
  if (!image) return std::nullopt;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int x = 0; x < width; ++x) {
      const std::size_t i = std::size_t(y) * width + x;
      const int r = Sample(img.comps[0], i);
      const int g = colour ? Sample(img.comps[1], i) : r;
      const int b = colour ? Sample(img.comps[2], i) : r;
      const int a = alpha ? Sample(img.comps[colour ? 3 : 1], i) : 255;
      line[x] = qRgba(r, g, b, a);
    }
  }
  return image;
}

}  // namespace

bool IsJpeg2000(Bytes data) {
  return (data.size() >= 12 && std::memcmp(data.data(), kJp2Signature, 12) == 0) ||
         (data.size() >= 4 && std::memcmp(data.data(), kCodestream, 4) == 0);
}

std::optional<QImage> DecodeJpeg2000(Bytes data, TError& error, QSize expected) {
  const bool boxed = data.size() >= 12 && std::memcmp(data.data(), kJp2Signature, 12) == 0;
  // A boxed file is read with the JP2 container codec, a bare codestream with the J2K one.
  std::unique_ptr<opj_codec_t, CodecDeleter> codec(
      opj_create_decompress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  std::string message;
  opj_set_error_handler(codec.get(), KeepError, &message);
  opj_set_warning_handler(codec.get(), Ignore, nullptr);
  opj_set_info_handler(codec.get(), Ignore, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  Source source{data};
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(
      opj_stream_create(OPJ_SIZE_T{64} * 1024, OPJ_TRUE));
  opj_image_t* raw = nullptr;
  auto failed = [&](const char* step) {
    error.reason = std::string("the JPEG 2000 stream cannot be decoded (") + step + ")" +
                   (message.empty() ? "" : ": " + message);
    return std::nullopt;
  };
  if (!codec || !stream || !opj_setup_decoder(codec.get(), &parameters)) return failed("setup");
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  // The length tells OpenJPEG where the data ends.
  opj_stream_set_user_data_length(stream.get(), data.size());
  opj_stream_set_read_function(stream.get(), Read);
  opj_stream_set_skip_function(stream.get(), Skip);
  opj_stream_set_seek_function(stream.get(), Seek);
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    // raw is not yet owned by the unique_ptr, so it is released here by hand.
    opj_image_destroy(raw);
    return failed("header");
  }
  std::unique_ptr<opj_image_t, ImageDeleter> image(raw);
  const std::uint64_t width = image->x1 - image->x0;
  const std::uint64_t height = image->y1 - image->y0;
  // The size is checked from the header alone, before any sample is decoded.
  if (expected.isValid() &&
      (width != std::uint64_t(expected.width()) || height != std::uint64_t(expected.height()))) {
    error.reason = "the JPEG 2000 stream is " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels, not the " + std::to_string(expected.width()) +
                   " x " + std::to_string(expected.height()) + " of its element";
    return std::nullopt;
  }
  // The decoder keeps 32 bits per sample of every component besides the picture itself.
  if (image->numcomps == 0 || image->numcomps > 4 || width == 0 || height == 0 ||
      width * height * (image->numcomps * 4 + 4) >=
          std::uint64_t(kAllocationLimitMiB) * 1024 * 1024) {
    // For example, 1024 x 1024 in 4 components counts as 1,048,576 x 20 bytes, 20 MiB, against the
    // limit.
    error.reason = "the JPEG 2000 picture of " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels in " + std::to_string(image->numcomps) +
                   " components is beyond the limit of " + std::to_string(kAllocationLimitMiB) +
                   " MiB";
    return std::nullopt;
  }
  // Both the decode and the end of decompression must succeed; either failure reports the captured
  // message.
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get())) {
    return failed("data");
  }
  // ToPicture can still refuse components of mixed sizes or depths.
  return ToPicture(*image, error);
}

}  // namespace fexo
