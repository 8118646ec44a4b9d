// The PNG reader on crafted files: transparent colour keys, truncation, huge declared sizes, text
// bombs, refusals that say what is wrong, orientation, profiles Qt cannot parse, defined padding.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QTemporaryDir>
#include <QtEndian>

#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"
#include "engine/PngReader.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

QByteArray Big32(quint32 v) {
  QByteArray b(4, '\0');
  qToBigEndian<quint32>(v, b.data());
  return b;
}

QByteArray Chunk(const QByteArray& type, const QByteArray& data) {
  const QByteArray body = type + data;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
  return Big32(quint32(data.size())) + body + Big32(quint32(crc));
}

QByteArray Zlib(const QByteArray& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  QByteArray out(qsizetype(size), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 9);
  out.resize(qsizetype(size));
  return out;
}

QByteArray Header(quint32 w, quint32 h, int depth, int colorType, int interlace = 0) {
  return Chunk("IHDR", Big32(w) + Big32(h) + QByteArray(1, char(depth)) +
                           QByteArray(1, char(colorType)) + QByteArray(2, '\0') +
                           QByteArray(1, char(interlace)));
}

// A PNG of the header, the chunks before the data, the rows (each with its filter byte).
QByteArray Png(const QByteArray& header, const QByteArray& before, const QByteArray& rows) {
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + header + before + Chunk("IDAT", Zlib(rows)) +
         Chunk("IEND", {});
}

// A photograph-like picture (no long runs) of w x h, as our encoder writes it.
QByteArray NoisyPng(int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  quint32 seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 3; ++x) {
      seed = seed * 1664525u + 1013904223u;
      image.scanLine(y)[x] = uchar(seed >> 24);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(test::EncodeWith(image, "png", buffer, nullptr));
  return bytes;
}

class PngReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  std::optional<QImage> Load(const QByteArray& bytes, std::string* error,
                             const std::string& name = "case.png") {
    test::WriteFile(Path(name), bytes);
    return test::LoadFile(Path(name), error);
  }
  QTemporaryDir dir_;
};

// A 16-bit RGB picture with a transparent colour key: the key's pixels, and only they, become
// transparent; the others keep their 16-bit values.
TEST_F(PngReaderTest, SixteenBitRgbColourKeyBecomesAlpha) {
  const QByteArray key = QByteArray::fromHex("123456789abc");
  const QByteArray other = QByteArray::fromHex("12345678ffff");
  const QByteArray png =
      Png(Header(2, 1, 16, 2), Chunk("tRNS", key), QByteArray(1, '\0') + key + other);
  std::string error;
  const auto image = Load(png, &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_EQ(image->format(), QImage::Format_RGBA64);
  EXPECT_EQ(image->pixelColor(0, 0).alpha(), 0);
  const QRgba64 kept = reinterpret_cast<const QRgba64*>(image->constScanLine(0))[1];
  EXPECT_EQ(kept.red(), 0x1234);
  EXPECT_EQ(kept.green(), 0x5678);
  EXPECT_EQ(kept.blue(), 0xffff);
  EXPECT_EQ(kept.alpha(), 0xffff);
}

// Cut files are refused as truncated with the share of rows present, wherever the cut falls.
TEST_F(PngReaderTest, CutFilesAreTruncatedWithTheShareOfRowsPresent) {
  const QByteArray whole = NoisyPng(64, 64);
  std::string error;
  ASSERT_TRUE(Load(whole, &error).has_value()) << error;
  for (const double cut : {0.25, 0.5, 0.9}) {
    SCOPED_TRACE(cut);
    const auto image = Load(whole.left(qsizetype(whole.size() * cut)), &error);
    ASSERT_FALSE(image.has_value());
    EXPECT_NE(error.find("truncated: "), std::string::npos) << error;
    const int percent = std::stoi(error.substr(error.find("truncated: ") + 11));
    EXPECT_NEAR(percent, cut * 100, 12) << error;
  }
  // Without its end chunk but with every row the file is read.
  EXPECT_TRUE(Load(whole.left(whole.size() - 12), &error).has_value()) << error;
}

// An interlaced picture cut in its data tells the share of its passes' bytes present: 8 x 8 grey
// in seven passes holds 79 bytes with the filter bytes, and the cut leaves 60 of them, six rows'
// worth.
TEST_F(PngReaderTest, ACutInterlacedPictureTellsTheShareOfItsRowsPresent) {
  const QByteArray raw(79, '\0');
  uLongf size = compressBound(uLong(raw.size()));
  QByteArray stored(qsizetype(size), '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(stored.data()), &size,
                      reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 0),
            Z_OK);
  stored.resize(qsizetype(size));
  // Length and type, then the zlib head and the stored block's head, then 60 bytes of rows.
  const QByteArray cut = Chunk("IDAT", stored).left(8 + 2 + 5 + 60);
  std::string error;
  const auto whole = QByteArray("\x89PNG\r\n\x1a\n", 8) + Header(8, 8, 8, 0, 1) +
                     Chunk("IDAT", stored) + Chunk("IEND", {});
  ASSERT_TRUE(Load(whole, &error).has_value()) << error;
  EXPECT_FALSE(Load(QByteArray("\x89PNG\r\n\x1a\n", 8) + Header(8, 8, 8, 0, 1) + cut, &error));
  EXPECT_NE(error.find("truncated: 75% of rows present"), std::string::npos) << error;
}

