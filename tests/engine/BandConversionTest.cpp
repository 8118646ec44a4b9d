// Conversions that go row by row against the same conversions of the whole picture: the same
// bytes, notices and errors, on a table of real files; and the files and settings that must be
// read whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QTemporaryDir>
#include <array>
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

void ExpectSame(const Outcome& whole, const Outcome& bands) {
  EXPECT_EQ(bands.converted, whole.converted);
  EXPECT_EQ(bands.error, whole.error);
  EXPECT_EQ(bands.notice, whole.notice);
  EXPECT_EQ(bands.runNotice, whole.runNotice);
  EXPECT_TRUE(bands.bytes == whole.bytes)
      << "the files differ: " << bands.bytes.size() << " bytes against " << whole.bytes.size();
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

  // The name of a new file of the settings' format.
  static std::string Named(const char* stem, const TConversionSettings& settings) {
    const std::string_view extensions = settings.format->extensions;
    return stem + ("." + std::string(extensions.substr(0, extensions.find(' '))));
  }

  // The source converted as a run converts it when its picture is read whole.
  Outcome Whole(const std::string& source, const TConversionSettings& settings) {
    const TLoadPicture whole = [](const std::string& path, TError& error) {
      return LoadPicture(path, error);
    };
    const std::string name = Named("whole", settings);
    return Placed(ReadAndEncode(source, dir_.path().toStdString(), name, settings, whole),
                  Path(name));
  }

  // The source to PNG, JPEG and BMP: row by row exactly where expected (in that order), and then
  // what the whole way writes.
  void ExpectToEachOutput(const std::string& source, std::array<bool, 3> rowByRow) {
    TConversionSettings jpeg = settings_;
    jpeg.format = &test::Format("jpg");
    TConversionSettings bmp = settings_;
    bmp.format = &test::Format("bmp");
    const TConversionSettings* outputs[] = {&settings_, &jpeg, &bmp};
    for (std::size_t i = 0; i < 3; ++i) {
      const TConversionSettings& settings = *outputs[i];
      SCOPED_TRACE("to " + std::string(settings.format->name));
      const std::optional<Outcome> bands = Bands(source, settings);
      ASSERT_EQ(bands.has_value(), rowByRow[i]);
      if (!bands) continue;
      const Outcome whole = Whole(source, settings);
      ASSERT_TRUE(whole.converted) << whole.error;
      ExpectSame(whole, *bands);
    }
  }

  // A file cut short fails row by row as the whole way fails it, and leaves no file.
  void ExpectCutFailsAsWhole(const std::string& name, const QByteArray& cut) {
    TConversionSettings jpeg = settings_;
    jpeg.format = &test::Format("jpg");
    std::filesystem::remove(Path("bands.jpg"));
    test::WriteFile(Path(name), cut);
    const std::optional<Outcome> bands = Bands(Path(name), jpeg);
    ASSERT_TRUE(bands);
    EXPECT_FALSE(bands->converted);
    ExpectSame(Whole(Path(name), jpeg), *bands);
    EXPECT_FALSE(std::filesystem::exists(Path("bands.jpg")));
  }

  // The source converted row by row; nothing when it does not go that way.
  std::optional<Outcome> Bands(const std::string& source, const TConversionSettings& settings) {
    const std::string name = Named("bands", settings);
    std::optional<TEncodedFile> encoded =
        ConvertInBands(source, dir_.path().toStdString(), name, settings);
    if (!encoded) return std::nullopt;
    return Placed(std::move(*encoded), Path(name));
  }

 protected:
  QTemporaryDir dir_;
  std::string corpus_;
  TConversionSettings settings_;
};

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

// A large picture's PNG data is deflated in many pieces while the rows come; both ways still write
// the same file, and it holds the source's pixels.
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
  EXPECT_FALSE(Bands(corpus_ + "/photos/png/stellarium_m31.png", resized)) << "PNG resized";

  TConversionSettings webp = settings_;
  webp.format = &test::Format("webp");
  EXPECT_FALSE(Bands(photo, webp)) << "to WebP";

  const std::string bmp = corpus_ + "/bmpsuite-2.8/g/pal8rle.bmp";
  ASSERT_TRUE(std::filesystem::exists(bmp));
  EXPECT_FALSE(Bands(bmp, settings_)) << "from a run-length BMP";
  EXPECT_FALSE(std::filesystem::exists(Path("bands.png")));
}

// Big-endian bytes, checksummed chunks and a whole PNG file of given rows, for the files the
// corpus does not have.
QByteArray Big32(quint32 v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(b, 4);
}

