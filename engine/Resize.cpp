// Scaling pictures: the size the settings ask for, and a separable Lanczos-3 resampler working
// in float on premultiplied samples, one row at a time through a ring of filtered rows.
#include "engine/Resize.h"

#include <QColorSpace>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace fexo {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLobes = 3.0;
// Weights this small at either end of a window add nothing and are left out.
constexpr double kNegligible = 1e-7;

double Sinc(double x) {
  if (std::abs(x) < 1e-12) return 1.0;
  const double px = kPi * x;
  return std::sin(px) / px;
}

double Lanczos3(double x) { return std::abs(x) < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0.0; }

// The side scaled by factor and rounded, at least 1.
int Scaled(int side, double factor) { return std::max(1, int(std::lround(double(side) * factor))); }

}  // namespace

QSize ResizedSize(QSize size, const TResize& resize) {
  const int w = size.width();
  const int h = size.height();
  if (w <= 0 || h <= 0) return size;
  QSize out = size;
  switch (resize.mode) {
    case TResizeMode::None:
      return size;
    case TResizeMode::LongEdge: {
      const int longEdge = std::max(w, h);
      const double factor = double(resize.width) / longEdge;
      out =
          w >= h ? QSize(resize.width, Scaled(h, factor)) : QSize(Scaled(w, factor), resize.width);
      break;
    }
    case TResizeMode::Fit: {
      const double fw = double(resize.width) / w;
      const double fh = double(resize.height) / h;
      // The side that limits the fit gets its size exactly; the other follows.
      out = fw <= fh ? QSize(resize.width, std::min(resize.height, Scaled(h, fw)))
                     : QSize(std::min(resize.width, Scaled(w, fh)), resize.height);
      break;
    }
    case TResizeMode::Width:
      out = QSize(resize.width, Scaled(h, double(resize.width) / w));
      break;
    case TResizeMode::Height:
      out = QSize(Scaled(w, double(resize.height) / h), resize.height);
      break;
    case TResizeMode::Percent:
      out = QSize(Scaled(w, resize.width / 100.0), Scaled(h, resize.width / 100.0));
      break;
  }
  const bool larger = out.width() > w || out.height() > h;
  if (larger && !resize.enlarge) return size;
  return out;
}

TResampleWeights LanczosWeights(int from, int to) {
  TResampleWeights out;
  const double scale = double(to) / from;
  // Shrinking widens the kernel so that it filters at the new sample spacing.
  const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
  const double support = kLobes * stretch;
  out.stride = int(std::ceil(2 * support)) + 2;
  out.taps.resize(std::size_t(to));
  out.weights.assign(std::size_t(to) * std::size_t(out.stride), 0.0f);
  std::vector<double> w(std::size_t(out.stride));
  for (int i = 0; i < to; ++i) {
    const double centre = (i + 0.5) / scale - 0.5;
    int first = std::max(0, int(std::floor(centre - support)) + 1);
    int last = std::min(from - 1, int(std::ceil(centre + support)) - 1);
    double sum = 0;
    int n = 0;
    for (int j = first; j <= last && n < out.stride; ++j, ++n) {
      w[std::size_t(n)] = Lanczos3((j - centre) / stretch);
      sum += w[std::size_t(n)];
    }
    int begin = 0;
    while (begin < n - 1 && std::abs(w[std::size_t(begin)]) < kNegligible * std::abs(sum)) ++begin;
    while (n - 1 > begin && std::abs(w[std::size_t(n - 1)]) < kNegligible * std::abs(sum)) --n;
    if (sum == 0) {  // cannot happen for a window around its centre; kept safe all the same
      sum = 1;
      w[std::size_t(begin)] = 1;
      n = begin + 1;
    }
    float* row = &out.weights[std::size_t(i) * std::size_t(out.stride)];
    for (int k = begin; k < n; ++k) row[k - begin] = float(w[std::size_t(k)] / sum);
    out.taps[std::size_t(i)] = {first + begin, n - begin};
  }
  return out;
}

