// Scaling a picture before it is written: the size the resize settings give, and a separable
// Lanczos-3 resampler over premultiplied alpha for 8-bit and 16-bit pictures.
#pragma once

#include <QImage>
#include <QSize>
#include <span>
#include <vector>

#include "engine/ConversionSettings.h"

namespace fexo {

// The size a picture of the given size gets under the settings: the same size when they ask for
// none, or for a larger one without enlarge. Each side is at least 1 pixel.
QSize ResizedSize(QSize size, const TResize& resize);

// The taps of one output sample: the first input sample it reads and one weight per sample read.
struct TResampleTaps {
  int first = 0;
  int count = 0;
};

// Lanczos-3 weights for resampling `from` samples into `to`: for output i, taps[i] and the
// weights at weights[i * stride, i * stride + taps[i].count). The kernel is widened by the
// reduction when shrinking, centres align (output i sits at input (i + 0.5) * from / to - 0.5),
// and taps beyond the edge are left out with the rest weighted up to a sum of one.
struct TResampleWeights {
  std::vector<TResampleTaps> taps;
  std::vector<float> weights;
  int stride = 0;
};
TResampleWeights LanczosWeights(int from, int to);

// The picture scaled to size with Lanczos-3, colour weighted by alpha; 16-bit and grey pictures
// stay so, other formats come back as (A)RGB32 or RGBA64/RGBX64. The colour space, resolution
// and text go along. A null picture when the memory for it cannot be had.
QImage ResizePicture(const QImage& image, QSize size);

// The picture as the settings want it; the same picture when they change nothing.
QImage ApplyResize(const QImage& image, const TResize& resize);

}  // namespace fexo
