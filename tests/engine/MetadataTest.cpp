// The source's EXIF, XMP and IPTC through a run: kept and fitted to the written picture, stripped
// on request, left out with a notice when damaged, oversized or beyond what a format holds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QTemporaryDir>
#include <map>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "engine/ConversionRun.h"
#include "engine/MetadataBlocks.h"
#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

// What a file holds, as libexiv2 reads it.
struct TFileMetadata {
  std::map<std::string, std::string> exif;  // key: value as text
  std::map<std::string, std::string> xmp;
  std::map<std::string, std::string> iptc;
  bool icc = false;
};

TFileMetadata ReadMetadata(const std::string& path) {
  TFileMetadata out;
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  for (const auto& d : image->exifData()) out.exif[d.key()] = d.value().toString();
  for (const auto& d : image->xmpData()) out.xmp[d.key()] = d.value().toString();
  for (const auto& d : image->iptcData()) out.iptc[d.key()] = d.value().toString();
  out.icc = image->iccProfileDefined();
  return out;
}

// 40 x 20: the left half red, the right half blue, with a colour profile.
QImage Landscape() {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  }
  image.setColorSpace(QColorSpace::SRgb);
  return image;
}

// A camera's JPEG of the landscape to be shown turned a quarter clockwise (orientation 6), with
// a thumbnail, a date taken, XMP and IPTC.
void WriteCameraJpeg(const std::string& path) {
  test::WriteFile(path, test::EncodedWith(Landscape(), "jpg"));
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "TestCam";
  exif["Exif.Image.Orientation"] = std::uint16_t(6);
  exif["Exif.Photo.DateTimeOriginal"] = "2021:05:04 10:11:12";
  exif["Exif.Photo.PixelXDimension"] = std::uint32_t(40);
  exif["Exif.Photo.PixelYDimension"] = std::uint32_t(20);
  const QByteArray thumbnail = test::EncodedWith(QImage(8, 4, QImage::Format_RGB32), "jpg");
  Exiv2::ExifThumb(exif).setJpegThumbnail(
      reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()), long(thumbnail.size()));
  image->setExifData(exif);
  Exiv2::XmpData xmp;
  xmp["Xmp.dc.title"] = "Harbour";
  xmp["Xmp.tiff.Orientation"] = "6";
  image->setXmpData(xmp);
  Exiv2::IptcData iptc;
  iptc["Iptc.Application2.Caption"] = "Boats at dawn";
  image->setIptcData(iptc);
  image->writeMetadata();
}

std::string Value(const std::map<std::string, std::string>& values, const std::string& key) {
  const auto at = values.find(key);
  return at == values.end() ? "(none)" : at->second;
}

// The picture encoded in the format with the metadata it carries, as a run writes it.
QByteArray EncodedWithMetadata(const QImage& image, const char* format) {
  TConversionSettings settings;
  settings.format = &test::Format(format);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  TError error;
  std::string notice;
  EXPECT_TRUE(EncodeWithMetadata(image, settings, out, error, notice)) << error.reason;
  EXPECT_EQ(notice, "");
  return out.data();
}

// The picture with the metadata of a file kept, as a load keeps it.
void KeepMetadataOf(const std::string& path, QImage& image) {
  const QByteArray file = test::ReadFile(path);
  KeepSourceMetadata(
      Bytes(reinterpret_cast<const std::uint8_t*>(file.constData()), std::size_t(file.size())),
      image);
}

class MetadataTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

  // Converts each source into the format with the settings, all in one run.
  TRunReport Convert(const std::vector<std::pair<std::string, std::string>>& sourceAndFormat,
                     const TConversionSettings& base = {}) {
    std::vector<TConversionJob> jobs;
    for (const auto& [source, format] : sourceAndFormat) {
      TConversionJob job;
      job.id = jobs.size();
      job.source = Path(source);
      job.settings = base;
      job.settings.prefix = "new_";
      job.settings.format = &test::Format(format);
      jobs.push_back(std::move(job));
    }
    TRunReport report;
    std::mutex mutex;
    RunBatch(jobs, TRunOptions{}, [&](const FileOutcome& outcome) {
      std::lock_guard lock(mutex);
      report.Add(outcome);
    });
    return report;
  }

  QTemporaryDir dir_;
};

constexpr const char* kWrittenFormats[] = {"jpg", "png", "webp", "tif", "avif"};

