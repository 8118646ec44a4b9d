// Scaling before writing: the sizes each mode gives, and the resampler against Lanczos-3 computed
// here in double precision, on colour, 16-bit grey and transparent pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <vector>

#include "engine/Resize.h"

namespace fexo {
namespace {

TEST(Resize, SizesPerMode) {
  struct Case {
    const char* label;
    QSize from;
    TResize resize;
    QSize to;
  };
  using M = TResizeMode;
  // Without enlarge no mode makes a picture larger, and no side falls below 1: 10% of 3 is 0.3,
  // which becomes 1.
  const Case cases[] = {
      {"none", {4000, 3000}, {M::None, 10, 10, true}, {4000, 3000}},
      {"long edge, landscape", {4000, 3000}, {M::LongEdge, 1600}, {1600, 1200}},
      {"long edge, portrait", {3000, 4000}, {M::LongEdge, 1600}, {1200, 1600}},
      {"long edge, rounded", {2560, 1601}, {M::LongEdge, 1600}, {1600, 1001}},
      {"long edge, never larger", {800, 600}, {M::LongEdge, 1600}, {800, 600}},
      {"long edge, enlarged", {800, 600}, {M::LongEdge, 1600, 0, true}, {1600, 1200}},
      {"fit, width limits", {4000, 2000}, {M::Fit, 1000, 1000}, {1000, 500}},
      {"fit, height limits", {2000, 4000}, {M::Fit, 1000, 1000}, {500, 1000}},
      {"fit, already inside", {900, 900}, {M::Fit, 1000, 1000}, {900, 900}},
      {"width", {4000, 3000}, {M::Width, 400}, {400, 300}},
      {"height", {4000, 3000}, {M::Height, 0, 300}, {400, 300}},
      {"height, never larger", {40, 30}, {M::Height, 0, 300}, {40, 30}},
      {"percent", {4000, 3000}, {M::Percent, 25}, {1000, 750}},
      {"percent, a side never below 1", {4000, 3}, {M::Percent, 10}, {400, 1}},
      {"percent above 100 needs enlarge", {40, 30}, {M::Percent, 200}, {40, 30}},
      {"percent, enlarged", {40, 30}, {M::Percent, 200, 0, true}, {80, 60}},
      {"a thin line keeps a pixel", {10000, 1}, {M::LongEdge, 100}, {100, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ResizedSize(c.from, c.resize), c.to);
  }
}

// The index of (x, y) in a row-major plane w wide.
std::size_t At(int x, int y, int w) { return std::size_t(y) * std::size_t(w) + std::size_t(x); }

// Lanczos-3 resampling of one channel in double precision, written from its definition: output
// i centred on input (i + 0.5) * from / to - 0.5, the kernel widened by the reduction, taps
// beyond the edge left out and the rest weighted to a sum of one.
std::vector<double> Reference1D(const std::vector<double>& in, int to) {
  const int from = int(in.size());
  // The kernel is stretched only when shrinking: 97 to 40 gives a scale of 0.412 and a stretch of
  // 2.425, so taps reach about 7.3 input pixels on either side.
  const double scale = double(to) / from;
  const double stretch = std::max(1.0, 1.0 / scale);
  const auto lanczos = [](double x) {
    const auto sinc = [](double t) { return t == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t); };
    return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
  };
  std::vector<double> out(std::size_t(to), 0.0);
  for (int i = 0; i < to; ++i) {
    // For 97 to 40, output 0 centres on 0.5 * 2.425 - 0.5 = 0.7125.
    const double centre = (i + 0.5) / scale - 0.5;
    double sum = 0;
    double weights = 0;
    // Every input is visited, and those beyond three stretched units weigh 0; dividing by the
    // weights below makes the rest sum to one near the edges.
    for (int j = 0; j < from; ++j) {
      const double w = lanczos((j - centre) / stretch);
      sum += w * in[std::size_t(j)];
      weights += w;
    }
    out[std::size_t(i)] = sum / weights;
  }
  return out;
}

// A plane (row-major, width w) resampled separably: across, then down.
std::vector<double> Reference2D(const std::vector<double>& plane, int w, int h, QSize to) {
  // The pass across keeps doubles, so no rounding happens between the two passes.
  std::vector<double> across(std::size_t(to.width()) * std::size_t(h));
  for (int y = 0; y < h; ++y) {
    const std::vector<double> row(plane.begin() + std::ptrdiff_t(y) * w,
                                  plane.begin() + std::ptrdiff_t(y + 1) * w);
    const std::vector<double> r = Reference1D(row, to.width());
    std::copy(r.begin(), r.end(), across.begin() + std::ptrdiff_t(y) * to.width());
  }
  std::vector<double> out(std::size_t(to.width()) * std::size_t(to.height()));
  for (int x = 0; x < to.width(); ++x) {
    std::vector<double> column(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) column[std::size_t(y)] = across[At(x, y, to.width())];
    const std::vector<double> c = Reference1D(column, to.height());
    for (int y = 0; y < to.height(); ++y) out[At(x, y, to.width())] = c[std::size_t(y)];
  }
  return out;
}

// Sharp edges, a fine checker and smooth gradients: ringing, aliasing and drift all show.
QImage Pattern(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A checker of cells 2 pixels wide and 3 tall gives detail finer than most of the target
      // sizes can hold.
      const int checker = ((x / 2 + y / 3) % 2) * 255;
      const int edge = x < w / 3 ? 20 : 235;
      // Integer arithmetic: with w 97 and h 61, x 96 on the last row gives 96 * 255 / 96 * 61 / 61
      // = 255.
      image.setPixel(x, y, qRgb(checker, edge, (x * 255) / (w - 1) * (y + 1) / h));
    }
  }
  return image;
}

