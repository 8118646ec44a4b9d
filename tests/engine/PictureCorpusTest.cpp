// Real-world pictures from the shared corpus: every file loads or fails with a clear message,
// what loads converts faithfully, orientation is applied, photos convert on disk.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/PictureIO.h"
#include "platform/Path.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

struct CorpusFile {
  std::string path;     // relative to the corpus folder
  std::string content;  // the format its first bytes show
};

std::vector<CorpusFile> CorpusIndex(const std::string& corpus) {
  std::vector<CorpusFile> files;
  std::ifstream index(corpus + "/INDEX.tsv");
  std::string line;
  std::getline(index, line);  // column names
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    CorpusFile file;
    std::string size;
    std::string sha;
    std::getline(fields, file.path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, sha, '\t');
    std::getline(fields, file.content, '\t');
    files.push_back(file);
  }
  return files;
}

// Readers that take the same files: icons and cursors; the three any-map kinds; bitmaps and
// OS/2 bitmap arrays.
std::string Family(const std::string& format) {
  if (format == "cur" || format == "ico") return "ico";
  if (format.rfind("bmp", 0) == 0) return "bmp";
  if (format.rfind("pnm", 0) == 0 || format == "pbm" || format == "pgm" || format == "ppm") {
    return "pnm";
  }
  return format;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Files that are valid pictures of a kind our readers take.
bool MustLoad(const std::string& path) {
  const std::string name = path::FileName(path);
  return (StartsWith(path, "pngsuite/png/") && name[0] != 'x') ||
         StartsWith(path, "bmpsuite-2.8/g/") || StartsWith(path, "exif-orientation-examples/") ||
         (StartsWith(path, "sdl2-image-tests/") && path::Extension(path) != ".pnm");
}

// Damaged by design.
bool MustFail(const std::string& path) {
  return (StartsWith(path, "pngsuite/png/x")) ||
         StartsWith(path, "libpng-contrib/testpngs/crashers/huge_");
}

QImage EncodeAndDecode(const QImage& image, std::string_view format, std::string* error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!test::EncodeWith(image, format, buffer, error)) return {};
  return QImage::fromData(bytes, format == "jpg" ? "jpeg" : format.data());
}

QImage Prepared(const QImage& image, std::string_view format) {
  return PrepareForFormat(image, test::Format(format).carries);
}

class PictureCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corpus_ = test::CorpusDir();
    if (corpus_.empty()) GTEST_SKIP() << "the shared picture corpus is absent";
  }
  std::string corpus_;
};

// Every file other than the photos: loads, or fails with a message naming it. Misnamed files and
// files damaged by design fail; valid ones load and survive all three encoders, the lossless
// ones pixel for pixel. Pictures above 1 MP are left to the photo tests to keep this quick.
TEST_F(PictureCorpusTest, EveryFileLoadsOrFailsCleanlyAndWhatLoadsConvertsFaithfully) {
  int loaded = 0;
  int refused = 0;
  for (const auto& file : CorpusIndex(corpus_)) {
    if (StartsWith(file.path, "photos/")) continue;
    SCOPED_TRACE(file.path);
    const std::string full = corpus_ + "/" + file.path;
    const TPictureFormat* readerFormat = FormatForExtension(path::Extension(file.path));
    std::string reader = readerFormat ? std::string(readerFormat->name) : std::string();
    for (char& c : reader) c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool misnamed = Family(reader) != Family(file.content);
    std::string error;
    const auto image = test::LoadFile(full, &error);
    if (!image) {
      ++refused;
      EXPECT_NE(error.find(full), std::string::npos) << error;
      EXPECT_FALSE(MustLoad(file.path)) << error;
      continue;
    }
    ++loaded;
    EXPECT_FALSE(misnamed || MustFail(file.path)) << "read although " << file.content;
    if (qint64(image->width()) * image->height() > 1000000) continue;
    const QImage png = EncodeAndDecode(*image, "png", &error);
    EXPECT_TRUE(test::SamePixels(Prepared(*image, "png"), png)) << error;
    const QImage bmp = EncodeAndDecode(*image, "bmp", &error);
    EXPECT_TRUE(test::SamePixels(Prepared(*image, "bmp"), bmp)) << error;
    EXPECT_EQ(EncodeAndDecode(*image, "jpg", &error).size(), image->size()) << error;
  }
  EXPECT_GT(loaded, 1000);
  EXPECT_GT(refused, 100);
}

// The same photo stored with each EXIF orientation looks the same once loaded.
TEST_F(PictureCorpusTest, ExifOrientationIsApplied) {
  const std::string folder = corpus_ + "/exif-orientation-examples/";
  const auto upright = test::LoadFile(folder + "Landscape_1.jpg", nullptr);
  ASSERT_TRUE(upright.has_value());
  for (int k = 2; k <= 8; ++k) {
    SCOPED_TRACE(k);
    const auto image = test::LoadFile(folder + "Landscape_" + std::to_string(k) + ".jpg", nullptr);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->size(), upright->size());
    // Re-encoded for each orientation, so not identical; a wrong turn scores far lower.
    EXPECT_GT(test::Psnr(*upright, *image), 25.0);
  }
}

// A sample of the photographs, written to disk in all three formats under names and folders
// with non-ASCII letters: lossless targets equal the decoded source, JPEG keeps 30 dB PSNR.
TEST_F(PictureCorpusTest, PhotosConvertToAllThreeFormats) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString() + "/Fotos ÄÖÜ é";
  std::filesystem::create_directory(folder);
  const std::pair<const char*, const char*> sample[] = {
      {"photos/jpeg/mate_GreenMeadow.jpg", "Wiese ä.jpg"},
      {"photos/png/stellarium_mars.png", "Mars ü.png"},  // with alpha
  };
  for (const auto& [source, name] : sample) {
    SCOPED_TRACE(source);
    const std::string copy = folder + "/" + name;
    std::filesystem::copy_file(corpus_ + "/" + source, copy);
    std::string error;
    const auto image = test::LoadFile(copy, &error);
    ASSERT_TRUE(image.has_value()) << error;
    for (const char* format : {"png", "bmp", "jpg"}) {
      const std::string target = folder + "/out ß" + test::Format(format).WrittenExtension();
      ASSERT_TRUE(test::SaveFile(*image, target, format, &error)) << error;
      const QImage written = QImage::fromData(test::ReadFile(target));
      const QImage expected = Prepared(*image, format);
      if (std::string_view(format) == "jpg") {
        EXPECT_GT(test::Psnr(expected, written), 30.0);
      } else {
        EXPECT_TRUE(test::SamePixels(expected, written));
      }
    }
  }
}

}  // namespace
}  // namespace fexo
