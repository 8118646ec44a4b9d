// HEIC/HEIF through the format table, against the pictures the corpus's files were coded from:
// every bit depth and alpha, the transformations applied once, damaged files refused.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <QFile>
#include <QImage>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/HeifItems.h"
#include "engine/HeifRgbDecoder.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

namespace fs = std::filesystem;

std::string ModernCorpus() {
  const std::string corpus = test::CorpusDir();
  return corpus.empty() ? corpus : corpus + "/modern-formats";
}

// Each coded picture: the size, the alpha and the samples' depth kept; beside the PNG it was coded
// from, where the corpus has it, the pixels close to the source's.
TEST(HeifCodecTest, EveryDepthAndAlphaDecodesCloseToItsSource) {
  const std::string root = ModernCorpus();
  if (root.empty()) GTEST_SKIP() << "no shared corpus";
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(root + "/pillow-heif/heif")) {
    const std::string stem = entry.path().stem().string();  // "RGBA_10__29x100"
    if (stem.find("__") == std::string::npos) continue;
    SCOPED_TRACE(stem);
    const auto bits = stem.substr(stem.find('_') + 1, stem.find("__") - stem.find('_') - 1);
    std::string source = root + "/pillow-heif/non_heif/";
    source += stem + ".png";
    std::string error;
    const auto image = test::LoadFile(entry.path().string(), &error);
    ASSERT_TRUE(image.has_value()) << error;
    const std::string size = stem.substr(stem.find("__") + 2);  // "29x100"
    EXPECT_EQ(std::to_string(image->width()) + "x" + std::to_string(image->height()), size);
    const bool alpha = stem.rfind("LA_", 0) == 0 || stem.rfind("RGBA_", 0) == 0;
    EXPECT_EQ(image->hasAlphaChannel(), alpha);
    EXPECT_EQ(image->depth() == 64, bits != "8");
    if (!fs::exists(source)) continue;
    const auto expected = test::LoadFile(source, &error);
    ASSERT_TRUE(expected.has_value()) << error;
    EXPECT_GT(test::Psnr(expected->convertToFormat(QImage::Format_RGBA8888),
                         image->convertToFormat(QImage::Format_RGBA8888)),
              30.0);
    ++compared;
  }
  EXPECT_GE(compared, 5);
}

// A phone photograph turned by its file is turned once: the arrow drawn upwards stands upright.
TEST(HeifCodecTest, ThePhotosTransformationIsAppliedOnce) {
  const std::string root = ModernCorpus();
  if (root.empty()) GTEST_SKIP() << "no shared corpus";
  std::string error;
  const auto arrow = test::LoadFile(root + "/photos-heic/pillow-heif_arrow.heic", &error);
  ASSERT_TRUE(arrow.has_value()) << error;
  EXPECT_EQ(arrow->size(), QSize(3024, 4032));
}

// The picture as libheif decodes, converts and turns it by itself.
QImage LibheifRendering(const std::string& path) {
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* decoded = nullptr;
  QImage image;
  if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
      heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
              .code == heif_error_Ok) {
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    image = QImage(plane, heif_image_get_width(decoded, heif_channel_interleaved),
                   heif_image_get_height(decoded, heif_channel_interleaved), stride,
                   QImage::Format_RGB888)
                .copy();
  }
  heif_image_release(decoded);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return image;
}