TEST_F(MetadataTest, TurnedPhotoKeepsItsMetadataFittedToTheWrittenPicture) {
  WriteCameraJpeg(Path("camera.jpg"));
  std::vector<std::pair<std::string, std::string>> jobs;
  for (const char* format : kWrittenFormats) jobs.emplace_back("camera.jpg", format);
  const TRunReport report = Convert(jobs);
  ASSERT_EQ(report.totals.converted, std::size(kWrittenFormats));
  EXPECT_TRUE(report.noted.empty()) << report.noted.front();
  // WebP and AVIF hold no IPTC: told once each; the caption reaches them only through XMP when a
  // tool mirrors it.
  EXPECT_EQ(report.runNotices,
            (std::vector<std::string>{"IPTC left out: a WebP file cannot hold it (its XMP can)",
                                      "IPTC left out: an AVIF file cannot hold it (its XMP can)"}));

  for (const char* format : kWrittenFormats) {
    const std::string target = Path(std::string("new_camera.") + format);
    SCOPED_TRACE(target);
    // Turned once: upright, 20 x 40, red above blue, and read again it stays so.
    const std::optional<QImage> picture = test::LoadFile(target);
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->size(), QSize(20, 40));
    EXPECT_GT(qRed(picture->pixel(10, 5)), 200);
    EXPECT_GT(qBlue(picture->pixel(10, 35)), 200);

    const TFileMetadata meta = ReadMetadata(target);
    EXPECT_EQ(Value(meta.exif, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(Value(meta.exif, "Exif.Image.Make"), "TestCam");
    EXPECT_EQ(Value(meta.exif, "Exif.Photo.DateTimeOriginal"), "2021:05:04 10:11:12");
    EXPECT_EQ(Value(meta.exif, "Exif.Photo.PixelXDimension"), "20");
    EXPECT_EQ(Value(meta.exif, "Exif.Photo.PixelYDimension"), "40");
    for (const auto& [key, value] : meta.exif)
      EXPECT_NE(key.rfind("Exif.Thumbnail.", 0), 0u) << key;
    EXPECT_EQ(Value(meta.xmp, "Xmp.dc.title"), "lang=\"x-default\" Harbour");
    EXPECT_EQ(Value(meta.xmp, "Xmp.tiff.Orientation"), "1");
    const bool holdsIptc = format != std::string("webp") && format != std::string("avif");
    EXPECT_EQ(Value(meta.iptc, "Iptc.Application2.Caption"),
              holdsIptc ? "Boats at dawn" : "(none)");
    EXPECT_TRUE(meta.icc);
  }
}

TEST_F(MetadataTest, StripLeavesOnlyTheColourProfile) {
  WriteCameraJpeg(Path("camera.jpg"));
  std::vector<std::pair<std::string, std::string>> jobs;
  for (const char* format : kWrittenFormats) jobs.emplace_back("camera.jpg", format);
  TConversionSettings strip;
  strip.stripMetadata = true;
  const TRunReport report = Convert(jobs, strip);
  ASSERT_EQ(report.totals.converted, std::size(kWrittenFormats));
  EXPECT_TRUE(report.runNotices.empty());
  for (const char* format : kWrittenFormats) {
    const std::string name = std::string("new_camera.") + format;
    SCOPED_TRACE(name);
    const TFileMetadata meta = ReadMetadata(Path(name));
    // A TIFF's own directory describes its pixels; nothing of the camera's may remain.
    for (const auto& [key, value] : meta.exif) {
      EXPECT_TRUE(key.rfind("Exif.Image.", 0) == 0 && key != "Exif.Image.Make" &&
                  key != "Exif.Image.ExifTag")
          << key << " = " << value;
    }
    EXPECT_TRUE(meta.xmp.empty());
    EXPECT_TRUE(meta.iptc.empty());
    EXPECT_TRUE(meta.icc);
  }
}

// The metadata step rewrites the encoded file (libexiv2 rebuilds a TIFF's directories): deep
// samples and alpha come back as they went in.
TEST_F(MetadataTest, PuttingTheBlocksInLeavesThePixelsAsEncoded) {
  WriteCameraJpeg(Path("camera.jpg"));
  QImage deep(29, 17, QImage::Format_RGBA64);
  for (int y = 0; y < deep.height(); ++y) {
    for (int x = 0; x < deep.width(); ++x) {
      deep.setPixelColor(x, y,
                         QColor::fromRgba64(quint16(x * 2000 + 7), quint16(y * 3000 + 3),
                                            quint16(x * y * 90), quint16(65535 - x * 1000)));
    }
  }
  KeepMetadataOf(Path("camera.jpg"), deep);
  ASSERT_FALSE(SourceMetadata(deep).exif.isEmpty());
  for (const char* format : {"png", "tif"}) {
    SCOPED_TRACE(format);
    const std::string path = Path(std::string("deep.") + format);
    test::WriteFile(path, EncodedWithMetadata(deep, format));
    const std::string plainPath = Path(std::string("plain.") + format);
    test::WriteFile(plainPath, test::EncodedWith(deep, format));
    const std::optional<QImage> back = test::LoadFile(path);
    const std::optional<QImage> plain = test::LoadFile(plainPath);
    ASSERT_TRUE(back.has_value() && plain.has_value());
    EXPECT_EQ(back->format(), plain->format());
    EXPECT_TRUE(test::SamePixels(*plain, *back));
    EXPECT_EQ(Value(ReadMetadata(path).exif, "Exif.Photo.DateTimeOriginal"), "2021:05:04 10:11:12");
  }
}

// Palette pictures go to the picture library's PNG writer, which writes every text entry it is
// given: the engine's own entries must not reach it.
TEST_F(MetadataTest, PalettePngGetsTheBlocksAndNoEngineText) {
  WriteCameraJpeg(Path("camera.jpg"));
  QImage palette = Landscape().convertToFormat(QImage::Format_Indexed8);
  KeepMetadataOf(Path("camera.jpg"), palette);
  test::WriteFile(Path("palette.png"), EncodedWithMetadata(palette, "png"));
  const QImage back(QString::fromStdString(Path("palette.png")));
  ASSERT_EQ(back.format(), QImage::Format_Indexed8);
  // Only the blocks, which the picture library reads as text too.
  QStringList keys = back.textKeys();
  keys.sort();
  EXPECT_EQ(keys.join(", ").toStdString(), "Raw profile type iptc, XML:com.adobe.xmp");
  const TFileMetadata meta = ReadMetadata(Path("palette.png"));
  EXPECT_EQ(Value(meta.exif, "Exif.Photo.DateTimeOriginal"), "2021:05:04 10:11:12");
  EXPECT_EQ(Value(meta.iptc, "Iptc.Application2.Caption"), "Boats at dawn");
}

// A JPEG of the landscape with an APP1 segment of the bytes given, right after its start.
QByteArray JpegWithApp1(const QByteArray& body) {
  QByteArray jpeg = test::EncodedWith(Landscape(), "jpg");
  QByteArray segment("\xff\xe1", 2);
  const int length = int(body.size()) + 2;
  segment.append(char(length >> 8)).append(char(length & 0xff)).append(body);
  jpeg.insert(2, segment);
  return jpeg;
}

TEST_F(MetadataTest, DamagedOrOversizedBlocksAreLeftOutAndTheFileStillConverts) {
  // An Exif directory claiming 0x7fff entries in 20 bytes.
  const QByteArray damagedExif =
      JpegWithApp1(QByteArray("Exif\0\0II*\0\x08\0\0\0\xff\x7f\x0f\x01\x02\0\x05\0\0\0", 24));
  // An XMP packet that is no XML.
  const QByteArray damagedXmp =
      JpegWithApp1(QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta <<<", 44));
  // A PNG whose eXIf holds a description larger than the block limit: "II*\0", one directory
  // of one ASCII entry whose 80 KiB follow it.
  const std::uint32_t textSize = 80 * 1024;
  QByteArray big("II*\0\x08\0\0\0\x01\0\x0e\x01\x02\0", 14);
  for (const std::uint32_t value : {textSize, std::uint32_t(26), std::uint32_t(0)}) {
    for (int shift = 0; shift < 32; shift += 8) big.append(char(value >> shift));
  }
  big.append(QByteArray(qsizetype(textSize) - 1, 'x')).append('\0');
  QByteArray oversized = test::EncodedWith(Landscape(), "png");
  {
    QByteArray chunk = "eXIf" + big;
    const auto crc = std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size())));
    QByteArray framed;
    for (int shift = 24; shift >= 0; shift -= 8) framed.append(char(big.size() >> shift));
    framed.append(chunk);
    for (int shift = 24; shift >= 0; shift -= 8) framed.append(char(crc >> shift));
    oversized.insert(33, framed);  // after the signature and the header
  }
  const struct {
    const char* name;
    QByteArray bytes;
    const char* notice;
  } cases[] = {
      {"damaged-exif.jpg", damagedExif, "metadata left out: the source's EXIF"},
      {"damaged-xmp.jpg", damagedXmp, "metadata left out: the source's XMP"},
      {"oversized-exif.png", oversized, "metadata left out: the source's EXIF (the EXIF block is "},
  };
  std::vector<std::pair<std::string, std::string>> jobs;
  for (const auto& c : cases) {
    test::WriteFile(Path(c.name), c.bytes);
    jobs.emplace_back(c.name, "jpg");
  }
  const TRunReport report = Convert(jobs);
  EXPECT_EQ(report.totals.converted, 3u);
  ASSERT_EQ(report.noted.size(), 3u) << ::testing::PrintToString(report.noted);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NE(report.noted[i].find(cases[i].notice), std::string::npos) << report.noted[i];
  }
}

TEST_F(MetadataTest, FormatWithoutRoomForMetadataIsToldOncePerRun) {
  WriteCameraJpeg(Path("a.jpg"));
  WriteCameraJpeg(Path("b.jpg"));
  test::WriteFile(Path("plain.png"), test::EncodedWith(Landscape(), "png"));
  const TRunReport report = Convert({{"a.jpg", "bmp"}, {"b.jpg", "bmp"}, {"plain.png", "bmp"}});
  EXPECT_EQ(report.totals.converted, 3u);
  EXPECT_TRUE(report.noted.empty());
  EXPECT_EQ(report.runNotices, std::vector<std::string>{
                                   "metadata left out: a BMP file cannot hold EXIF, XMP or IPTC"});
  TConversionSettings strip;
  strip.stripMetadata = true;
  EXPECT_TRUE(Convert({{"a.jpg", "bmp"}}, strip).runNotices.empty());
}

}  // namespace
}  // namespace fexo

#pragma GCC diagnostic pop
