// The five gradient fills: each writes a palette index 0..count-1 into every pixel of an image,
// from its Width and Height alone. Intermediates are 80-bit extended, named values 32-bit floats,
// so the indices come out the same on every build.
#pragma once

#include <cstdint>

#include "raster/RGBImage.h"

namespace fexo {

// All require count >= 1 and Pixels holding Width x Height values; an image without pixels is
// left alone.
void FillDiagonal(TRGBImage& image, std::int32_t count);
void FillVertical(TRGBImage& image, std::int32_t count);
void FillHorizontal(TRGBImage& image, std::int32_t count);
void FillRadial(TRGBImage& image, std::int32_t count);
void FillWave(TRGBImage& image, std::int32_t count);

}  // namespace fexo