// Our own YCbCr conversion and turn give the pixels libheif gives, within one step of rounding:
// single pictures and grids of tiles, full and limited range, turned or not.
TEST(HeifCodecTest, OurConversionAndTurnMatchLibheifs) {
  const std::string root = ModernCorpus();
  if (root.empty()) GTEST_SKIP() << "no shared corpus";
  const std::pair<const char*, int> cases[] = {
      {"photos-heic/libheif-rs_test.heic", -1},  // one picture
      {"photos-heic/pillow-heif_PUG1.heic", 0},  // a grid
      {"photos-heic/heic-digital_greyhounds-looking-for-a-table.heic", 1},
      {"photos-heic/pillow-heif_arrow.heic", 3},
      {"libheif/examples/example.heic", -1},  // limited range
  };
  for (const auto& [name, turns] : cases) {
    SCOPED_TRACE(name);
    const std::string path = root + "/" + name;
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const THeifPrimary primary = ReadHeifPrimary(
        Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    if (turns >= 0) {
      EXPECT_TRUE(primary.turnOnly);
      EXPECT_EQ(primary.quarterTurns, turns);
    }
    std::string error;
    const auto ours = test::LoadFile(path, &error);
    ASSERT_TRUE(ours.has_value()) << error;
    const QImage expected = LibheifRendering(path);
    ASSERT_FALSE(expected.isNull());
    const QImage got = ours->convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (int y = 0; y < got.height(); ++y) {
      const std::uint8_t* ours = got.constScanLine(y);
      const std::uint8_t* theirs = expected.constScanLine(y);
      for (int x = 0; x < got.width() * 3; ++x)
        worst = std::max(worst, std::abs(ours[x] - theirs[x]));
    }
    // Limited-range samples round a little differently.
    EXPECT_LE(worst, 1);
  }
}

// Each row of the conversion against the formula in floating point: BT.601 and BT.709, full and
// limited range, shared and own chroma, rows shorter and longer than one piece, odd lengths.
TEST(HeifCodecTest, YCbCrRowsConvertByTheirMatrix) {
  struct Case {
    const char* label;
    TYCbCrMatrix matrix;
    int chromaShift;
    std::size_t width;
  };
  const Case cases[] = {
      {"601 full 4:2:0, one pixel", {0.299, 0.114, true}, 1, 1},
      {"601 full 4:2:0, odd", {0.299, 0.114, true}, 1, 301},
      {"601 limited 4:2:0", {0.299, 0.114, false}, 1, 600},
      {"709 full 4:4:4", {0.2126, 0.0722, true}, 0, 257},
      {"709 limited 4:2:2", {0.2126, 0.0722, false}, 1, 513},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t chromaWidth =
        (c.width + (std::size_t(1) << c.chromaShift) - 1) >> c.chromaShift;
    std::vector<std::uint8_t> y(c.width);
    std::vector<std::uint8_t> cb(chromaWidth);
    std::vector<std::uint8_t> cr(chromaWidth);
    for (std::size_t i = 0; i < c.width; ++i) y[i] = std::uint8_t(i * 37 + 11);
    for (std::size_t i = 0; i < chromaWidth; ++i) {
      cb[i] = std::uint8_t(i * 53 + 7);
      cr[i] = std::uint8_t(255 - i * 29);
    }
    std::vector<std::uint8_t> r(c.width);
    std::vector<std::uint8_t> g(c.width);
    std::vector<std::uint8_t> b(c.width);
    YCbCrRowToRgb(c.matrix, c.chromaShift, y, cb.data(), cr.data(), r.data(), g.data(), b.data());
    const double kr = c.matrix.kr;
    const double kb = c.matrix.kb;
    const double kg = 1 - kr - kb;
    int worst = 0;
    for (std::size_t x = 0; x < c.width; ++x) {
      const std::size_t at = x >> c.chromaShift;
      const double luma = c.matrix.fullRange ? y[x] : (y[x] - 16) * 255.0 / 219.0;
      const double scale = c.matrix.fullRange ? 1.0 : 255.0 / 224.0;
      const double u = (cb[at] - 128) * scale;
      const double v = (cr[at] - 128) * scale;
      const std::array<double, 3> rgb = {
          luma + 2 * (1 - kr) * v, luma - 2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v,
          luma + 2 * (1 - kb) * u};
      const std::array<std::uint8_t, 3> got = {r[x], g[x], b[x]};
      for (std::size_t k = 0; k < 3; ++k) {
        const int want = int(std::lround(std::clamp(rgb[k], 0.0, 255.0)));
        worst = std::max(worst, std::abs(want - int(got[k])));
      }
    }
    EXPECT_LE(worst, 1);
  }
}

// A box of the type around the payload.
std::string Box(const std::string& type, const std::string& payload) {
  const auto size = std::uint32_t(payload.size() + 8);
  std::string box = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
  return box + type + payload;
}

// A file whose primary item 1 ("hvc1") has the given properties (each a box), associated in
// order by ipmaBoxes ipma boxes.
std::vector<std::uint8_t> HeifWith(const std::vector<std::string>& properties, int ipmaBoxes = 1) {
  using namespace std::string_literals;
  const std::string infe = Box("infe", "\x02\0\0\0"s + "\0\x01\0\0"s + "hvc1" + "\0"s);
  std::string ipco;
  std::string associations;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    ipco += properties[i];
    associations += char(0x80 | (i + 1));
  }
  const std::string ipma =
      Box("ipma", "\0\0\0\0"s + "\0\0\0\x01"s + "\0\x01"s + char(properties.size()) + associations);
  std::string iprp = Box("ipco", ipco);
  for (int i = 0; i < ipmaBoxes; ++i) iprp += ipma;
  const std::string meta = Box(
      "meta", "\0\0\0\0"s + Box("hdlr", std::string(24, '\0')) + Box("pitm", "\0\0\0\0\0\x01"s) +
                  Box("iinf", "\0\0\0\0\0\x01"s + infe) + Box("iprp", iprp));
  const std::string file = Box("ftyp", "heic"s + "\0\0\0\0"s + "mif1heic") + meta;
  return {file.begin(), file.end()};
}

