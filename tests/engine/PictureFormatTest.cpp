// The format table and the lists drawn from it, and the memory a picture announces from its
// header alone.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <set>

#include "engine/MemoryBudget.h"
#include "engine/PictureFormat.h"
#include "engine/ReaderSupport.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

Bytes AsBytes(const QByteArray& bytes) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
}

// The format choice lists the writable formats in the table's order with the texts and
// extensions the window has always shown; BMP comes first and is the default.
TEST(PictureFormatTest, WritableFormatsAreTheChoiceInItsOrder) {
  const std::pair<const char*, const char*> expected[] = {
      {"Bitmap Image (*.bmp)", ".bmp"}, {"Portable Network Graphics (*.png)", ".png"},
      {"Jpeg Image (*.jpg)", ".jpg"},   {"WebP Image (*.webp)", ".webp"},
      {"AVIF Image (*.avif)", ".avif"}, {"TIFF Image (*.tif)", ".tif"},
  };
  const auto formats = WritableFormats();
  ASSERT_EQ(formats.size(), std::size(expected));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i]->choice, expected[i].first);
    EXPECT_EQ(formats[i]->WrittenExtension(), expected[i].second);
  }
  EXPECT_EQ(&DefaultTargetFormat(), formats.front());
  const std::pair<const char*, const char*> names[] = {
      {"bmp", "BMP"},   {"PNG", "PNG"}, {"jpg", "JPEG"}, {"Jpeg", "JPEG"},
      {"jfif", "JPEG"}, {"xpm", ""},    {"gif", ""},     {"", ""},
  };
  for (const auto& [text, name] : names) {
    SCOPED_TRACE(text);
    const TPictureFormat* format = WritableFormatNamed(text);
    EXPECT_EQ(format ? format->name : std::string_view(), name);
  }
}

// Every row is complete, each extension and MIME type belongs to one row only, and the derived
// lists hold each of them once.
TEST(PictureFormatTest, EveryRowIsCompleteAndNamesItsOwnFiles) {
  std::set<std::string> extensions;
  std::set<std::string> types;
  for (const TPictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(std::string(format.name));
    EXPECT_TRUE(format.signature && format.read);
    EXPECT_EQ(format.Writable(), !format.choice.empty());
    EXPECT_FALSE(format.ExtensionList().empty());
    EXPECT_FALSE(format.MimeTypeList().empty());
    for (const std::string_view extension : format.ExtensionList()) {
      EXPECT_TRUE(extensions.emplace(extension).second) << extension;
      EXPECT_EQ(FormatForExtension("." + std::string(extension)), &format);
      std::string upper(extension);
      for (char& c : upper) c = char(c - 'a' + 'A');
      EXPECT_EQ(FormatForExtension("." + upper), &format);
    }
    for (const std::string_view type : format.MimeTypeList()) types.emplace(type);
  }
  const auto readable = ReadableExtensions();
  EXPECT_EQ(std::set<std::string>(readable.begin(), readable.end()), extensions);
  EXPECT_EQ(readable.size(), extensions.size());
  const auto mime = ReadableMimeTypes();
  EXPECT_EQ(std::set<std::string>(mime.begin(), mime.end()), types);
  for (const char* type :
       {"image/bmp", "image/png", "image/jpeg", "image/x-xpixmap", "image/x-portable-pixmap",
        "image/vnd.microsoft.icon", "image/x-icns", "image/x-win-bitmap", "image/webp", "image/gif",
        "image/jxl", "image/avif"}) {
    EXPECT_EQ(types.count(type), 1u) << type;
  }
}

// A file's first bytes name its format; a kind no reader takes is still named.
TEST(PictureFormatTest, ContentIsRecognisedByItsSignature) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (const TPictureFormat* format : WritableFormats()) {
    SCOPED_TRACE(std::string(format->name));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::EncodeWith(picture, format->WrittenExtension().substr(1), buffer));
    EXPECT_EQ(FormatOfContent(AsBytes(bytes)), format);
  }
  const std::pair<QByteArray, const char*> heads[] = {
      {"/* XPM */\nstatic", "XPM"},
      {"P1\n1 1\n0", "PBM"},
      {"P5 1 1 255\n", "PGM"},
      {"P6\t1 1 255\n", "PPM"},
      {"P7\nWIDTH", "PAM"},
      {"GIF89a", "GIF"},
      {QByteArray("\xff\x0a\xfa", 3), "JPEG XL"},
      {QByteArray("\0\0\0\x0cJXL \r\n\x87\n", 12), "JPEG XL"},
      {"P9 1 1", ""},
      {QByteArray("icns\0\0", 6), "ICNS"},
  };
  for (const auto& [head, kind] : heads) {
    SCOPED_TRACE(head.toStdString());
    EXPECT_EQ(ContentKind(AsBytes(head)), kind);
  }
}