QByteArray Chunk(const QByteArray& type, const QByteArray& data) {
  const QByteArray body = type + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
  return Big32(quint32(data.size())) + body + Big32(quint32(crc));
}

// An 8-bit RGB picture of the size, with the chunks before its data and a filter type per row.
QByteArray RgbPng(quint32 width, quint32 height, const QByteArray& before,
                  const std::vector<char>& filters) {
  QByteArray rows;
  for (quint32 y = 0; y < height; ++y) {
    rows += filters[y % filters.size()];
    for (quint32 x = 0; x < width * 3; ++x) rows += char((x * 7 + y * 13) & 255);
  }
  uLongf size = compressBound(uLong(rows.size()));
  QByteArray z(qsizetype(size), '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size,
           reinterpret_cast<const Bytef*>(rows.constData()), uLong(rows.size()));
  z.resize(qsizetype(size));
  const QByteArray header = Big32(width) + Big32(height) + QByteArray("\x08\x02\0\0\0", 5);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + before + Chunk("IDAT", z) +
         Chunk("IEND", {});
}

// Every PNG layout and every pair that goes row by row writes what the whole way writes; the
// layouts a writer does not take row by row, and interlaced files, are read whole.
TEST_F(BandConversionTest, PngAndJpegPairsWriteTheWholePicturesBytes) {
  struct Case {
    const char* label;
    const char* file;
    bool toJpeg;  // goes row by row to JPEG
    bool toPng;   // to PNG
    bool toBmp;   // and to BMP
  };
  const Case cases[] = {
      {"RGB", "pngsuite/png/basn2c08.png", true, true, false},
      {"RGB with gamma", "pngsuite/png/g04n2c08.png", true, true, false},
      {"RGBA", "pngsuite/png/basn6a08.png", true, true, false},
      {"grey", "pngsuite/png/basn0g08.png", true, true, false},
      {"4-bit grey", "pngsuite/png/basn0g04.png", true, false, false},
      {"grey and alpha", "pngsuite/png/basn4a08.png", true, true, false},
      {"palette", "pngsuite/png/basn3p08.png", true, false, false},
      {"2-bit palette", "pngsuite/png/basn3p02.png", true, false, false},
      {"palette with tRNS", "pngsuite/png/tbbn3p08.png", true, false, false},
      {"palette with tRNS over white", "pngsuite/png/tbwn3p08.png", true, false, false},
      {"4-bit grey with a transparent key", "pngsuite/png/tbbn0g04.png", true, false, false},
      {"RGB with a transparent key", "pngsuite/png/tbrn2c08.png", true, true, false},
      {"every filter type", "pngsuite/png/f04n2c08.png", true, true, false},
      {"compressed text", "pngsuite/png/ctzn0g04.png", true, false, false},
      {"EXIF", "pngsuite/png/exif2c08.png", true, true, false},
      {"odd size", "pngsuite/png/s35n3p04.png", true, false, false},
      {"RGBA photo", "photos/png/stellarium_mars.png", true, true, false},
      {"palette photo", "photos/png/stellarium_virgo_cluster.png", true, false, false},
      {"RGB photo", "photos/png/stellarium_m31.png", true, true, false},
      {"1-bit grey", "pngsuite/png/basn0g01.png", false, false, false},
      {"16-bit RGB", "pngsuite/png/basn2c16.png", false, true, false},
      {"16-bit grey", "pngsuite/png/basn0g16.png", false, true, false},
      {"interlaced RGB", "pngsuite/png/basi2c08.png", false, false, false},
      {"interlaced grey", "pngsuite/png/basi0g08.png", false, false, false},
      {"JPEG photo with EXIF and XMP", "photos/jpeg/mate_Aqua.jpg", true, true, true},
      {"grey JPEG", "libjpeg-turbo-testimages/testimggray.jpg", true, true, false},
  };
  TConversionSettings jpeg = settings_;
  jpeg.format = &test::Format("jpg");
  TConversionSettings lowStripped = jpeg;
  lowStripped.quality = 40;
  lowStripped.stripMetadata = true;
  TConversionSettings bmp = settings_;
  bmp.format = &test::Format("bmp");
  for (const Case& c : cases) {
    const std::string source = corpus_ + "/" + c.file;
    ASSERT_TRUE(std::filesystem::exists(source)) << source;
    for (const TConversionSettings& settings : {jpeg, lowStripped, settings_, bmp}) {
      const bool toJpeg = settings.format == jpeg.format;
      const bool toBmp = settings.format == bmp.format;
      SCOPED_TRACE(std::string(c.label) +
                   (toJpeg  ? " to JPEG"
                    : toBmp ? " to BMP"
                            : " to PNG") +
                   (settings.stripMetadata ? ", stripped" : ""));
      const std::optional<Outcome> bands = Bands(source, settings);
      if (!(toJpeg ? c.toJpeg : toBmp ? c.toBmp : c.toPng)) {
        EXPECT_FALSE(bands) << "converted row by row";
        continue;
      }
      ASSERT_TRUE(bands) << "not converted row by row";
      const Outcome whole = Whole(source, settings);
      ASSERT_TRUE(whole.converted) << whole.error;
      ExpectSame(whole, *bands);
    }
  }
}

