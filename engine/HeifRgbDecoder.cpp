// An HEVC decoder for libheif on libde265 that hands 8-bit colour pictures back as planar RGB,
// so that libheif's own, slower YCbCr conversion never runs on them; everything else (grey,
// deeper samples) comes back as the decoded YCbCr planes, as libheif's own decoder gives them.
#include "engine/HeifRgbDecoder.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace fexo {

namespace {

// Fixed-point fraction bits: coefficients are stored multiplied by 65536.
constexpr int kShift = 16;

// The luma weights of red (kr) and blue (kb) for one matrix code; green's weight is what remains.
struct TMatrixRow {
  int matrixCoefficients;
  double kr;
  double kb;
};

// The matrices of ITU-T H.273 that are a plain weighting of R, G and B.
constexpr std::array<TMatrixRow, 5> kMatrices = {{
    {6, 0.299, 0.114},    // BT.601 (also 5, and 2: unspecified)
    {1, 0.2126, 0.0722},  // BT.709
    {4, 0.30, 0.11},      // FCC
    {7, 0.212, 0.087},    // SMPTE 240M
    {9, 0.2627, 0.0593},  // BT.2020 non-constant luminance
}};
// The decode into RGB this thread runs; nullptr outside one.
thread_local const TRgbDecodeScope* tCurrentScope = nullptr;

heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }
heif_error Failed(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

// Owns one libde265 context for the life of a libheif decoder instance; Free releases both.
struct TDecoder {
  de265_decoder_context* context = nullptr;
};

// Copies a decoded plane into a new plane of the image; false when libheif has no memory.
bool CopyPlane(const de265_image* decoded, int channel, heif_image* image, heif_channel target) {
  const int width = de265_get_image_width(decoded, channel);
  const int height = de265_get_image_height(decoded, channel);
  const int bits = de265_get_bits_per_pixel(decoded, channel);
  if (heif_image_add_plane(image, target, width, height, bits).code != heif_error_Ok) return false;
  int inStride = 0;
  int outStride = 0;
  const std::uint8_t* in = de265_get_image_plane(decoded, channel, &inStride);
  std::uint8_t* out = heif_image_get_plane(image, target, &outStride);
  // Samples over 8 bits take two bytes each; rows are copied one by one because the two strides
  // can differ.
  const std::size_t rowBytes = std::size_t(width) * (bits > 8 ? 2 : 1);
  for (int y = 0; y < height; ++y) {
    std::memcpy(out + std::size_t(y) * std::size_t(outStride),
                in + std::size_t(y) * std::size_t(inStride), rowBytes);
  }
  return true;
}

// The decoded planes as they are: grey, or YCbCr of any depth.
heif_error AsYCbCr(const de265_image* decoded, heif_image** out) {
  const de265_chroma chroma = de265_get_chroma_format(decoded);
  // Any chroma format other than grey, 4:2:0 and 4:2:2 is taken as 4:4:4.
  const heif_chroma heifChroma = chroma == de265_chroma_mono  ? heif_chroma_monochrome
                                 : chroma == de265_chroma_420 ? heif_chroma_420
                                 : chroma == de265_chroma_422 ? heif_chroma_422
                                                              : heif_chroma_444;
  heif_image* image = nullptr;
  if (heif_image_create(
          de265_get_image_width(decoded, 0), de265_get_image_height(decoded, 0),
          chroma == de265_chroma_mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
          heifChroma, &image)
          .code != heif_error_Ok) {
    return Failed("out of memory");
  }
  // Grey has only the Y plane, which goes to heif_channel_Y.
  const int channels = chroma == de265_chroma_mono ? 1 : 3;
  static constexpr std::array<heif_channel, 3> kTargets = {heif_channel_Y, heif_channel_Cb,
                                                           heif_channel_Cr};
  for (int c = 0; c < channels; ++c) {
    // On failure, the partly filled image is released before the error is returned.
    if (!CopyPlane(decoded, c, image, kTargets[std::size_t(c)])) {
      heif_image_release(image);
      return Failed("out of memory");
    }
  }
  // The colour description the stream carries, as libheif's own decoder passes it on; a file's
  // nclx box takes its place.
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  // When the profile cannot be allocated, the image goes out with no colour description.
  if (nclx) {
    heif_nclx_color_profile_set_color_primaries(
        nclx, std::uint16_t(de265_get_image_colour_primaries(decoded)));
    heif_nclx_color_profile_set_transfer_characteristics(
        nclx, std::uint16_t(de265_get_image_transfer_characteristics(decoded)));
    heif_nclx_color_profile_set_matrix_coefficients(
        nclx, std::uint16_t(de265_get_image_matrix_coefficients(decoded)));
    nclx->full_range_flag = std::uint8_t(de265_get_image_full_range_flag(decoded) != 0);
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
  }
  *out = image;
  return Ok();
}

heif_error AsRgb(const de265_image* decoded, const TYCbCrMatrix& matrix, heif_image** out) {
  const int width = de265_get_image_width(decoded, 0);
  const int height = de265_get_image_height(decoded, 0);
  const de265_chroma chroma = de265_get_chroma_format(decoded);
  // Chroma is halved across for 4:2:0 and 4:2:2 and halved down only for 4:2:0; grey never reaches
  // here, because Convert sends it to AsYCbCr.
  const int shiftX = chroma == de265_chroma_444 ? 0 : 1;
  const int shiftY = chroma == de265_chroma_420 ? 1 : 0;
  heif_image* image = nullptr;
  if (heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_444, &image).code !=
      heif_error_Ok) {
    return Failed("out of memory");
  }
  for (const heif_channel channel : {heif_channel_R, heif_channel_G, heif_channel_B}) {
    // Three full-size 8-bit planes; a failure on any of them releases the image.
    if (heif_image_add_plane(image, channel, width, height, 8).code != heif_error_Ok) {
      heif_image_release(image);
      return Failed("out of memory");
    }
  }
  int yStride = 0;
  int cbStride = 0;
  int crStride = 0;
  const std::uint8_t* yPlane = de265_get_image_plane(decoded, 0, &yStride);
  const std::uint8_t* cbPlane = de265_get_image_plane(decoded, 1, &cbStride);
  const std::uint8_t* crPlane = de265_get_image_plane(decoded, 2, &crStride);
  std::array<int, 3> strides{};
  std::array<std::uint8_t*, 3> planes{};
  planes[0] = heif_image_get_plane(image, heif_channel_R, &strides[0]);
  planes[1] = heif_image_get_plane(image, heif_channel_G, &strides[1]);
  planes[2] = heif_image_get_plane(image, heif_channel_B, &strides[2]);
  for (int row = 0; row < height; ++row) {
    const auto at = [row](int stride) { return std::size_t(row) * std::size_t(stride); };
    // With 4:2:0, luma rows 4 and 5 both read chroma row 2.
    const auto chromaAt = [row, shiftY](int stride) {
      return std::size_t(row >> shiftY) * std::size_t(stride);
    };
    // Each row is converted on its own, so the decoded strides and libheif's strides need not
    // match.
    YCbCrRowToRgb(matrix, shiftX, {yPlane + at(yStride), std::size_t(width)},
                  cbPlane + chromaAt(cbStride), crPlane + chromaAt(crStride),
                  planes[0] + at(strides[0]), planes[1] + at(strides[1]),
                  planes[2] + at(strides[2]));
  }
  *out = image;
  return Ok();
}