TEST(Resize, MatchesDoublePrecisionLanczos) {
  const QImage source = Pattern(97, 61);
  for (const QSize to : {QSize(40, 25), QSize(13, 7), QSize(97, 30), QSize(150, 90)}) {
    SCOPED_TRACE(std::to_string(to.width()) + "x" + std::to_string(to.height()));
    const QImage out = ResizePicture(source, to);
    ASSERT_EQ(out.size(), to);
    ASSERT_EQ(out.format(), QImage::Format_RGB32);
    int worst = 0;
    for (int channel = 0; channel < 3; ++channel) {
      std::vector<double> plane;
      for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
          const QRgb p = source.pixel(x, y);
          plane.push_back((channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p)) / 255.0);
        }
      }
      const std::vector<double> ref = Reference2D(plane, source.width(), source.height(), to);
      for (int y = 0; y < to.height(); ++y) {
        for (int x = 0; x < to.width(); ++x) {
          const QRgb p = out.pixel(x, y);
          const int got = channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p);
          // The reference is clamped because Lanczos lobes overshoot past 0 and 1, which an 8-bit
          // sample cannot hold.
          const double want = std::clamp(ref[At(x, y, to.width())], 0.0, 1.0) * 255;
          // Adding 0.49 before rounding counts any difference from 0.01 up as at least one step: a
          // difference of 1.0 counts 1, one of 1.02 counts 2 and fails.
          worst = std::max(worst, int(std::lround(std::abs(got - want) + 0.49)));
        }
      }
      // The RGB32 output stays opaque.
      EXPECT_EQ(qAlpha(out.pixel(0, 0)), 255);
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(Resize, SixteenBitGreyStaysSixteenBitAndExact) {
  QImage source(50, 40, QImage::Format_Grayscale16);
  for (int y = 0; y < source.height(); ++y) {
    auto* row = reinterpret_cast<quint16*>(source.scanLine(y));
    // The ramp wraps modulo 65536, for example at x 49 and y 39, so the plane holds sharp steps as
    // well as slopes.
    for (int x = 0; x < source.width(); ++x) row[x] = quint16((x * 1301 + y * 977) % 65536);
  }
  const QSize to(21, 17);
  const QImage out = ResizePicture(source, to);
  ASSERT_EQ(out.format(), QImage::Format_Grayscale16);
  std::vector<double> plane;
  for (int y = 0; y < source.height(); ++y) {
    const auto* row = reinterpret_cast<const quint16*>(source.constScanLine(y));
    for (int x = 0; x < source.width(); ++x) plane.push_back(row[x] / 65535.0);
  }
  const std::vector<double> ref = Reference2D(plane, source.width(), source.height(), to);
  double worst = 0;
  for (int y = 0; y < to.height(); ++y) {
    const auto* row = reinterpret_cast<const quint16*>(out.constScanLine(y));
    for (int x = 0; x < to.width(); ++x) {
      const double want = std::clamp(ref[At(x, y, to.width())], 0.0, 1.0) * 65535;
      // The distance is measured in 16-bit steps, against the reference scaled to 65535.
      worst = std::max(worst, std::abs(row[x] - want));
    }
  }
  // Far below one step of an 8-bit sample (257 here): the depth is worth keeping.
  EXPECT_LE(worst, 8.0);
}