// libpng's test pictures: every depth and colour type with and without tRNS, gamma, sRGB and
// linear colour spaces, and palette pictures whose pixels reach beyond their palette. Whatever goes
// row by row writes the whole way's bytes.
TEST_F(BandConversionTest, LibpngTestPicturesMatchTheWholeWay) {
  TConversionSettings jpeg = settings_;
  jpeg.format = &test::Format("jpg");
  int banded = 0;
  int toPng = 0;
  for (const char* folder : {"testpngs", "testpngs/badpal"}) {
    const std::string dir = corpus_ + "/libpng-contrib/" + folder;
    for (const std::string& name : test::FolderEntries(dir)) {
      if (!name.ends_with(".png")) continue;
      std::string source = dir;
      source += '/';
      source += name;
      SCOPED_TRACE(source);
      if (const std::optional<Outcome> bands = Bands(source, jpeg)) {
        ++banded;
        ExpectSame(Whole(source, jpeg), *bands);
      }
      if (const std::optional<Outcome> bands = Bands(source, settings_)) {
        ++toPng;
        ExpectSame(Whole(source, settings_), *bands);
      }
    }
  }
  // To JPEG the 8-bit and smaller grey, palette and RGB pictures at least; to PNG the 8- and
  // 16-bit grey and RGB ones, with alpha or not.
  EXPECT_GE(banded, 60);
  EXPECT_GE(toPng, 8);
}

TEST_F(BandConversionTest, DamagedPngSourcesFailAsWholeAndLeaveNoFile) {
  const QByteArray photo = test::ReadFile(corpus_ + "/photos/png/stellarium_mars.png");
  const QByteArray fine = RgbPng(40, 30, {}, {0, 1, 2, 3, 4});
  // Row 20 of 30 names filter type 9: the first 20 rows are written before it is found.
  std::vector<char> filters(30, 1);
  filters[20] = 9;
  // A file cut inside a chunk after its data holds every row, and is still damaged.
  const QByteArray withText = fine.left(fine.size() - 12) +
                              Chunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(30, 'x')) +
                              Chunk("IEND", {});
  const QByteArray cutText = withText.left(withText.size() - 30);
  struct Case {
    const char* label;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"cut in its picture data", photo.left(photo.size() / 2)},
      {"cut inside a chunk after its rows", cutText},
      {"cut after its header", fine.left(33)},
      {"an unknown filter type", RgbPng(40, 30, {}, filters)},
      {"a damaged checksum", QByteArray(fine).replace(30, 1, "\x7f")},
      {"not a PNG", "GIF89a not a PNG at all"},
  };
  TConversionSettings jpeg = settings_;
  jpeg.format = &test::Format("jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::WriteFile(Path("damaged.png"), c.bytes);
    const std::optional<Outcome> bands = Bands(Path("damaged.png"), jpeg);
    ASSERT_TRUE(bands);
    EXPECT_FALSE(bands->converted);
    EXPECT_FALSE(bands->error.empty());
    ExpectSame(Whole(Path("damaged.png"), jpeg), *bands);
    EXPECT_FALSE(std::filesystem::exists(Path("bands.jpg")));
  }
  test::WriteFile(Path("fine.png"), fine);
  const std::optional<Outcome> bands = Bands(Path("fine.png"), jpeg);
  ASSERT_TRUE(bands && bands->converted) << "the file every damaged one is made of";
}