// The plugin's functions. It takes every HEVC picture libheif decodes, in place of libheif's own
// decoder on the same library.
struct TPlugin {
  static const char* Name() { return "libde265 HEVC decoder, RGB"; }
  // Priority 200 for HEVC and 0 for every other format, so libheif prefers this plugin over an
  // HEVC decoder of lower priority.
  static int Supports(heif_compression_format format) {
    return format == heif_compression_HEVC ? 200 : 0;
  }
  static heif_error New(void** decoder) {
    auto* state = new TDecoder;
    state->context = de265_new_decoder();
    if (!state->context) {
      delete state;
      return Failed("out of memory");
    }
    *decoder = state;
    return Ok();
  }
  static void Free(void* decoder) {
    auto* state = static_cast<TDecoder*>(decoder);
    de265_free_decoder(state->context);
    delete state;
  }
  // libheif hands over NAL units each led by its size in four bytes.
  static heif_error Push(void* decoder, const void* data, std::size_t size) {
    auto* state = static_cast<TDecoder*>(decoder);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t at = 0;
    // Each unit is a 4-byte big-endian length and then that many bytes: 00 00 00 05 followed by
    // five bytes is one unit of length 5.
    while (at + 4 <= size) {
      const std::size_t length = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                                 std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
      at += 4;
      // The length is compared against size - at so that a huge length cannot overflow at +
      // length.
      if (length > size - at) return Failed("an HEVC unit runs past its data");
      if (!de265_isOK(de265_push_NAL(state->context, bytes + at, int(length), 0, nullptr))) {
        return Failed("the HEVC data cannot be taken");
      }
      at += length;
    }
    // One to three bytes left over, too few for a length, fail the push.
    return at == size ? Ok() : Failed("an HEVC unit runs past its data");
  }
  // The first picture the data holds; the decoder stalls until each output picture is taken.
  static heif_error Decode(void* decoder, heif_image** out) {
    auto* state = static_cast<TDecoder*>(decoder);
    // Flushing marks the end of the data so that the decoder gives out the pictures it still
    // holds.
    de265_flush_data(state->context);
    heif_error result = Failed("the HEVC data holds no picture");
    bool taken = false;
    int more = 1;
    // Decoding goes on while libde265 reports more work; an error ends it and leaves the
    // no-picture failure, unless a picture was already converted.
    while (more) {
      more = 0;
      if (de265_decode(state->context, &more) != DE265_OK) break;
      if (const de265_image* decoded = de265_get_next_picture(state->context)) {
        // Only the first picture is converted; later ones are still taken and released so the
        // decoder does not stall.
        if (!taken) result = Convert(decoded, out);
        taken = true;
        de265_release_next_picture(state->context);
      }
    }
    return result;
  }
  static heif_error Convert(const de265_image* decoded, heif_image** out) {
    // The RGB path needs colour (not grey) with all three planes 8 bits deep.
    const bool eightBit = de265_get_bits_per_pixel(decoded, 0) == 8 &&
                          de265_get_chroma_format(decoded) != de265_chroma_mono &&
                          de265_get_bits_per_pixel(decoded, 1) == 8 &&
                          de265_get_bits_per_pixel(decoded, 2) == 8;
    // Outside a TRgbDecodeScope on this thread, every picture comes back as YCbCr.
    if (!eightBit || !tCurrentScope) return AsYCbCr(decoded, out);
    // The file's own matrix, when the scope carries one, is preferred to the one the stream names;
    // a code RgbMatrixFor does not know falls back to YCbCr.
    const std::optional<TYCbCrMatrix> matrix =
        tCurrentScope->FileMatrix() ? tCurrentScope->FileMatrix()
                                    : RgbMatrixFor(de265_get_image_matrix_coefficients(decoded),
                                                   de265_get_image_full_range_flag(decoded) != 0);
    return matrix ? AsRgb(decoded, *matrix, out) : AsYCbCr(decoded, out);
  }
  // Strict decoding is ignored.
  static void SetStrict(void*, int) {}

