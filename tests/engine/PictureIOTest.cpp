// Reading pictures by extension and writing BMP, PNG and JPEG: formats, errors, pixel handling
// and atomic writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QColorSpace>
#include <QTemporaryDir>
#include <QtEndian>
#include <filesystem>

#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

using test::ReadFile;
using test::SamePixels;
using test::WriteFile;

class PictureIOTest : public ::testing::Test {
 protected:
  // Every test gets a fresh temporary folder, and a folder that failed to be made stops the test
  // before any path under it is used.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

  // A failed load is recorded with its message, and a null QImage comes back so the size checks
  // that follow fail instead of the test stopping.
  QImage Load(const std::string& path) {
    std::string error;
    auto image = test::LoadFile(path, &error);
    EXPECT_TRUE(image.has_value()) << error;
    return image.value_or(QImage());
  }

  // Reading back goes through QImage::fromData, which picks the reader from the content, so a
  // wrong name given to the writer still shows as a wrong picture.
  QImage SaveAndReload(const QImage& image, const char* format, const std::string& name) {
    std::string error;
    EXPECT_TRUE(test::SaveFile(image, Path(name), format, &error)) << error;
    return QImage::fromData(ReadFile(Path(name)));
  }

  QTemporaryDir dir_;
};

// A small picture with distinct colours, so a wrong reader or a lost row shows. 16 x 16 is a
// size every icon format holds as it is.
QImage Sample() {
  // Each pixel holds its own red and green pair, for example (15, 0) is (240, 0, 135), so a
  // swapped row or column changes the pixels.
  QImage image(16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) image.setPixel(x, y, qRgb(x * 16, y * 16, 255 - x * 8));
  }
  return image;
}

// The lookup ignores case but needs the leading dot ("png" finds nothing). ".pnm", ".svg" and the
// empty extension have no reader.
TEST(PictureFormatTest, ReaderComesFromTheExtensionWithoutRegardToCase) {
  const std::pair<const char*, const char*> cases[] = {
      {".bmp", "BMP"},     {".BMP", "BMP"},   {".xpm", "XPM"},  {".png", "PNG"},
      {".Png", "PNG"},     {".pbm", "PBM"},   {".pgm", "PGM"},  {".ppm", "PPM"},
      {".jpg", "JPEG"},    {".JPEG", "JPEG"}, {".jpe", "JPEG"}, {".jfif", "JPEG"},
      {".ico", "ICO"},     {".icns", "ICNS"}, {".CUR", "CUR"},  {".gif", "GIF"},
      {".pnm", ""},        {".tif", "TIFF"},  {"", ""},         {"png", ""},
      {".JXL", "JPEG XL"}, {".svg", ""},
  };
  for (const auto& [extension, format] : cases) {
    SCOPED_TRACE(extension);
    const TPictureFormat* found = FormatForExtension(extension);
    // A null result is compared as an empty view, so the cases expecting "" check that no format
    // was found.
    EXPECT_EQ(found ? found->name : std::string_view(), format);
  }
}