namespace {

// Where alpha sits among a pixel's samples: after blue, green and red in (A)RGB32 on this
// machine's byte order; last in RGBA64.
constexpr int kArgb32Alpha = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 3 : 0;

// One picture layout the resampler works on.
struct Layout {
  QImage::Format format;
  int channels;
  int alpha;    // index of alpha among the channels, -1 when none
  bool opaque;  // the format's fourth sample is an unused one that reads as opaque
};

Layout WorkingLayout(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Grayscale8:
      return {QImage::Format_Grayscale8, 1, -1, false};
    case QImage::Format_Grayscale16:
      return {QImage::Format_Grayscale16, 1, -1, false};
    default:
      break;
  }
  const bool alpha = image.hasAlphaChannel();
  if (image.depth() > 32 || image.format() == QImage::Format_BGR30 ||
      image.format() == QImage::Format_RGB30 ||
      image.format() == QImage::Format_A2BGR30_Premultiplied ||
      image.format() == QImage::Format_A2RGB30_Premultiplied) {
    return alpha ? Layout{QImage::Format_RGBA64, 4, 3, false}
                 : Layout{QImage::Format_RGBX64, 4, -1, true};
  }
  return alpha ? Layout{QImage::Format_ARGB32, 4, kArgb32Alpha, false}
               : Layout{QImage::Format_RGB32, 4, -1, true};
}

// Four floats the compiler keeps in one vector register.
using Float4 = float __attribute__((vector_size(16)));

template <typename T>
constexpr float kMax = float((1u << (8 * sizeof(T))) - 1);

// The resampler for C channels of samples of type T; alpha (when a >= 0) premultiplies the others
// in float, so colour under transparent pixels never bleeds into visible ones.
template <typename T, int C>
class Resampler {
 public:
  Resampler(const QImage& in, QImage& out, int alpha, bool opaque)
      : in_(in), out_(out), alpha_(alpha), opaque_(opaque) {}

  void Run() {
    const int srcW = in_.width();
    const int dstW = out_.width();
    const int srcH = in_.height();
    const int dstH = out_.height();
    h_ = LanczosWeights(srcW, dstW);
    const TResampleWeights v = LanczosWeights(srcH, dstH);
    // The ring holds every filtered row some output row reads while the next are made.
    int ring = 1;
    int reach = 0;
    for (const TResampleTaps& t : v.taps) {
      reach = std::max(reach, t.first + t.count);
      ring = std::max(ring, reach - t.first);
    }
    const std::size_t rowFloats = std::size_t(dstW) * C;
    line_.resize(std::size_t(srcW) * C);
    rows_.resize(std::size_t(ring) * rowFloats);
    std::vector<float> sum(rowFloats);
    int made = 0;  // source rows filtered so far
    for (int y = 0; y < dstH; ++y) {
      const TResampleTaps& t = v.taps[std::size_t(y)];
      for (; made < t.first + t.count; ++made) {
        FilterRow(made, &rows_[std::size_t(made % ring) * rowFloats]);
      }
      const float* w = &v.weights[std::size_t(y) * std::size_t(v.stride)];
      const float* first = &rows_[std::size_t(t.first % ring) * rowFloats];
      for (std::size_t i = 0; i < rowFloats; ++i) sum[i] = w[0] * first[i];
      for (int k = 1; k < t.count; ++k) {
        const float* __restrict r = &rows_[std::size_t((t.first + k) % ring) * rowFloats];
        const float wk = w[k];
        float* __restrict s = sum.data();
        for (std::size_t i = 0; i < rowFloats; ++i) s[i] += wk * r[i];
      }
      StoreRow(sum.data(), reinterpret_cast<T*>(out_.scanLine(y)));
    }
  }