  // Plugin interface version 3, with no init or deinit function.
  static constexpr heif_decoder_plugin kPlugin = {
      3, Name, nullptr, nullptr, Supports, New, Free, Push, Decode, SetStrict, "fexo-libde265-rgb"};
};

}  // namespace

void RegisterHeifRgbDecoder() {
  static std::once_flag registered;
  // call_once registers the plugin only once, even when several threads call at the same time.
  std::call_once(registered, [] { heif_register_decoder_plugin(&TPlugin::kPlugin); });
}

std::optional<TYCbCrMatrix> RgbMatrixFor(int matrixCoefficients, bool fullRange) {
  // Codes 2 (unspecified) and 5 are read as BT.601, with the same weights as 6.
  if (matrixCoefficients == 2 || matrixCoefficients == 5) matrixCoefficients = 6;
  // Codes not in the table, such as 0, give no matrix and so no RGB conversion.
  for (const TMatrixRow& row : kMatrices) {
    if (row.matrixCoefficients == matrixCoefficients)
      return TYCbCrMatrix{row.kr, row.kb, fullRange};
  }
  return std::nullopt;
}

// Plugin decodes that run on this thread while the scope lives find it through tCurrentScope; the
// destructor sets it back to nullptr.
TRgbDecodeScope::TRgbDecodeScope(std::optional<TYCbCrMatrix> fileMatrix) : fileMatrix_(fileMatrix) {
  tCurrentScope = this;
}

TRgbDecodeScope::~TRgbDecodeScope() { tCurrentScope = nullptr; }

