// Speed of the gradient fills and of a whole style background as the skin engine builds it.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "raster/BMPWriter.h"
#include "raster/RGBCanvas.h"
#include "raster/RGBTexture.h"

namespace fexo {
namespace {

using Operation = void (TRGBGradientCanvas::*)(std::int32_t, TRGBA, TRGBA);

// The skin's gradient kinds 1..5, in that order.
constexpr Operation kOperations[] = {
    &TRGBGradientCanvas::DiagonalGradient, &TRGBGradientCanvas::VerticalGradient,
    &TRGBGradientCanvas::HorizontalGradient, &TRGBGradientCanvas::RadialGradient,
    &TRGBGradientCanvas::WaveGradient};
constexpr const char* kNames[] = {"Diagonal", "Vertical", "Horizontal", "Radial", "Wave"};

const TRGBA kStart = ColorToRGBA(0x00303030u);
const TRGBA kEnd = ColorToRGBA(49407u);

// One gradient operation (palette, tree, fill) on a bound 256 x 256 texture.
void BM_Gradient(benchmark::State& state) {
  const Operation operation = kOperations[state.range(0)];
  TRGBTexture texture;
  texture.SetSize(256, 256);
  TRGBCanvas canvas;
  canvas.SetTexture(&texture);
  for (auto _ : state) {
    (canvas.Gradient().*operation)(511, kStart, kEnd);
    benchmark::DoNotOptimize(texture.Image().Pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * 256 * 256);
}
BENCHMARK(BM_Gradient)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// What one style background costs: a new texture and canvas, the fill, the BMP stream.
void BM_StyleBackground(benchmark::State& state) {
  const Operation operation = kOperations[state.range(0)];
  for (auto _ : state) {
    TRGBTexture texture;
    texture.SetSize(256, 256);
    TRGBCanvas canvas;
    canvas.SetTexture(&texture);
    (canvas.Gradient().*operation)(511, kStart, kEnd);
    std::stringstream stream;
    SaveRGBImageToStream(texture.Image(), &stream);
    std::string bytes = stream.str();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_StyleBackground)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fexo