// What we read of the primary item's transformations: a turn alone is ours to apply; a mirror, a
// crop or properties associated twice are left to libheif.
TEST(HeifCodecTest, OnlyATurnAloneIsReadAsOurs) {
  using namespace std::string_literals;
  const std::string hvcC = Box("hvcC", std::string(23, '\0'));
  const std::string ispe = Box("ispe", std::string(12, '\0'));
  struct Case {
    const char* label;
    std::vector<std::string> properties;
    int ipmaBoxes;
    bool turnOnly;
    int turns;
  };
  const Case cases[] = {
      {"no transformation", {hvcC, ispe}, 1, true, 0},
      {"a quarter turn", {hvcC, ispe, Box("irot", "\x01"s)}, 1, true, 1},
      {"three quarters", {hvcC, Box("irot", "\x03"s), ispe}, 1, true, 3},
      {"turn and mirror", {hvcC, ispe, Box("irot", "\x01"s), Box("imir", "\0"s)}, 1, false, 0},
      {"a crop", {hvcC, ispe, Box("clap", std::string(32, '\0'))}, 1, false, 0},
      {"two turns", {hvcC, Box("irot", "\x01"s), Box("irot", "\x01"s)}, 1, false, 0},
      {"two ipma boxes", {hvcC, ispe, Box("irot", "\x02"s)}, 2, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto file = HeifWith(c.properties, c.ipmaBoxes);
    const THeifPrimary primary = ReadHeifPrimary(file);
    EXPECT_EQ(primary.itemType, "hvc1");
    EXPECT_TRUE(primary.hevc);
    EXPECT_EQ(primary.turnOnly, c.turnOnly);
    EXPECT_EQ(primary.quarterTurns, c.turns);
  }
  // Cut anywhere, the meta box no longer fits: the walk stays inside the bytes and claims nothing.
  const auto whole = HeifWith({hvcC, ispe, Box("irot", "\x01"s)});
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const THeifPrimary primary = ReadHeifPrimary(Bytes(whole.data(), size));
    EXPECT_TRUE(primary.itemType.empty() && !primary.turnOnly && !primary.hevc) << size;
  }
}

// Grey coded in the limited range (16 to 235) is stretched to the full range, which libheif
// leaves undone: the grey of the colour picture the files were coded from, at 8, 10 and 12 bits.
TEST(HeifCodecTest, LimitedRangeGreyIsStretched) {
  const std::string root = ModernCorpus();
  if (root.empty()) GTEST_SKIP() << "no shared corpus";
  const std::string dir = root + "/avif-sample-images/";
  std::string error;
  const auto source = test::LoadFile(dir + "plum-blossom-large.png", &error);
  ASSERT_TRUE(source.has_value()) << error;
  const QImage colour = source->convertToFormat(QImage::Format_RGBA8888);
  for (const char* name : {"plum-blossom-large.profile0.8bpc.yuv420.alpha-full.monochrome.avif",
                           "plum-blossom-large.profile2.10bpc.yuv422.alpha-limited.monochrome.avif",
                           "plum-blossom-large.profile2.12bpc.yuv420.alpha-full.monochrome.avif"}) {
    SCOPED_TRACE(name);
    const auto grey = test::LoadFile(dir + name, &error);
    ASSERT_TRUE(grey.has_value()) << error;
    const QImage got = grey->convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(got.size(), colour.size());
    double squares = 0;
    int opaque = 0;
    for (int y = 0; y < got.height(); ++y) {
      const std::uint8_t* want = colour.constScanLine(y);
      const std::uint8_t* have = got.constScanLine(y);
      for (int x = 0; x < got.width(); ++x, want += 4, have += 4) {
        if (want[3] != 255) continue;
        // The files' matrix weighs the channels as BT.709 does.
        const double luma = 0.2126 * want[0] + 0.7152 * want[1] + 0.0722 * want[2];
        squares += (have[0] - luma) * (have[0] - luma);
        ++opaque;
      }
    }
    ASSERT_GT(opaque, 0);
    EXPECT_GT(10 * std::log10(255.0 * 255.0 * opaque / squares), 35.0);
  }
}