// A small file declaring a huge picture never gets that memory: beyond the limit it is refused
// from the header, below it the missing rows are found before the picture is made.
TEST_F(PngReaderTest, HugeDeclaredSizesAreRefusedWithoutTheirMemory) {
  std::string error;
  const QByteArray rows(100, '\0');
  EXPECT_FALSE(Load(Png(Header(100000, 100000, 16, 6), {}, rows), &error).has_value());
  EXPECT_NE(error.find("more than the limit"), std::string::npos) << error;
  EXPECT_FALSE(Load(Png(Header(16000, 16000, 8, 0), {}, rows), &error).has_value());
  EXPECT_NE(error.find("truncated: 0% of rows present"), std::string::npos) << error;
}

// Text is bounded per chunk and in all; what is left out is said in the load notice, and the
// written file carries only the text kept.
TEST_F(PngReaderTest, TextIsBoundedPerChunkAndInAll) {
  QByteArray text;
  // Twenty chunks of 2 MiB each: every one beyond the chunk limit.
  for (int i = 0; i < 20; ++i) {
    text += Chunk("zTXt", "Big" + QByteArray::number(i) + QByteArray(2, '\0') +
                              Zlib(QByteArray(2 << 20, 'x')));
  }
  // Twelve of 0.9 MiB: nine fit in the 8 MiB in all.
  for (int i = 0; i < 12; ++i) {
    text += Chunk("zTXt", "Part" + QByteArray::number(i) + QByteArray(2, '\0') +
                              Zlib(QByteArray(900 << 10, 'y')));
  }
  text += Chunk("tEXt", QByteArray("Title\0small", 11));
  const QByteArray png = Png(Header(1, 1, 8, 0), text, QByteArray(2, '\0'));
  std::string error;
  const auto image = Load(png, &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->text("Title"), "small");
  EXPECT_TRUE(image->text("Big0").isEmpty());
  int parts = 0;
  for (int i = 0; i < 12; ++i) parts += image->text("Part" + QString::number(i)).isEmpty() ? 0 : 1;
  EXPECT_EQ(parts, 9);
  EXPECT_NE(LoadNotice(*image).find("23 text chunks"), std::string::npos) << LoadNotice(*image);

  ASSERT_TRUE(test::SaveFile(*image, Path("out.png"), "png", &error)) << error;
  const auto back = test::LoadFile(Path("out.png"), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->text("Title"), "small");
  EXPECT_TRUE(LoadNotice(*back).empty()) << LoadNotice(*back);
}

