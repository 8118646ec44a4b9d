// fexo_conformance: converts every corpus picture that has a reference rendering to PNG through
// the engine and compares the result with the reference, pixel by pixel; prints a table per suite
// and every pair that is not identical. With --baseline FILE it fails (exit 1) when a pair is
// worse than the verdict FILE records; --write-baseline FILE records today's verdicts.
//
//   fexo_conformance [--corpus DIR] [--baseline FILE | --write-baseline FILE] [--quiet]
//
// Exit codes: 0 done, 1 a pair regressed, 2 bad arguments, 77 the corpus is absent.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QRgba64>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/PictureIO.h"
#include "tools/conformance/ConformancePairs.h"

namespace {

using fexo::conformance::Pair;

// Close: a lossy source within 30 dB PSNR of the picture it was coded from.
enum class Verdict { Identical, Within2, Close, Different, Refused };

// These words are both the listing's verdict column and the baseline file's first field; Parse
// accepts only them, so renaming one makes older baseline lines unreadable, and main then skips
// those pairs.
const char* Name(Verdict v) {
  switch (v) {
    case Verdict::Identical:
      return "identical";
    case Verdict::Within2:
      return "within2";
    case Verdict::Close:
      return "close";
    case Verdict::Different:
      return "different";
    case Verdict::Refused:
      return "refused";
  }
  return "?";
}

std::optional<Verdict> Parse(const std::string& s) {
  for (Verdict v : {Verdict::Identical, Verdict::Within2, Verdict::Close, Verdict::Different,
                    Verdict::Refused}) {
    if (s == Name(v)) return v;
  }
  return std::nullopt;
}

struct Outcome {
  Verdict verdict = Verdict::Refused;
  std::string detail;
};

// How far two pictures of the same size are apart: the largest channel difference and the number
// of pixels that differ. Pixels transparent in both count as equal whatever their colour.
struct Distance {
  // pixels counts those with any channel differing and compared those not transparent in both, so
  // pixels never exceeds compared.
  int maxDiff = 0;
  long pixels = 0;
  double squared = 0;  // summed over the colour channels of every compared pixel
  long compared = 0;

  // Peak 255 against the mean squared error of the three colour channels, with alpha left out.
  // Example: 100 compared pixels each off by 1 in every channel give squared 300 and
  // 10·log10(65025·300/300) ≈ 48.1 dB. A zero sum, also when nothing was compared, reports 99.
  double Psnr() const {
    if (squared == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * 3 * double(compared) / squared);
  }
};

// Both pictures are walked with a's width and height as rows of 32-bit QRgb, so callers pass two
// ARGB32 pictures of one size.
Distance Measure(const QImage& a, const QImage& b) {
  Distance d;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (qAlpha(pa[x]) == 0 && qAlpha(pb[x]) == 0) continue;
      // The largest difference includes alpha, though the squared sum below does not.
      const int m = std::max(
          {std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
           std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
      if (m > 0) ++d.pixels;
      ++d.compared;
      for (const int diff : {qRed(pa[x]) - qRed(pb[x]), qGreen(pa[x]) - qGreen(pb[x]),
                             qBlue(pa[x]) - qBlue(pb[x])}) {
        d.squared += double(diff) * diff;
      }
      d.maxDiff = std::max(d.maxDiff, m);
    }
  }
  return d;
}

// Stops at the first pixel whose alpha is below 255; a format without an alpha channel is not
// scanned at all.
bool HasTransparency(const QImage& image) {
  if (!image.hasAlphaChannel()) return false;
  for (int y = 0; y < image.height(); ++y) {
    const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(p[x]) != 255) return true;
    }
  }
  return false;
}

// Blends each pixel over background by its straight alpha, with rounding, and returns it opaque.
// Example: red 255 at alpha 128 over black gives (255·128 + 127) / 255 = 128.
QImage Over(const QImage& image, QRgb background) {
  QImage out = image;
  for (int y = 0; y < out.height(); ++y) {
    auto* p = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const int a = qAlpha(p[x]);
      auto mix = [a](int c, int bg) { return (c * a + bg * (255 - a) + 127) / 255; };
      p[x] = qRgb(mix(qRed(p[x]), qRed(background)), mix(qGreen(p[x]), qGreen(background)),
                  mix(qBlue(p[x]), qBlue(background)));
    }
  }
  return out;
}