// A JPEG-coded item is read by our JPEG reader from where the file's iloc places it: the same
// picture as the file's HEVC-coded twin.
TEST(HeifCodecTest, JpegItemsAreReadFromTheirData) {
  const std::string root = ModernCorpus();
  if (root.empty()) GTEST_SKIP() << "no shared corpus";
  std::string error;
  const auto jpeg = test::LoadFile(root + "/libheif/fuzzing/jpeg32.heif", &error);
  ASSERT_TRUE(jpeg.has_value()) << error;
  const auto hevc = test::LoadFile(root + "/libheif/fuzzing/hevc32.heif", &error);
  ASSERT_TRUE(hevc.has_value()) << error;
  ASSERT_EQ(jpeg->size(), QSize(32, 32));
  EXPECT_GT(test::Psnr(hevc->convertToFormat(QImage::Format_RGBA8888),
                       jpeg->convertToFormat(QImage::Format_RGBA8888)),
            30.0);
}

// Damaged files, and files of codecs no decoder here takes, are refused with a reason.
TEST(HeifCodecTest, DamagedFilesAreRefusedWithAReason) {
  const std::string root = ModernCorpus();
  if (root.empty()) GTEST_SKIP() << "no shared corpus";
  for (const char* name :
       {"pillow-heif/heif_truncated/truncated.heic", "libheif/fuzzing/github_47.heic",
        "libheif/fuzzing/uaf_heif_context.h_117_1.heic", "libheif/fuzzing/vvc32.heif",
        "libheif/fuzzing/region-mask-missing-refs.heic"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(test::LoadFile(root + "/" + name, &error).has_value());
    EXPECT_NE(error.find("Cannot read \""), std::string::npos) << error;
    EXPECT_GT(error.size(), error.find("\": ") + 3) << error;
  }
}

// A picture coded in a way libheif here cannot decode is refused naming that coding; the codecs
// it has (HEVC, AV1) decode, and JPEG through our own reader.
TEST(HeifCodecTest, CodecsWithoutADecoderAreNamed) {
  const std::string root = ModernCorpus();
  if (root.empty()) GTEST_SKIP() << "no shared corpus";
  const std::pair<const char*, const char*> cases[] = {
      {"libheif/fuzzing/vvc32.heif", "holds a VVC picture, which this system cannot decode"},
      {"libheif/fuzzing/avc32.heif", "holds an AVC (H.264) picture"},
      {"libheif/fuzzing/j2k32.heif", "holds a JPEG 2000 picture"},
      {"libheif/tests/data/uncompressed_comp_RGB.heif", "holds an uncompressed (ISO 23001-17)"},
      {"libheif/fuzzing/hevc32.heif", ""},
      {"libheif/fuzzing/avif32.heif", ""},
      {"libheif/fuzzing/jpeg32.heif", ""},
  };
  for (const auto& [name, refusal] : cases) {
    SCOPED_TRACE(name);
    std::string error;
    const auto image = test::LoadFile(root + "/" + name, &error);
    if (*refusal == '\0') {
      EXPECT_TRUE(image.has_value()) << error;
      continue;
    }
    EXPECT_FALSE(image.has_value());
    EXPECT_NE(error.find(std::string("the HEIF file ") + refusal), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace fexo