// Every refusal names the fault; chunk names that are not letters appear in hexadecimal.
TEST_F(PngReaderTest, RefusalsSayWhatIsWrong) {
  const QByteArray sig("\x89PNG\r\n\x1a\n", 8);
  QByteArray badCrc = Png(Header(1, 1, 8, 0), {}, QByteArray(2, '\0'));
  badCrc[sig.size() + 8 + 4] = char(badCrc[sig.size() + 8 + 4] ^ 1);  // a byte of the width
  const struct {
    const char* label;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"bitmap content", test::Encode(QImage(2, 2, QImage::Format_RGB32), "bmp"),
       "the content is a BMP picture, not PNG"},
      {"damaged checksum", badCrc, "\"IHDR\" chunk's checksum is wrong"},
      {"unknown critical chunk",
       Png(Header(1, 1, 8, 0), Chunk(QByteArray("\x01\x02\x03\x04", 4), "x"), QByteArray(2, '\0')),
       "chunk 0x01020304 that a reader must understand"},
      {"bad depth", Png(Header(1, 1, 3, 2), {}, QByteArray(4, '\0')),
       "bit depth 3 is not valid for colour type 2"},
      {"unknown filter", Png(Header(1, 1, 8, 0), {}, QByteArray("\x07\x00", 2)),
       "row 0 has the unknown filter type 7"},
      {"no palette", Png(Header(1, 1, 8, 3), {}, QByteArray(2, '\0')), "(PLTE)"},
      {"no data", sig + Header(1, 1, 8, 0) + Chunk("IEND", {}), "no picture data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    EXPECT_FALSE(Load(c.bytes, &error).has_value());
    EXPECT_NE(error.find(Path("case.png")), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// The TIFF types an Orientation may be stored as.
enum TiffType : quint16 { kShort = 3, kLong = 4, kRational = 5, kSignedShort = 8, kSignedLong = 9 };

// A TIFF block with one Orientation entry of the given type; two-byte types fill the first half of
// the value field.
QByteArray Exif(int orientation, TiffType type, bool bigEndian) {
  QByteArray b =
      bigEndian ? QByteArray("MM\0*\0\0\0\x08\0\x01", 10) : QByteArray("II*\0\x08\0\0\0\x01\0", 10);
  auto put16 = [&](quint16 v) {
    QByteArray x(2, '\0');
    bigEndian ? qToBigEndian(v, x.data()) : qToLittleEndian(v, x.data());
    b += x;
  };
  auto put32 = [&](quint32 v) {
    QByteArray x(4, '\0');
    bigEndian ? qToBigEndian(v, x.data()) : qToLittleEndian(v, x.data());
    b += x;
  };
  put16(0x0112);
  put16(type);
  put32(1);
  if (type == kShort || type == kSignedShort) {
    put16(quint16(orientation));
    put16(0);
  } else {
    put32(quint32(orientation));
  }
  put32(0);
  return b;
}

TEST_F(PngReaderTest, ExifOrientationIsReadAsAnyIntegerTypeAndApplied) {
  const struct {
    TiffType type;
    int stored;
    int read;
  } cases[] = {
      {kShort, 6, 6},        {kLong, 6, 6},        {kSignedShort, 6, 6}, {kSignedLong, 6, 6},
      {kSignedShort, -6, 0}, {kSignedLong, -6, 0}, {kLong, 9, 0},        {kRational, 6, 0},
  };
  for (const auto& c : cases) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::to_string(c.type) + " holding " + std::to_string(c.stored) +
                   (bigEndian ? ", big-endian" : ", little-endian"));
      const QByteArray tiff = Exif(c.stored, c.type, bigEndian);
      EXPECT_EQ(ExifOrientation({reinterpret_cast<const std::uint8_t*>(tiff.constData()),
                                 std::size_t(tiff.size())}),
                c.read);
    }
  }
  // A 2 x 1 picture, black then white, turned a quarter clockwise: 1 x 2, black on top.
  const QByteArray png = Png(Header(2, 1, 8, 0), Chunk("eXIf", Exif(6, kSignedLong, false)),
                             QByteArray("\0\x00\xff", 3));
  std::string error;
  const auto image = Load(png, &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_EQ(image->size(), QSize(1, 2));
  EXPECT_EQ(qGray(image->pixel(0, 0)), 0);
  EXPECT_EQ(qGray(image->pixel(0, 1)), 255);
}

// A profile Qt cannot parse still goes into the PNG written, byte for byte.
TEST_F(PngReaderTest, ProfileBytesQtCannotParseAreWritten) {
  QByteArray profile(300, '\x5a');
  qToBigEndian<quint32>(300, profile.data());
  profile.replace(12, 4, "mntr");
  profile.replace(16, 4, "RGB ");
  profile.replace(36, 4, "acsp");
  ASSERT_FALSE(QColorSpace::fromIccProfile(profile).isValid());
  const QByteArray iccp = QByteArray("odd\0\0", 5) + Zlib(profile);
  const QByteArray png = Png(Header(1, 1, 8, 2), Chunk("iCCP", iccp), QByteArray(4, '\0'));
  std::string error;
  const auto image = Load(png, &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_TRUE(test::SaveFile(*image, Path("out.png"), "png", &error)) << error;
  const auto back = test::LoadFile(Path("out.png"), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(IccProfile(*back), profile);
}

// Bits past a 1-bit row's last pixel are whatever the source held; the picture clears them, so
// two conversions write the same bytes.
TEST_F(PngReaderTest, RowPaddingIsDefined) {
  const QByteArray png = Png(Header(3, 2, 1, 0), {}, QByteArray("\0\xff\0\xbf", 4));
  std::string error;
  const auto image = Load(png, &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_EQ(image->format(), QImage::Format_Mono);
  EXPECT_EQ(image->constScanLine(0)[0], 0xe0);
  EXPECT_EQ(image->constScanLine(1)[0], 0xa0);
  for (int y = 0; y < 2; ++y) {
    for (int i = 1; i < image->bytesPerLine(); ++i) EXPECT_EQ(image->constScanLine(y)[i], 0);
  }
}

}  // namespace
}  // namespace fexo