 private:
  // Source row y in float from 0 to 1, premultiplied, then filtered across into out.
  void FilterRow(int y, float* __restrict out) {
    const T* src = reinterpret_cast<const T*>(in_.constScanLine(y));
    const int srcW = in_.width();
    float* __restrict line = line_.data();
    constexpr float kScale = 1.0f / kMax<T>;
    for (int i = 0; i < srcW * C; ++i) line[i] = float(src[i]) * kScale;
    if (alpha_ >= 0) {
      for (int x = 0; x < srcW; ++x) {
        float* p = line + std::size_t(x) * C;
        const float a = p[alpha_];
        for (int c = 0; c < C; ++c) {
          if (c != alpha_) p[c] *= a;
        }
      }
    }
    const int dstW = int(h_.taps.size());
    for (int x = 0; x < dstW; ++x) {
      const TResampleTaps& t = h_.taps[std::size_t(x)];
      const float* w = &h_.weights[std::size_t(x) * std::size_t(h_.stride)];
      const float* p = line + std::size_t(t.first) * C;
      if constexpr (C == 4) {
        // One pixel's four samples in one vector register, one multiply-add per tap.
        Float4 acc = {0, 0, 0, 0};
        for (int k = 0; k < t.count; ++k) {
          Float4 pixel;
          std::memcpy(&pixel, p + std::size_t(k) * 4, sizeof pixel);
          acc += w[k] * pixel;
        }
        std::memcpy(out + std::size_t(x) * 4, &acc, sizeof acc);
      } else {
        float acc = 0;
        for (int k = 0; k < t.count; ++k) acc += w[k] * p[k];
        out[x] = acc;
      }
    }
  }

  // Adding a half and cutting rounds correctly here, as the value is never negative.
  static T Quantise(float v) {
    return T(std::clamp(v, 0.0f, 1.0f) * kMax<T> + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
  }

  void StoreRow(const float* sum, T* dst) const {
    const int dstW = out_.width();
    for (int x = 0; x < dstW; ++x) {
      const float* p = sum + std::size_t(x) * C;
      T* q = dst + std::size_t(x) * C;
      if (alpha_ >= 0) {
        const float a = std::clamp(p[alpha_], 0.0f, 1.0f);
        const float inverse = a > 0 ? 1.0f / a : 0.0f;
        for (int c = 0; c < C; ++c) q[c] = Quantise(c == alpha_ ? a : p[c] * inverse);
      } else {
        for (int c = 0; c < C; ++c) q[c] = Quantise(p[c]);
        if (opaque_) q[kOpaqueIndex] = T(kMax<T>);
      }
    }
  }

  // The unused sample of RGB32 (the byte alpha would be in) and RGBX64 (the last).
  static constexpr int kOpaqueIndex = sizeof(T) == 1 ? kArgb32Alpha : 3;

  const QImage& in_;
  QImage& out_;
  int alpha_;
  bool opaque_;
  TResampleWeights h_;
  std::vector<float> line_;
  std::vector<float> rows_;
};

}  // namespace

QImage ResizePicture(const QImage& image, QSize size) {
  if (image.isNull() || size.isEmpty()) return {};
  const Layout layout = WorkingLayout(image);
  const QImage in = image.format() == layout.format ? image : image.convertToFormat(layout.format);
  if (in.isNull()) return {};
  QImage out(size, layout.format);
  if (out.isNull()) return {};
  try {
    const bool wide = layout.format == QImage::Format_Grayscale16 ||
                      layout.format == QImage::Format_RGBA64 ||
                      layout.format == QImage::Format_RGBX64;
    if (layout.channels == 1 && !wide) {
      Resampler<std::uint8_t, 1>(in, out, -1, false).Run();
    } else if (layout.channels == 1) {
      Resampler<std::uint16_t, 1>(in, out, -1, false).Run();
    } else if (!wide) {
      Resampler<std::uint8_t, 4>(in, out, layout.alpha, layout.opaque).Run();
    } else {
      Resampler<std::uint16_t, 4>(in, out, layout.alpha, layout.opaque).Run();
    }
  } catch (const std::bad_alloc&) {
    return {};
  }
  out.setColorSpace(image.colorSpace());
  out.setDotsPerMeterX(image.dotsPerMeterX());
  out.setDotsPerMeterY(image.dotsPerMeterY());
  for (const QString& key : image.textKeys()) out.setText(key, image.text(key));
  return out;
}

QImage ApplyResize(const QImage& image, const TResize& resize) {
  const QSize size = ResizedSize(image.size(), resize);
  if (size == image.size()) return image;
  return ResizePicture(image, size);
}

}  // namespace fexo