// What a run checks before decoding: the smallest file the announced picture can become, turned
// either way (EXIF may turn it), must fit the format: 4 GiB for BMP, whose header counts the
// file's bytes in 32 bits (24 bits a pixel for true colour, else as little as 1); 65500 pixels a
// side for JPEG, 16383 for WebP, 65536 for AVIF. PNG has no such bound.
TEST(PictureFormatTest, FormatsRefuseAnnouncedPicturesTheirFilesCannotHold) {
  const struct {
    const char* format;
    TAnnouncedPicture picture;
    bool refused;
  } cases[] = {
      {"bmp", {0, 37837, 37837, true}, false},
      {"bmp", {0, 37838, 37838, true}, true},
      {"bmp", {0, 37838, 37838, false}, false},
      {"bmp", {0, 1, 1200000000, true}, false},  // 4 bytes a row, but 3 once turned
      {"bmp", {0, 200000, 200000, false}, true},
      {"jpg", {0, 65500, 65500, true}, false},
      {"jpg", {0, 65501, 16, true}, true},
      {"jpg", {0, 16, 65501, false}, true},
      {"webp", {0, 16383, 16383, true}, false},
      {"webp", {0, 32512, 1, true}, true},
      {"avif", {0, 65536, 16, true}, false},
      {"avif", {0, 16, 65537, false}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.picture.width << " x "
                                    << c.picture.height << (c.picture.trueColour ? " colour" : ""));
    const std::string reason = test::Format(c.format).tooLarge(c.picture);
    EXPECT_EQ(!reason.empty(), c.refused) << reason;
  }
  EXPECT_EQ(test::Format("png").tooLarge, nullptr);
}

TEST(PictureFormatTest, AnnouncedMemoryComesFromTheHeader) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A bitmap with a 52-byte header, 100 x 50: no pixel data needed to tell its size.
  QByteArray bmp(14 + 52, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[14] = 52;
  bmp[18] = 100;
  bmp[22] = 50;
  bmp[26] = 1;
  bmp[28] = 32;
  bmp[30] = 3;
  // Icons announce their largest entry from its own header: a bitmap of 16 x 16, and a PNG stream
  // of 16-bit samples in an entry of 256 (0), as large as it may be there or beyond.
  const auto icon = [](int pngSide) {
    QByteArray bytes("\0\0\1\0\2\0", 6);
    bytes += QByteArray("\x10\x10\0\0\1\0\x20\0", 8) + QByteArray(8, '\0');
    bytes += QByteArray("\0\0\0\0\1\0\x20\0", 8) + QByteArray(8, '\0');
    qToLittleEndian<quint32>(38, bytes.data() + 6 + 12);
    qToLittleEndian<quint32>(38 + 40, bytes.data() + 22 + 12);
    QByteArray bitmap(40, '\0');
    bitmap[0] = 40;
    bitmap[4] = 16;
    bitmap[8] = 32;  // colour and mask rows
    bitmap[12] = 1;
    bitmap[14] = 32;
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    png += QByteArray(8, '\0') + QByteArray("\x10\x06\0\0\0", 5);
    qToBigEndian<quint32>(quint32(pngSide), png.data() + 16);
    qToBigEndian<quint32>(quint32(pngSide), png.data() + 20);
    return bytes + bitmap + png;
  };
  const struct {
    const char* name;
    QByteArray bytes;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"a.bmp", bmp, 100 * 50 * 4},
      {"b.ico", icon(512), 512 * 512 * 8},
      {"b2.ico", icon(8000), 16 * 16 * 4},  // the reader refuses a PNG that large there
      {"c.pgm", QByteArray("P5 10 10 65535\n"), 10 * 10 * 2},
      {"d.ppm", QByteArray("P3 10 10 255\n"), 10 * 10 * 4},
      {"e.pbm", QByteArray("P1 nonsense"), 0},
      {"f.icns", QByteArray("icns\0\0\0\x08", 8), std::nullopt},
      {"g.png", test::Encode(QImage(30, 20, QImage::Format_RGB32), "png"), 30 * 20 * 4},
      {"h.xpm", QByteArray("/* XPM */\nstatic char *x[] = {\n\"12 7 1 1\",\n"), 12 * 7 * 4},
      {"i.gif", QByteArray("GIF89a\x0a\0\x14\0\0\0\0", 13), 10 * 20 * 4},
      {"j.svg", QByteArray("<svg/>"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path().toStdString() + "/" + c.name;
    test::WriteFile(path, c.bytes);
    EXPECT_EQ(AnnouncedPictureBytes(path), c.expected);
  }
}

}  // namespace
}  // namespace fexo