// Forces alpha to 255 and keeps the stored colour, so pixels that were fully transparent show
// whatever colour they carried.
QImage Opaque(const QImage& image) {
  QImage out = image;
  for (int y = 0; y < out.height(); ++y) {
    auto* p = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) p[x] |= 0xff000000u;
  }
  return out;
}

// The picture's grey (Qt's luma weights), its alpha kept.
QImage GreyKeepingAlpha(QImage image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* p = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grey = qGray(p[x]);
      p[x] = qRgba(grey, grey, grey, qAlpha(p[x]));
    }
  }
  return image;
}

struct Match {
  Distance distance;
  std::string how;  // "" or how the reference was met
};

// Our picture against one reference. A reference without transparency for a picture with it
// shows the picture composed over a background: over white, over black, or with alpha left out,
// whichever the reference chose.
Match Against(const QImage& ours, const QImage& reference) {
  // Compares directly when ours is opaque or the reference itself has transparency. Otherwise
  // white is tried first, and a later candidate wins only with a strictly smaller largest
  // difference, so ties keep white, then black.
  if (!HasTransparency(ours) || HasTransparency(reference)) return {Measure(ours, reference), ""};
  Match best{Measure(Over(ours, qRgb(255, 255, 255)), reference), "composed over white"};
  for (const auto& [image, how] : {std::pair{Over(ours, qRgb(0, 0, 0)), "composed over black"},
                                   std::pair{Opaque(ours), "alpha left out"}}) {
    const Distance d = Measure(image, reference);
    if (d.maxDiff < best.distance.maxDiff) best = {d, how};
  }
  return best;
}

