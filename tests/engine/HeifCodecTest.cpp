// HEIC/HEIF through the format table, against the pictures the corpus's files were coded from:
// every bit depth and alpha, the transformations applied once, damaged files refused.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <utility>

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
    const std::string source = root + "/pillow-heif/non_heif/" + stem + ".png";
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
// it has (HEVC, AV1) decode.
TEST(HeifCodecTest, CodecsWithoutADecoderAreNamed) {
  const std::string root = ModernCorpus();
  if (root.empty()) GTEST_SKIP() << "no shared corpus";
  const std::pair<const char*, const char*> cases[] = {
      {"libheif/fuzzing/vvc32.heif", "holds a VVC picture, which this system cannot decode"},
      {"libheif/fuzzing/avc32.heif", "holds an AVC (H.264) picture"},
      {"libheif/fuzzing/jpeg32.heif", "holds a JPEG picture"},
      {"libheif/fuzzing/j2k32.heif", "holds a JPEG 2000 picture"},
      {"libheif/tests/data/uncompressed_comp_RGB.heif", "holds an uncompressed (ISO 23001-17)"},
      {"libheif/fuzzing/hevc32.heif", ""},
      {"libheif/fuzzing/avif32.heif", ""},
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
