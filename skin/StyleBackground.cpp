// Style backgrounds: texture -> gradient fill -> BMP stream -> Qt image.
#include "skin/StyleBackground.h"

#include <sstream>
#include <stdexcept>
#include <string>

#include "raster/BMPWriter.h"
#include "raster/RGBCanvas.h"
#include "raster/RGBTexture.h"

namespace fexo {

QImage MakeStyleBackground(std::int32_t kind, TColor start, TColor end) {
  constexpr std::int32_t kCount = 511;
  constexpr std::uint32_t kSide = 256;
  TRGBCanvas canvas;
  TRGBTexture texture;
  texture.SetSize(kSide, kSide);
  // The canvas draws into the texture through this pointer, so the texture must outlive every
  // drawing call; both are locals that end together here.
  canvas.SetTexture(&texture);
  const TRGBA from = ColorToRGBA(start);
  const TRGBA to = ColorToRGBA(end);
  TRGBGradientCanvas& gradient = canvas.Gradient();
  switch (kind) {
    case 1:
      gradient.DiagonalGradient(kCount, from, to);
      break;
    case 2:
      gradient.VerticalGradient(kCount, from, to);
      break;
    case 3:
      gradient.HorizontalGradient(kCount, from, to);
      break;
    case 4:
      gradient.RadialGradient(kCount, from, to);
      break;
    case 5:
      gradient.WaveGradient(kCount, from, to);
      break;
    default:
      // An unknown kind draws nothing and still goes through the BMP round trip below.
      break;
  }
  // The stream is binary so that the BMP bytes pass through unchanged, and it is opened both ways
  // because the writer fills it and str() reads it back.
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  SaveRGBImageToStream(texture.Image(), &stream);
  const std::string bytes = stream.str();
  QImage image;
  // The format is named, so Qt does not guess it from the bytes; the string only has to live
  // through this call, since Qt decodes it here and keeps no reference to it.
  if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "BMP")) {
    throw std::runtime_error("The gradient background of a style could not be decoded");
  }
  // The fourth byte of the raster library's colours is not an alpha channel.
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace fexo