// Opaque red beside fully transparent black: shrinking mixes them in alpha alone, so no edge
// pixel turns dark, in 8 and in 16 bits.
TEST(Resize, TransparentEdgesGetNoDarkFringe) {
  for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGBA64}) {
    SCOPED_TRACE(int(format));
    QImage source(64, 16, format);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Red covers x below 29, so the edge falls inside an output pixel when 64 columns become
        // 19.
        source.setPixelColor(x, y, x < 29 ? QColor(255, 0, 0, 255) : QColor(0, 0, 0, 0));
      }
    }
    const QImage out = ResizePicture(source, QSize(19, 5));
    ASSERT_EQ(out.format(), format);
    int partly = 0;
    for (int x = 0; x < out.width(); ++x) {
      const QColor c = out.pixelColor(x, 2);
      // Nearly transparent pixels are left out; their colour barely shows.
      if (c.alpha() < 4) continue;
      if (c.alpha() < 250) ++partly;
      // Red must stay near full and green and blue near zero: mixing in the transparent black's
      // colour would darken it.
      EXPECT_GE(c.red(), 250) << "x " << x << " alpha " << c.alpha();
      EXPECT_LE(c.green() + c.blue(), 4) << "x " << x;
    }
    // At least one partly transparent pixel proves the edge was blended and not cut.
    EXPECT_GE(partly, 1) << "the edge was not blended at all";
  }
}

TEST(Resize, WeightsSumToOneAndStayInside) {
  for (const auto& [from, to] : {std::pair{2560, 1600}, std::pair{7, 3}, std::pair{3, 11},
                                 std::pair{1, 5}, std::pair{5, 1}, std::pair{100, 100}}) {
    SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
    // Each output gets its first input and a count of taps, with its weights in a row of w.stride
    // entries.
    const TResampleWeights w = LanczosWeights(from, to);
    ASSERT_EQ(int(w.taps.size()), to);
    for (int i = 0; i < to; ++i) {
      const TResampleTaps& t = w.taps[std::size_t(i)];
      // Taps must stay within the input, including 1 to 5 and 5 to 1, where one side has a single
      // pixel.
      ASSERT_GE(t.first, 0);
      ASSERT_GE(t.count, 1);
      ASSERT_LE(t.first + t.count, from);
      ASSERT_LE(t.count, w.stride);
      double sum = 0;
      // The weights are row-major with w.stride per output, so output i's k-th weight is at k + i
      // * stride.
      for (int k = 0; k < t.count; ++k) sum += w.weights[At(k, i, w.stride)];
      EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    // For 100 to 100, output 3 must use a single tap.
    if (from == to) {
      EXPECT_EQ(w.taps[3].count, 1);  // the same size is a copy
    }
  }
}

}  // namespace
}  // namespace fexo