// The 8-bit readings of our picture: Qt's rounded one, and for 16-bit pictures also the high byte
// alone, the reduction the 8-bit references of 16-bit sources were made with.
std::vector<std::pair<QImage, std::string>> EightBitReadings(const QImage& decoded) {
  // The first entry is always the plain ARGB32 conversion; Convert uses its size for every
  // comparison.
  std::vector<std::pair<QImage, std::string>> out{
      {decoded.convertToFormat(QImage::Format_ARGB32), ""}};
  // Only 64-bit formats and 16-bit grey get the second reading. Example: a channel of 0x12FF
  // rounds to 19 in Qt's reduction (4863/257 ≈ 18.9) but keeps 0x12 = 18 here.
  if (decoded.depth() < 64 && decoded.format() != QImage::Format_Grayscale16) return out;
  const QImage wide = decoded.convertToFormat(QImage::Format_RGBA64);
  QImage high(wide.size(), QImage::Format_ARGB32);
  for (int y = 0; y < wide.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgba64*>(wide.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(high.scanLine(y));
    for (int x = 0; x < wide.width(); ++x) {
      dst[x] =
          qRgba(src[x].red() >> 8, src[x].green() >> 8, src[x].blue() >> 8, src[x].alpha() >> 8);
    }
  }
  out.emplace_back(high, "16 bits reduced to their high byte");
  return out;
}

// Loads the source through the engine, writes it as PNG into memory and reads that back with Qt,
// so the comparison covers the engine's reading and its PNG writing together; the result is the
// best match over all references.
Outcome Convert(const std::string& corpus, const Pair& pair) {
  fexo::TError error;
  const auto picture = fexo::LoadPicture(corpus + "/" + pair.source, error);
  if (!picture) return {Verdict::Refused, error.reason};
  // A pair without references is one whose suite expects no picture, so reading it at all counts
  // as different.
  if (pair.references.empty()) return {Verdict::Different, "read, though no picture is expected"};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  fexo::TConversionSettings settings;
  settings.format = fexo::WritableFormatNamed("png");
  if (!fexo::EncodePicture(*picture, settings, buffer, error)) {
    return {Verdict::Refused, "not written: " + error.reason};
  }
  buffer.close();
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  const QImage decoded = reader.read();
  if (decoded.isNull()) return {Verdict::Different, "the PNG written does not read back"};
  const auto readings = EightBitReadings(decoded);
  const QImage& ours = readings.front().first;

  Outcome best{Verdict::Different, pair.references.empty() ? "read, though damaged" : ""};
  // 1 << 30 stands for no reference of the right size compared yet; while it holds, each size
  // mismatch overwrites the detail with its sizes.
  int bestDiff = 1 << 30;
  for (std::size_t i = 0; i < pair.references.size(); ++i) {
    const std::string& refPath = pair.references[i];
    QImage reference =
        QImage(QString::fromStdString((std::filesystem::path(corpus) / refPath).string()))
            .convertToFormat(QImage::Format_ARGB32);
    if (pair.greyReference) reference = GreyKeepingAlpha(reference);
    std::string variant =
        i == 0 ? "" : "matches " + std::filesystem::path(refPath).filename().string();
    // An unreadable reference is skipped; if every reference is skipped, the outcome stays
    // different with an empty detail.
    if (reference.isNull()) continue;
    if (reference.size() != ours.size()) {
      if (bestDiff == 1 << 30) {
        best.detail = "size " + std::to_string(ours.width()) + "x" + std::to_string(ours.height()) +
                      ", reference " + std::to_string(reference.width()) + "x" +
                      std::to_string(reference.height());
      }
      continue;
    }
    Match m = Against(ours, reference);
    // The high-byte reading replaces the rounded one only with a strictly smaller largest
    // difference, and its name is then added to how.
    for (std::size_t k = 1; k < readings.size(); ++k) {
      Match other = Against(readings[k].first, reference);
      if (other.distance.maxDiff >= m.distance.maxDiff) continue;
      other.how += (other.how.empty() ? "" : "; ") + readings[k].second;
      m = other;
    }
    // Across references, a later one wins only when strictly closer, so on a tie the suite's main
    // rendering, listed first, keeps the verdict.
    if (m.distance.maxDiff >= bestDiff) continue;
    bestDiff = m.distance.maxDiff;
    std::string detail;
    if (m.distance.maxDiff > 0) {
      detail = "max difference " + std::to_string(m.distance.maxDiff) + " in " +
               std::to_string(m.distance.pixels) + " of " +
               std::to_string(long(ours.width()) * ours.height()) + " pixels";
    }
    for (const std::string& part : {m.how, variant}) {
      if (part.empty()) continue;
      detail += (detail.empty() ? "" : "; ") + part;
    }
    const bool close = pair.lossySource && m.distance.Psnr() >= 30;
    if (pair.lossySource) {
      // One decimal by truncation: 48.17 becomes 481, printed as 48.1.
      detail += "; PSNR " + std::to_string(int(m.distance.Psnr() * 10) / 10) + "." +
                std::to_string(int(m.distance.Psnr() * 10) % 10) + " dB";
    }
    // Exact equality comes first, and a largest difference of 1 or 2 is within2 even for lossy
    // sources; close is reached only past that.
    best = {m.distance.maxDiff == 0   ? Verdict::Identical
            : m.distance.maxDiff <= 2 ? Verdict::Within2
            : close                   ? Verdict::Close
                                      : Verdict::Different,
            detail};
  }
  return best;
}

// Worse than the recorded verdict. For a damaged source, anything but a refusal is worse.
bool Regressed(const Pair& pair, Verdict now, Verdict before) {
  // For other pairs the enum's order is the scale, from identical up to refused: within2 after
  // identical regresses, while different after refused does not.
  if (pair.expectRefusal) return before == Verdict::Refused && now != Verdict::Refused;
  return int(now) > int(before);
}

// Discards every message of every type, not only the readers' ones.
void DropReaderChatter(QtMsgType, const QMessageLogContext&, const QString&) {}

int Usage() {
  std::fputs(
      "usage: fexo_conformance [--corpus DIR] [--baseline FILE | --write-baseline FILE] "
      "[--quiet]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Set unconditionally, overriding any platform the caller chose, before the application object
  // picks its plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // The platform readers' own warnings carry no file name; the table and the list say what matters.
  qInstallMessageHandler(DropReaderChatter);
  std::string corpus;
  std::string baseline;
  std::string writeBaseline;
  bool quiet = false;
  // Each option that takes a value needs one after it; an option given last without its value, or
  // any unknown word, ends in the usage message with exit 2. A repeated option keeps its last
  // value.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet") {
      quiet = true;
    } else if (i + 1 < argc && arg == "--corpus") {
      corpus = argv[++i];
    } else if (i + 1 < argc && arg == "--baseline") {
      baseline = argv[++i];
    } else if (i + 1 < argc && arg == "--write-baseline") {
      writeBaseline = argv[++i];
    } else {
      return Usage();
    }
  }
  if (corpus.empty()) {
    // Without --corpus, the folder is found relative to the folder of argv[0], not the working
    // directory.
    corpus = (std::filesystem::path(argv[0]).parent_path() / "../../shared/corpus").string();
  }
  if (!std::filesystem::is_directory(corpus)) {
    std::printf("conformance: no picture corpus at %s; nothing measured\n", corpus.c_str());
    return 77;
  }

  const std::vector<Pair> pairs = fexo::conformance::FindPairs(corpus);
  // Each row counts pairs by int(verdict), so the enum's order must match the column headings
  // printed below; suites keeps the order in which suites first appear.
  std::map<std::string, std::array<int, 5>> table;
  std::vector<std::string> suites;
  std::vector<std::pair<const Pair*, Outcome>> outcomes;
  for (const Pair& pair : pairs) {
    Outcome o = Convert(corpus, pair);
    // The check comes before the increment because operator[] would insert the suite.
    if (!table.count(pair.suite)) suites.push_back(pair.suite);
    ++table[pair.suite][int(o.verdict)];
    outcomes.emplace_back(&pair, std::move(o));
  }

  std::array<int, 5> total{};
  const auto print = [](const char* name, const std::array<int, 5>& row) {
    std::printf("%-24s %6d %10d %9d %6d %10d %8d\n", name,
                row[0] + row[1] + row[2] + row[3] + row[4], row[0], row[1], row[2], row[3], row[4]);
  };
  std::printf("%-24s %6s %10s %9s %6s %10s %8s\n", "suite", "pairs", "identical", "within2",
              "close", "different", "refused");
  for (const std::string& suite : suites) {
    const auto& row = table[suite];
    for (int i = 0; i < 5; ++i) total[i] += row[i];
    print(suite.c_str(), row);
  }
  print("all", total);
  if (!quiet) {
    std::printf("\nPairs not identical (verdict, source, detail):\n");
    for (const auto& [pair, o] : outcomes) {
      if (o.verdict == Verdict::Identical) continue;
      std::printf("%-9s %s%s  %s\n", Name(o.verdict), pair->source.c_str(),
                  pair->expectRefusal ? " (damaged; refusal intended)" : "", o.detail.c_str());
    }
  }

  if (!writeBaseline.empty()) {
    std::ofstream out(writeBaseline);
    // One line per pair, the verdict, a tab and the source path, which is the format the baseline
    // reading below parses.
    for (const auto& [pair, o] : outcomes) out << Name(o.verdict) << '\t' << pair->source << '\n';
    if (!out) {
      std::fprintf(stderr, "conformance: cannot write %s\n", writeBaseline.c_str());
      return 2;
    }
  }
  // Both files may be given; the new verdicts are written before the old ones are read.
  if (baseline.empty()) return 0;
  std::ifstream in(baseline);
  if (!in) {
    std::fprintf(stderr, "conformance: cannot read %s\n", baseline.c_str());
    return 2;
  }
  std::map<std::string, Verdict> recorded;
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // Lines without a tab or with an unknown verdict are skipped, and a source listed twice keeps
    // its last verdict.
    if (const auto v = Parse(line.substr(0, tab))) recorded[line.substr(tab + 1)] = *v;
  }
  int regressions = 0;
  for (const auto& [pair, o] : outcomes) {
    const auto it = recorded.find(pair->source);
    // Pairs the baseline does not list never count as regressions.
    if (it == recorded.end() || !Regressed(*pair, o.verdict, it->second)) continue;
    ++regressions;
    std::printf("REGRESSED %s: %s, was %s  %s\n", pair->source.c_str(), Name(o.verdict),
                Name(it->second), o.detail.c_str());
  }
  std::printf("%d pair(s) worse than %s\n", regressions, baseline.c_str());
  return regressions ? 1 : 0;
}