TEST_F(BandConversionTest, PngTurnedByItsExifIsReadWhole) {
  // Big-endian EXIF with one entry: orientation 6.
  const QByteArray exif("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
  test::WriteFile(Path("turned.png"), RgbPng(8, 4, Chunk("eXIf", exif), {0}));
  TConversionSettings jpeg = settings_;
  jpeg.format = &test::Format("jpg");
  EXPECT_FALSE(Bands(Path("turned.png"), jpeg));
  EXPECT_TRUE(Whole(Path("turned.png"), jpeg).converted);
}

// Bitmaps of every uncompressed layout go row by row, bottom-up and top-down, and write what the
// whole way writes; run-length and embedded ones are read whole; a cut one fails as the whole way
// fails it, leaving no file.
TEST_F(BandConversionTest, UncompressedBitmapsGoRowByRowAsTheWholeWay) {
  const struct {
    const char* file;
    std::array<bool, 3> toPngJpegBmp;
  } cases[] = {
      {"g/rgb24.bmp", {true, true, true}},         {"g/rgb32.bmp", {true, true, true}},
      {"g/rgb32bf.bmp", {true, true, true}},       {"g/rgb16.bmp", {true, true, true}},
      {"g/rgb16-565.bmp", {true, true, true}},     {"g/pal8.bmp", {false, true, false}},
      {"g/pal8topdown.bmp", {false, true, false}}, {"g/pal4.bmp", {false, true, false}},
      {"g/pal1.bmp", {false, true, false}},        {"q/rgba32-1.bmp", {true, true, false}},
      {"g/pal8rle.bmp", {false, false, false}},    {"g/pal4rle.bmp", {false, false, false}},
      {"q/rgb24jpeg.bmp", {false, false, false}},  {"q/rgb24png.bmp", {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = corpus_ + "/bmpsuite-2.8/" + c.file;
    ASSERT_TRUE(std::filesystem::exists(source)) << source;
    ExpectToEachOutput(source, c.toPngJpegBmp);
  }
  const QByteArray full = test::ReadFile(corpus_ + "/bmpsuite-2.8/g/rgb24.bmp");
  ExpectCutFailsAsWhole("cut.bmp", full.left(full.size() - 500));
}

// An any-map of the kind with the header's maximum, its samples a pattern of the size.
QByteArray AnyMap(char kind, int width, int height, int maxval) {
  const bool bitmap = kind == '4' || kind == '1';
  const int channels = kind == '6' || kind == '3' ? 3 : 1;
  QByteArray file = "P" + QByteArray(1, kind) + "\n# made by the test\n" +
                    QByteArray::number(width) + " " + QByteArray::number(height) + "\n";
  if (!bitmap) file += QByteArray::number(maxval) + "\n";
  for (int y = 0; y < height; ++y) {
    if (kind == '4') {
      for (int x = 0; x < width; x += 8) file += char((x * 37 + y * 11) & 255);
      continue;
    }
    for (int x = 0; x < width * channels; ++x) {
      const int v = (x * 97 + y * 31) % (maxval + 1);
      if (kind == '3' || kind == '2') {
        file += QByteArray::number(v) + ' ';
      } else if (maxval > 255) {
        file += char(v >> 8);
        file += char(v & 255);
      } else {
        file += char(v);
      }
    }
  }
  return file;
}

// Raw any-maps of every kind go row by row and write what the whole way writes; plain ones are
// read whole; a cut one fails as the whole way fails it, leaving no file.
TEST_F(BandConversionTest, RawAnyMapsGoRowByRowAsTheWholeWay) {
  const struct {
    const char* label;
    const char* name;
    QByteArray bytes;
    std::array<bool, 3> toPngJpegBmp;
  } cases[] = {
      {"8-bit colour", "colour.ppm", AnyMap('6', 37, 23, 255), {true, true, true}},
      {"colour of maximum 100", "scaled.ppm", AnyMap('6', 20, 9, 100), {true, true, true}},
      {"8-bit grey", "grey.pgm", AnyMap('5', 33, 17, 255), {true, true, false}},
      {"16-bit grey", "deep.pgm", AnyMap('5', 19, 7, 65535), {true, false, false}},
      {"16-bit colour of maximum 1000", "deep.ppm", AnyMap('6', 19, 7, 1000), {true, false, false}},
      {"bitmap", "bits.pbm", AnyMap('4', 21, 13, 1), {true, true, false}},
      {"plain colour", "plain.ppm", AnyMap('3', 9, 5, 255), {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::WriteFile(Path(c.name), c.bytes);
    ExpectToEachOutput(Path(c.name), c.toPngJpegBmp);
  }
  const QByteArray full = AnyMap('6', 37, 23, 255);
  ExpectCutFailsAsWhole("cut.ppm", full.left(full.size() - 200));
}

}  // namespace
}  // namespace fexo