TEST_F(PictureIOTest, EverySourceTypeLoadsByItsExtension) {
  const QImage sample = Sample();
  struct Case {
    const char* name;
    const char* writer;
    bool lossless;
  };
  // A ".cur" file is written by the ico writer and must still load. The JPEG cases are lossy even
  // at quality 100, so only their size is compared.
  const Case cases[] = {
      {"a.png", "png", true},    {"b.PNG", "png", true},    {"c.bmp", "bmp", true},
      {"d.ppm", "ppm", true},    {"e.xpm", "xpm", true},    {"f.ico", "ico", true},
      {"g.cur", "ico", true},    {"h.icns", "icns", true},  {"i.jpg", "jpeg", false},
      {"j.JPG", "jpeg", false},  {"k.jpeg", "jpeg", false}, {"l.jpe", "jpeg", false},
      {"m.jfif", "jpeg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path(c.name), test::Encode(sample, c.writer, 100));
    const QImage loaded = Load(Path(c.name));
    ASSERT_EQ(loaded.size(), sample.size());
    if (c.lossless) {
      EXPECT_TRUE(SamePixels(sample, loaded));
    }
  }
  // Grey and bi-level any-maps keep their geometry.
  WriteFile(Path("grey.pgm"),
            test::Encode(sample.convertToFormat(QImage::Format_Grayscale8), "pgm"));
  WriteFile(Path("mono.pbm"), test::Encode(sample.convertToFormat(QImage::Format_Mono), "pbm"));
  EXPECT_EQ(Load(Path("grey.pgm")).size(), sample.size());
  EXPECT_EQ(Load(Path("mono.pbm")).size(), sample.size());
}

// Each failure is a message that names the file; the content never picks another reader.
TEST_F(PictureIOTest, UnreadableSourcesGiveAnErrorNamingTheFile) {
  const QByteArray png = test::Encode(Sample(), "png");
  const QByteArray jpeg = test::Encode(Sample(), "jpeg");
  // A folder named like a picture, and one with no extension, must both be refused for being
  // folders, whatever the name.
  std::filesystem::create_directory(Path("folder.png"));
  std::filesystem::create_directory(Path("folder"));
  // A pipe with no writer: opening it for reading would wait forever.
  ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
  struct Case {
    const char* name;
    QByteArray content;       // null: the file is not created
    const char* reason = "";  // part of the message, where it is fixed
  };
  // With no reason given, find("") always succeeds, so only the file name is checked. A PNG under
  // ".jpg", ".bmp" or no extension must still fail, because the extension alone picks the reader.
  const Case cases[] = {
      {"missing.png", QByteArray(), "No such file"},
      {"folder.png", QByteArray(), "it is a folder, not a picture file"},
      {"folder", QByteArray(), "it is a folder, not a picture file"},
      {"pipe.png", QByteArray(), "it is not a regular file"},
      {"picture.gif", png, "the content is a PNG picture, not GIF"},
      {"picture.svg", png, "\".svg\" is not a picture type this program reads"},
      {"no_extension", png},
      {"png_inside.jpg", png},
      {"jpeg_inside.png", jpeg},
      {"png_inside.bmp", png},
      {"empty.png", QByteArray(""), "the file is empty"},
      {"empty.jpg", QByteArray(""), "the file is empty"},
      {"empty.xpm", QByteArray(""), "the file is empty"},
      {"garbage.ico", QByteArray(300, 'x')},
      {"garbage.icns", QByteArray("icns\0\0\0\x10garbage!", 16)},
      {"garbage.xpm", QByteArray("/* XPM */ not really"), "the X pixmap is damaged"},
      {"png_inside.xpm", png, "the content is a PNG picture, not XPM"},
      {"truncated.png", png.left(png.size() / 2)},
      {"bädname ü.png", QByteArray("not a picture")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // QByteArray("") is empty but not null, so the empty files are created; only the null entries
    // are left absent.
    if (!c.content.isNull()) WriteFile(Path(c.name), c.content);
    std::string error;
    EXPECT_FALSE(test::LoadFile(Path(c.name), &error).has_value());
    // The error must hold the whole path, including the folder and non-ASCII names.
    EXPECT_NE(error.find(Path(c.name)), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Builds a chunk as a big-endian data length, then the type and data, then the checksum.
QByteArray PngChunk(const char* type, const QByteArray& data) {
  QByteArray chunk(4, '\0');
  qToBigEndian<quint32>(data.size(), chunk.data());
  const QByteArray body = QByteArray(type, 4) + data;
  chunk += body;
  // CRC-32 of type and data, as the format requires.
  quint32 crc = 0xffffffffu;
  for (char ch : body) {
    crc ^= static_cast<unsigned char>(ch);
    // Reflected CRC-32 done bit by bit: 0u - (crc & 1u) is all ones when the low bit is set and
    // zero otherwise, so the polynomial is XORed in only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  QByteArray tail(4, '\0');
  // The final inversion completes the standard CRC-32.
  qToBigEndian<quint32>(crc ^ 0xffffffffu, tail.data());
  return chunk + tail;
}

// A PNG whose header announces the size; its pixel data is a token.
QByteArray PngAnnouncing(quint32 width, quint32 height) {
  // IHDR holds 13 bytes: width, height, bit depth, colour type, then compression, filter and
  // interlace, which stay 0.
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(width, ihdr.data());
  qToBigEndian<quint32>(height, ihdr.data() + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // RGBA
  // The refusal must come from the header size, so the data chunk only needs to be present.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
         PngChunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) +
         PngChunk("IEND", QByteArray());
}

// A real JPEG whose frame header is changed to announce another size.
QByteArray JpegAnnouncing(quint16 width, quint16 height) {
  // The walk starts after the 2-byte start marker. A segment's length counts its own two bytes but
  // not the marker, so the next segment begins at i + 2 + length. The bound i + 9 keeps the width
  // bytes inside the file.
  QByteArray jpeg = test::Encode(Sample(), "jpeg");
  for (int i = 2; i + 9 < jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    // In a baseline (0xc0) or progressive (0xc2) frame header, the precision byte is at i + 4, the
    // height at i + 5 and the width at i + 7.
    if (marker == 0xc0 || marker == 0xc2) {
      qToBigEndian<quint16>(height, jpeg.data() + i + 5);
      qToBigEndian<quint16>(width, jpeg.data() + i + 7);
      break;
    }
    i += 2 + qFromBigEndian<quint16>(jpeg.constData() + i + 2);
  }
  return jpeg;
}

TEST_F(PictureIOTest, PicturesBeyondTheAllocationLimitAreRefusedWithAClearMessage) {
  // 60000 x 60000 pixels at 4 bytes each is 14.4e9 bytes, about 13733 MiB.
  const std::pair<const char*, QByteArray> cases[] = {
      {"huge.png", PngAnnouncing(60000, 60000)},
      {"huge.jpg", JpegAnnouncing(60000, 60000)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    WriteFile(Path(name), bytes);
    std::string error;
    EXPECT_FALSE(test::LoadFile(Path(name), &error).has_value());
    EXPECT_NE(error.find(Path(name)), std::string::npos) << error;
    EXPECT_NE(error.find("limit"), std::string::npos) << error;
    // The limit follows the machine, and the message says how it came about.
    EXPECT_NE(error.find(DecodeLimitText()), std::string::npos) << error;
  }
  EXPECT_GE(kAllocationLimitMiB, 1024);
  // A quarter of physical memory in MiB. With 16 GiB that is 4096, so the limit is 4096; with 2
  // GiB the quarter is 512 and the 1024 floor applies.
  const long quarter = (sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGE_SIZE) / 4) >> 20;
  EXPECT_EQ(kAllocationLimitMiB, std::max(1024L, quarter));
}

// A chunk claiming a gigabyte in a tiny file is refused at once, as damaged.
TEST_F(PictureIOTest, PngChunkRunningPastTheEndIsDamaged) {
  // The signature (8 bytes) plus IHDR (4 + 4 + 13 + 4 = 25 bytes) puts offset 33 right after the
  // header. There the inserted bytes claim a tEXt chunk of 0x3fffffff bytes that the file does not
  // hold.
  QByteArray bytes = PngAnnouncing(1, 1);
  QByteArray bogus(8, '\0');
  qToBigEndian<quint32>(0x3fffffff, bogus.data());
  bogus.replace(4, 4, "tEXt");
  bytes.insert(8 + 25, bogus);
  WriteFile(Path("bogus.png"), bytes);
  std::string error;
  EXPECT_FALSE(test::LoadFile(Path("bogus.png"), &error).has_value());
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

// Transparent pixels become white in BMP and JPEG, not black; PNG keeps the alpha as it is.
TEST_F(PictureIOTest, TransparencyIsFlattenedOverWhiteWhereTheTargetHasNoAlpha) {
  // Pixel 3 is half-transparent black over white: 255 x (1 - 128/255) = 127, a grey, so red equals
  // blue.
  QImage image(4, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(255, 0, 0, 255));
  image.setPixel(1, 0, qRgba(0, 0, 0, 0));
  // Green at alpha 0 must still come out white, so the hidden colour is ignored, not kept.
  image.setPixel(2, 0, qRgba(0, 255, 0, 0));
  image.setPixel(3, 0, qRgba(0, 0, 0, 128));
  const QImage bmp = SaveAndReload(image, "bmp", "t.bmp");
  ASSERT_EQ(bmp.size(), image.size());
  EXPECT_FALSE(bmp.hasAlphaChannel());
  EXPECT_EQ(bmp.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(bmp.pixel(1, 0), qRgb(255, 255, 255));
  EXPECT_EQ(bmp.pixel(2, 0), qRgb(255, 255, 255));
  EXPECT_NEAR(qRed(bmp.pixel(3, 0)), 127, 1);
  EXPECT_EQ(qRed(bmp.pixel(3, 0)), qBlue(bmp.pixel(3, 0)));

  // A wholly transparent picture must come out near white in JPEG too; 250 allows for compression
  // error.
  QImage clear(32, 32, QImage::Format_ARGB32);
  clear.fill(qRgba(0, 0, 0, 0));
  // "jpg" is passed as the format name here, not "jpeg".
  const QImage jpeg = SaveAndReload(clear, "jpg", "t.jpg");
  ASSERT_EQ(jpeg.size(), clear.size());
  EXPECT_GE(qRed(jpeg.pixel(16, 16)), 250);

  // PNG keeps all four pixels exactly, alpha included.
  EXPECT_TRUE(SamePixels(image, SaveAndReload(image, "png", "t.png")));
}

TEST_F(PictureIOTest, SixteenBitPicturesStaySixteenBitInPng) {
  QImage rgba(3, 2, QImage::Format_RGBA64);
  QImage grey(3, 2, QImage::Format_Grayscale16);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Values no 8-bit picture can hold.
      rgba.setPixelColor(x, y, QColor::fromRgba64(0x1234 + x, 0x5678 + y, 0x9abc, 0xfedc - x));
      // Grey values are written raw: at x = 2, y = 1 the value is 0x0202 + 0x1111 + 7 = 0x131a.
      reinterpret_cast<quint16*>(grey.scanLine(y))[x] =
          static_cast<quint16>(0x0101 * x + 0x1111 * y + 7);
    }
  }
  for (const QImage& image : {rgba, grey}) {
    SCOPED_TRACE(image.format());
    const QImage png = SaveAndReload(image, "png", "deep.png");
    // The RGBA case must come back at 64 bits per pixel, the grey case as Grayscale16.
    EXPECT_EQ(png.depth() == 64 || png.format() == QImage::Format_Grayscale16, true)
        << png.format();
    EXPECT_TRUE(SamePixels(image, png));
    // BMP cannot hold 16 bits per channel, so only its size is checked.
    const QImage bmp = SaveAndReload(image, "bmp", "deep.bmp");
    EXPECT_EQ(bmp.size(), image.size());
  }
}

TEST_F(PictureIOTest, ColourProfileIsKeptInPngAndJpeg) {
  QImage image = Sample();
  image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
  // Display P3 must come back as the same colour space, not merely some valid one.
  EXPECT_EQ(SaveAndReload(image, "png", "p3.png").colorSpace(), image.colorSpace());
  EXPECT_EQ(SaveAndReload(image, "jpg", "p3.jpg").colorSpace(), image.colorSpace());
}

// An icon of three 32-bit images, each a plain colour.
QByteArray Icon(const std::vector<std::pair<int, QRgb>>& images) {
  // The icon header is 6 bytes (reserved, type 1, image count), followed by one 16-byte directory
  // entry per image.
  QByteArray head(6 + 16 * int(images.size()), '\0');
  qToLittleEndian<quint16>(1, head.data() + 2);
  qToLittleEndian<quint16>(quint16(images.size()), head.data() + 4);
  QByteArray bodies;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int side = images[i].first;
    QByteArray body(40, '\0');
    qToLittleEndian<quint32>(40, body.data());
    qToLittleEndian<qint32>(side, body.data() + 4);
    // The height is doubled because the bitmap holds the colour rows followed by the mask rows.
    qToLittleEndian<qint32>(side * 2, body.data() + 8);  // colour rows and mask rows
    qToLittleEndian<quint16>(1, body.data() + 12);
    qToLittleEndian<quint16>(32, body.data() + 14);
    for (int p = 0; p < side * side; ++p) {
      const QRgb c = images[i].second;
      const char bgra[4] = {char(qBlue(c)), char(qGreen(c)), char(qRed(c)), char(0xff)};
      body.append(bgra, 4);
    }
    // Mask rows are 1 bit per pixel padded to 4 bytes: a side of 48 gives (48 + 31) / 32 x 4 = 8
    // bytes, and a side of 16 gives 4.
    const int maskStride = (side + 31) / 32 * 4;
    body.append(QByteArray(qsizetype(maskStride) * side, '\0'));  // mask: all shown
    char* entry = head.data() + 6 + 16 * i;
    entry[0] = char(side);
    entry[1] = char(side);
    qToLittleEndian<quint16>(1, entry + 4);
    qToLittleEndian<quint16>(32, entry + 6);
    qToLittleEndian<quint32>(quint32(body.size()), entry + 8);
    // The offset counts the header and the bodies before this one: with three images the first
    // body starts at 6 + 48 = 54.
    qToLittleEndian<quint32>(quint32(head.size() + bodies.size()), entry + 12);
    bodies += body;
  }
  return head + bodies;
}

TEST_F(PictureIOTest, IconGivesItsLargestImage) {
  // The largest image is in the middle, so neither the first nor the last entry satisfies the
  // check by chance.
  WriteFile(Path("multi.ico"),
            Icon({{16, qRgb(255, 0, 0)}, {48, qRgb(0, 255, 0)}, {32, qRgb(0, 0, 255)}}));
  const QImage icon = Load(Path("multi.ico"));
  EXPECT_EQ(icon.size(), QSize(48, 48));
  EXPECT_EQ(icon.pixel(10, 10), qRgb(0, 255, 0));
}

// A damaged palette picture whose pixels point past its colour table is written as Qt shows it.
TEST_F(PictureIOTest, PalettePixelsBeyondTheTableAreWrittenAsShown) {
  QImage image(2, 1, QImage::Format_Indexed8);
  image.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
  // Index 9 lies past the two-colour table. The expected pixels come from Qt's own conversion, not
  // a fixed colour.
  image.scanLine(0)[0] = 1;
  image.scanLine(0)[1] = 9;
  const QImage shown = image.convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(SamePixels(shown, SaveAndReload(image, "png", "pal.png")));
  EXPECT_TRUE(SamePixels(shown, SaveAndReload(image, "bmp", "pal.bmp")));
}

// Text entries that are no PNG keyword do not make the write fail; the valid ones stay.
TEST_F(PictureIOTest, PngWriteDropsTextKeysThatAreNoKeyword) {
  QImage image = Sample();
  image.setText("Title", "kept");
  // PNG keywords may not start with a space or hold two spaces in a row, so these two keys are
  // dropped.
  image.setText(" leading", "dropped");
  image.setText("double  space", "dropped");
  const QImage png = SaveAndReload(image, "png", "text.png");
  EXPECT_TRUE(SamePixels(image, png));
  EXPECT_EQ(png.text("Title"), "kept");
  // Only "Title" is left after the two keys are dropped.
  EXPECT_EQ(png.textKeys().size(), 1);
}

TEST_F(PictureIOTest, SaveReplacesAnExistingFile) {
  WriteFile(Path("out.png"), "old bytes");
  const QImage png = SaveAndReload(Sample(), "png", "out.png");
  EXPECT_TRUE(SamePixels(Sample(), png));
  // No temporary or leftover file may remain next to the replaced one.
  EXPECT_EQ(test::FolderEntries(dir_.path().toStdString()), std::vector<std::string>{"out.png"});
}

// A write that fails part-way (here: the file size limit, as on a full disk) leaves the file it
// was to replace untouched and no partial file behind.
TEST_F(PictureIOTest, FailedWriteKeepsTheExistingFileAndLeavesNoPartialFile) {
  QImage noise(400, 400, QImage::Format_RGB32);
  quint32 seed = 1;
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
    // A fixed linear congruential sequence from seed 1 gives the same noise each run; noise hardly
    // compresses, so every format writes more than the 64 KiB limit.
    for (int x = 0; x < noise.width(); ++x) line[x] = (seed = seed * 1664525u + 1013904223u);
  }
  for (const char* format : {"bmp", "png", "jpg"}) {
    SCOPED_TRACE(format);
    WriteFile(Path("keep"), "precious");
    std::string error;
    {
      // The limit is lifted when this scope ends, before the checks read the folder.
      test::FileSizeLimit limit(64L * 1024);
      EXPECT_FALSE(test::SaveFile(noise, Path("keep"), format, &error));
    }
    EXPECT_EQ(ReadFile(Path("keep")), "precious");
    EXPECT_EQ(test::FolderEntries(dir_.path().toStdString()), std::vector<std::string>{"keep"});
    EXPECT_NE(error.find(Path("keep")), std::string::npos) << error;
  }
}

TEST_F(PictureIOTest, UnwritableTargetsFailWithAMessageAndWriteNothing) {
  std::filesystem::create_directory(Path("ro"));
  std::filesystem::create_directory(Path("taken.png"));
  // One target has a missing parent, one is a folder already, and one lies in a read-only folder.
  const std::string targets[] = {Path("missing/out.png"), Path("taken.png"), Path("ro/out.png")};
  test::ReadOnlyFolder readOnly(Path("ro"));
  // Where the folder cannot be made read-only, the test is skipped before any save is tried.
  if (!readOnly.Usable()) GTEST_SKIP() << "no way to make a folder read-only here";
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    std::string error;
    EXPECT_FALSE(test::SaveFile(Sample(), target, "png", &error));
    EXPECT_NE(error.find(target), std::string::npos) << error;
  }
  EXPECT_TRUE(test::FolderEntries(Path("ro")).empty());
  EXPECT_TRUE(std::filesystem::is_directory(Path("taken.png")));
  std::string error;
  // A null picture is refused and leaves no file behind.
  EXPECT_FALSE(test::SaveFile(QImage(), Path("null.png"), "png", &error));
  EXPECT_FALSE(std::filesystem::exists(Path("null.png")));
}

}  // namespace
}  // namespace fexo
