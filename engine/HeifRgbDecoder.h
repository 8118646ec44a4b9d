// An HEVC decoder for libheif that can turn 8-bit colour pictures into planar RGB as it decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace fexo {

// How luma and chroma make RGB: the matrix's red and blue weights and whether the samples use
// the full 0-255 range or the limited 16-235/240 one.
struct TYCbCrMatrix {
  double kr = 0.299;
  double kb = 0.114;
  bool fullRange = true;
};

// Puts our HEVC decoder in place of libheif's own, once, before the first HEIF decode: it gives
// the decoded planes as libheif's does, except within a TRgbDecodeScope.
void RegisterHeifRgbDecoder();

// The matrix of an nclx description (its matrix_coefficients and full_range_flag; 2,
// unspecified, is BT.601 as libheif takes it); nothing where the matrix is one we leave to
// libheif (RGB, YCgCo, constant luminance).
std::optional<TYCbCrMatrix> RgbMatrixFor(int matrixCoefficients, bool fullRange);

// While one lives, HEVC pictures of 8-bit colour that this thread decodes through libheif come
// back as planar RGB, made with the matrix of the file's nclx box, or without one with the matrix
// the stream names, as libheif would take it; a stream naming a matrix we leave to libheif comes
// back as YCbCr. libheif must decode the tiles of a grid in the calling thread:
// heif_context_set_max_decoding_threads(context, 0).
class TRgbDecodeScope {
 public:
  explicit TRgbDecodeScope(std::optional<TYCbCrMatrix> fileMatrix);
  ~TRgbDecodeScope();
  TRgbDecodeScope(const TRgbDecodeScope&) = delete;
  TRgbDecodeScope& operator=(const TRgbDecodeScope&) = delete;

  const std::optional<TYCbCrMatrix>& FileMatrix() const { return fileMatrix_; }

 private:
  std::optional<TYCbCrMatrix> fileMatrix_;
};

// One row of 8-bit YCbCr to planar RGB. cb and cr hold one sample per 1 << chromaShift luma
// samples (1 for 4:2:0 and 4:2:2, 0 for 4:4:4); nearest-neighbour, as libheif's own conversion.
void YCbCrRowToRgb(const TYCbCrMatrix& matrix, int chromaShift, std::span<const std::uint8_t> y,
                   const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* r, std::uint8_t* g,
                   std::uint8_t* b);

// One row of planar 8-bit RGB interleaved into out (3 bytes a pixel).
void InterleaveRgb(std::size_t width, const std::uint8_t* r, const std::uint8_t* g,
                   const std::uint8_t* b, std::uint8_t* out);

}  // namespace fexo