namespace {

// Conversion coefficients in 16.16 fixed point; yOff is the black level subtracted from luma, 16
// for limited range and 0 for full.
struct TFixedMatrix {
  std::int32_t yMul, yOff, rCr, bCb, gCb, gCr;
};

// One chroma sample for each pixel; a loop the compiler makes a vector loop.
inline void RowToRgb(const TFixedMatrix& m, std::size_t width, const std::uint8_t* __restrict y,
                     const std::uint8_t* __restrict cb, const std::uint8_t* __restrict cr,
                     std::uint8_t* __restrict r, std::uint8_t* __restrict g,
                     std::uint8_t* __restrict b) {
  // Half of one unit, added so that the shift right rounds to nearest instead of down.
  constexpr std::int32_t kHalf = 1 << (kShift - 1);
  const std::int32_t yMul = m.yMul;
  const std::int32_t yOff = m.yOff;
  const std::int32_t rCr = m.rCr;
  const std::int32_t bCb = m.bCb;
  const std::int32_t gCb = m.gCb;
  const std::int32_t gCr = m.gCr;
  // Clamping comes after the shift, so any result below 0 or above 255 saturates.
  const auto clamp = [](std::int32_t v) {
    return std::uint8_t(std::clamp(v >> kShift, std::int32_t{0}, std::int32_t{255}));
  };
  for (std::size_t x = 0; x < width; ++x) {
    // Limited-range white: with y = 235 and yMul = 76309 (255/219 scaled), (235 - 16) * 76309 +
    // 32768 = 16744439, which shifts to 255.
    const std::int32_t l = (std::int32_t(y[x]) - yOff) * yMul + kHalf;
    const std::int32_t u = std::int32_t(cb[x]) - 128;
    const std::int32_t v = std::int32_t(cr[x]) - 128;
    r[x] = clamp(l + rCr * v);
    g[x] = clamp(l - gCb * u - gCr * v);
    b[x] = clamp(l + bCb * u);
  }
}

}  // namespace

// Built for AVX2 as well, where the machine has it: 8 pixels a step instead of 4.
__attribute__((target_clones("avx2", "default"))) void YCbCrRowToRgb(
    const TYCbCrMatrix& matrix, int chromaShift, std::span<const std::uint8_t> y,
    const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* r, std::uint8_t* g,
    std::uint8_t* b) {
  const double kg = 1.0 - matrix.kr - matrix.kb;
  // Limited range maps luma 16 to 235 (219 steps) and chroma 16 to 240 (224 steps) onto 0 to 255.
  const double lumaScale = matrix.fullRange ? 1.0 : 255.0 / 219.0;
  const double chromaScale = matrix.fullRange ? 1.0 : 255.0 / 224.0;
  const auto fixed = [](double v) { return std::int32_t(std::lround(v * (1 << kShift))); };
  // R = Y + 2(1 - kr)Cr and B = Y + 2(1 - kb)Cb, and G subtracts the Cb and Cr parts divided by
  // kg. For full-range BT.601, rCr = 1.402 becomes 91881 and bCb = 1.772 becomes 116130.
  const TFixedMatrix m{fixed(lumaScale),
                       matrix.fullRange ? 0 : 16,
                       fixed(2.0 * (1.0 - matrix.kr) * chromaScale),
                       fixed(2.0 * (1.0 - matrix.kb) * chromaScale),
                       fixed(2.0 * matrix.kb * (1.0 - matrix.kb) / kg * chromaScale),
                       fixed(2.0 * matrix.kr * (1.0 - matrix.kr) / kg * chromaScale)};
  // 4:4:4 chroma already has one sample for each pixel.
  if (chromaShift == 0) {
    RowToRgb(m, y.size(), y.data(), cb, cr, r, g, b);
    return;
  }
  // Shared chroma is spread over its pixels a piece at a time, which the vector loop then takes
  // as one sample per pixel.
  constexpr std::size_t kPiece = 256;
  std::array<std::uint8_t, kPiece> u{};
  std::array<std::uint8_t, kPiece> v{};
  // Pieces of 256 pixels; because start is a multiple of 256, start / 2 is exactly the chroma
  // sample of the piece's first pixel.
  for (std::size_t start = 0; start < y.size(); start += kPiece) {
    const std::size_t count = std::min(kPiece, y.size() - start);
    const std::uint8_t* pieceCb = cb + start / 2;
    const std::uint8_t* pieceCr = cr + start / 2;
    // Each chroma sample fills two neighbouring pixels; an odd last piece of 45 pixels reads 23
    // samples and fills 46 entries, of which 45 are used.
    for (std::size_t c = 0; c < (count + 1) / 2; ++c) {
      u[2 * c] = u[2 * c + 1] = pieceCb[c];
      v[2 * c] = v[2 * c + 1] = pieceCr[c];
    }
    RowToRgb(m, count, y.data() + start, u.data(), v.data(), r + start, g + start, b + start);
  }
}

// Packs three planes into R, G, B byte triples, so out needs 3 * width bytes.
__attribute__((target_clones("avx2", "default"))) void InterleaveRgb(
    std::size_t width, const std::uint8_t* __restrict r, const std::uint8_t* __restrict g,
    const std::uint8_t* __restrict b, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x) {
    out[3 * x] = r[x];
    out[3 * x + 1] = g[x];
    out[3 * x + 2] = b[x];
  }
}

}  // namespace fexo
