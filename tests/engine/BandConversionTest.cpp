// Conversions that go row by row against the same conversions of the whole picture: the same
// bytes, notices and errors, on a table of real files; and the files and settings that must be
// read whole.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "engine/BandConversion.h"
#include "engine/FileConversion.h"
#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

struct Outcome {
  bool converted = false;
  QByteArray bytes;
  std::string error;
  std::string notice;
  std::string runNotice;
};

// The file placed at target, or the error, with the notices.
Outcome Placed(TEncodedFile encoded, const std::string& target) {
  Outcome out;
  out.notice = encoded.notice;
  out.runNotice = encoded.runNotice;
  if (encoded.error) {
    out.error = encoded.error->Message();
    return out;
  }
  EXPECT_EQ(encoded.file.PlaceAt(target, true), 0) << target;
  out.converted = true;
  out.bytes = test::ReadFile(target);
  return out;
}

class BandConversionTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    corpus_ = test::CorpusDir();
    if (corpus_.empty()) GTEST_SKIP() << "the shared picture corpus is absent";
    settings_.format = &test::Format("png");
  }

  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

  // The source converted as a run converts it when its picture is read whole.
  Outcome Whole(const std::string& source, const TConversionSettings& settings) {
    const TLoadPicture whole = [](const std::string& path, TError& error) {
      return LoadPicture(path, error);
    };
    return Placed(ReadAndEncode(source, dir_.path().toStdString(), "whole.png", settings, whole),
                  Path("whole.png"));
  }

  // The source converted row by row; nothing when it does not go that way.
  std::optional<Outcome> Bands(const std::string& source, const TConversionSettings& settings) {
    std::optional<TEncodedFile> encoded =
        ConvertInBands(source, dir_.path().toStdString(), "bands.png", settings);
    if (!encoded) return std::nullopt;
    return Placed(std::move(*encoded), Path("bands.png"));
  }

 protected:
  QTemporaryDir dir_;
  std::string corpus_;
  TConversionSettings settings_;
};

void ExpectSame(const Outcome& whole, const Outcome& bands) {
  EXPECT_EQ(bands.converted, whole.converted);
  EXPECT_EQ(bands.error, whole.error);
  EXPECT_EQ(bands.notice, whole.notice);
  EXPECT_EQ(bands.runNotice, whole.runNotice);
  EXPECT_TRUE(bands.bytes == whole.bytes)
      << "the files differ: " << bands.bytes.size() << " bytes against " << whole.bytes.size();
}

TEST_F(BandConversionTest, JpegToPngWritesTheWholePicturesBytes) {
  struct Case {
    const char* label;
    const char* file;
  };
  const Case cases[] = {
      {"baseline photo", "photos/jpeg/mate_Aqua.jpg"},
      {"photo whose XMP cannot be read", "photos/jpeg/plasma_ColdRipple.jpg"},
      {"progressive photo", "photos/jpeg/mate_FreshFlower.jpg"},
      {"orientation 1 stated", "photos/jpeg/mate_Wood.jpg"},
      {"grey", "libjpeg-turbo-testimages/testimggray.jpg"},
      {"arithmetic coding", "libjpeg-turbo-testimages/testimgari.jpg"},
      {"restart markers", "image-rs-jpeg-decoder/tests/reftest/images/restarts.jpg"},
      {"orientation 1 of the examples", "exif-orientation-examples/Landscape_1.jpg"},
  };
  TConversionSettings stripped = settings_;
  stripped.stripMetadata = true;
  stripped.pngCompression = TPngCompression::Fast;
  for (const Case& c : cases) {
    for (const TConversionSettings& settings : {settings_, stripped}) {
      SCOPED_TRACE(std::string(c.label) + (settings.stripMetadata ? ", stripped" : ""));
      const std::string source = corpus_ + "/" + c.file;
      ASSERT_TRUE(std::filesystem::exists(source)) << source;
      const std::optional<Outcome> bands = Bands(source, settings);
      ASSERT_TRUE(bands) << "not converted row by row";
      const Outcome whole = Whole(source, settings);
      ASSERT_TRUE(whole.converted) << whole.error;
      ExpectSame(whole, *bands);
    }
  }
}

// Past 64 MiB of filtered rows the PNG data is deflated as a stream while the rows come; both
// ways still write the same file, and it holds the source's pixels.
TEST_F(BandConversionTest, LargePicturesAreDeflatedAsTheyComeAndMatch) {
  QImage large(4700, 4700, QImage::Format_RGB32);
  for (int y = 0; y < large.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(large.scanLine(y));
    for (int x = 0; x < large.width(); ++x) line[x] = qRgb(x * 7 + y, (x ^ y) & 255, (x * y) >> 8);
  }
  const std::string source = Path("large.jpg");
  test::WriteFile(source, test::EncodedWith(large, "jpg"));
  const std::optional<Outcome> bands = Bands(source, settings_);
  ASSERT_TRUE(bands);
  ASSERT_TRUE(bands->converted) << bands->error;
  ExpectSame(Whole(source, settings_), *bands);
  const std::optional<QImage> decoded = test::LoadFile(source);
  const std::optional<QImage> written = test::LoadFile(Path("bands.png"));
  ASSERT_TRUE(decoded && written);
  EXPECT_TRUE(test::SamePixels(*decoded, *written));
}

TEST_F(BandConversionTest, DamagedAndMissingSourcesFailAsWhole) {
  const QByteArray photo = test::ReadFile(corpus_ + "/photos/jpeg/mate_Aqua.jpg");
  test::WriteFile(Path("cut.jpg"), photo.left(photo.size() / 2));
  test::WriteFile(Path("empty.jpg"), {});
  test::WriteFile(Path("notjpeg.jpg"), "GIF89a not a JPEG at all");
  for (const char* name : {"cut.jpg", "empty.jpg", "notjpeg.jpg", "missing.jpg"}) {
    SCOPED_TRACE(name);
    const std::optional<Outcome> bands = Bands(Path(name), settings_);
    ASSERT_TRUE(bands);
    EXPECT_FALSE(bands->converted);
    EXPECT_FALSE(bands->error.empty());
    ExpectSame(Whole(Path(name), settings_), *bands);
    EXPECT_FALSE(std::filesystem::exists(Path("bands.png")));
  }
}

TEST_F(BandConversionTest, PicturesToTurnOrResizeAndOtherPairsAreReadWhole) {
  const std::string turned = corpus_ + "/exif-orientation-examples/Landscape_6.jpg";
  EXPECT_FALSE(Bands(turned, settings_)) << "a picture its orientation turns";

  const std::string photo = corpus_ + "/photos/jpeg/mate_Dune.jpg";
  TConversionSettings resized = settings_;
  resized.resize.mode = TResizeMode::LongEdge;
  resized.resize.width = 100;
  EXPECT_FALSE(Bands(photo, resized)) << "resized";

  TConversionSettings jpeg = settings_;
  jpeg.format = &test::Format("jpg");
  EXPECT_FALSE(Bands(photo, jpeg)) << "to JPEG";

  const std::string png = corpus_ + "/photos/png/stellarium_m31.png";
  EXPECT_FALSE(Bands(png, settings_)) << "from PNG";
  EXPECT_FALSE(std::filesystem::exists(Path("bands.png")));
}

}  // namespace
}  // namespace fexo
