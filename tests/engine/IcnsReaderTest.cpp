// The Apple icon reader: run-length and mask elements, JPEG 2000 and PNG payloads, the choice of
// element, refusals.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>

#include "PictureFileTest.h"
#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"
#include "tests/support/ReferenceCompare.h"

namespace fexo {
namespace {

QByteArray Element(const char* code, const QByteArray& body, int lengthExtra = 0) {
  QByteArray head(code, 4);
  head.append(4, '\0');
  qToBigEndian<quint32>(quint32(8 + body.size() + lengthExtra), head.data() + 4);
  return head + body;
}

QByteArray IcnsFile(const QByteArray& elements) {
  QByteArray head("icns", 4);
  head.append(4, '\0');
  qToBigEndian<quint32>(quint32(8 + elements.size()), head.data() + 4);
  return head + elements;
}

// A 16 x 16 RGB element: each plane one value, coded as runs of 130 and 126 repeats.
QByteArray Is32(int r, int g, int b) {
  QByteArray body;
  for (int v : {r, g, b}) {
    const char runs[4] = {char(0xff), char(v), char(0xfb), char(v)};
    body.append(runs, 4);
  }
  return Element("is32", body);
}

// A bare JPEG 2000 codestream of side x side grey pixels in one tile whose packets are all empty:
// the picture is mid grey, however large it declares itself.
QByteArray EmptyCodestream(int side) {
  QByteArray siz(36, '\0');
  for (int at : {2, 18}) {  // the picture's size, and the tile's
    qToBigEndian<quint32>(quint32(side), siz.data() + at);
    qToBigEndian<quint32>(quint32(side), siz.data() + at + 4);
  }
  qToBigEndian<quint16>(1, siz.data() + 34);  // one component of 8 bits
  siz.append("\x07\x01\x01", 3);
  const auto segment = [](const char* marker, const QByteArray& body) {
    QByteArray out(marker, 2);
    out.append(2, '\0');
    qToBigEndian<quint16>(quint16(body.size() + 2), out.data() + 2);
    return out + body;
  };
  const QByteArray cod("\0\0\0\x01\0\x05\x04\x04\0\x01", 10);  // 5 levels, reversible
  const QByteArray qcd = QByteArray(1, '\x40') + QByteArray(16, '\x40');
  const QByteArray tile("\0\0\0\0\0\0\0\x01", 8);  // tile 0, to the end, one part
  return QByteArray("\xff\x4f", 2) + segment("\xff\x51", siz) + segment("\xff\x52", cod) +
         segment("\xff\x5c", qcd) + segment("\xff\x90", tile) + QByteArray("\xff\x93", 2) +
         QByteArray(6, '\0') + QByteArray("\xff\xd9", 2);
}

class IcnsReaderTest : public test::PictureFileTest {};

// Each element type has one size: a PNG or JPEG 2000 payload whose header gives another is
// refused from its header, never decoded. Copies of an element are tried once.
TEST_F(IcnsReaderTest, PayloadsMustBeTheirElementsSizeAndCopiesAreTriedOnce) {
  std::string error;
  const auto grey = Load("grey.icns", IcnsFile(Element("ic10", EmptyCodestream(1024))), &error);
  ASSERT_TRUE(grey.has_value()) << error;
  EXPECT_EQ(grey->size(), QSize(1024, 1024));
  EXPECT_EQ(grey->pixel(512, 512), qRgb(128, 128, 128));

  QByteArray large = test::Encode(QImage(4, 4, QImage::Format_RGB32), "png").left(60);
  qToBigEndian<quint32>(8000, large.data() + 16);
  qToBigEndian<quint32>(8000, large.data() + 20);
  QByteArray copies;
  for (int i = 0; i < 40; ++i) copies += Element("ic08", large.left(40));
  const struct {
    const char* label;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"ic10 holding a codestream of 15000 x 15000",
       IcnsFile(Element("ic10", EmptyCodestream(15000))),
       "ic10: the JPEG 2000 stream is 15000 x 15000 pixels, not the 1024 x 1024 of its element"},
      {"ic08 holding a PNG of 8000 x 8000", IcnsFile(Element("ic08", large)),
       "ic08: the PNG stream is 8000 x 8000 pixels, not the 256 x 256 of its element"},
      {"40 copies of a cut element", IcnsFile(copies),
       "none of its 40 images can be read (ic08: the PNG stream is 8000 x 8000 pixels"},
      {"40 copies of a cut element", IcnsFile(copies),
       "; 39 elements are copies of one tried before)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(Load("bad.icns", c.bytes, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(IcnsReaderTest, ElementsDecodeAndTheBestReadableOneIsTaken) {
  struct Case {
    const char* label;
    QByteArray file;
    QSize size;
    QRgb expected;
  };
  const QByteArray mask = Element("s8mk", QByteArray(256, char(0x80)));
  const QByteArray brokenPng = Element("ic08", QByteArray("\x89PNG\r\n\x1a\nbroken", 14));
  const Case cases[] = {
      {"runs without mask", IcnsFile(Is32(200, 100, 50)), QSize(16, 16), qRgb(200, 100, 50)},
      {"runs with their mask", IcnsFile(mask + Is32(200, 100, 50)), QSize(16, 16),
       qRgba(200, 100, 50, 0x80)},
      {"damaged larger element gives way", IcnsFile(brokenPng + Is32(1, 2, 3)), QSize(16, 16),
       qRgb(1, 2, 3)},
      {"unknown elements are passed over",
       IcnsFile(Element("TOC ", QByteArray(8, '\0')) + Is32(9, 9, 9)), QSize(16, 16),
       qRgb(9, 9, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    const auto image = Load("a.icns", c.file, &error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->size(), c.size);
    EXPECT_EQ(image->convertToFormat(QImage::Format_ARGB32).pixel(5, 5), c.expected);
  }
}

TEST_F(IcnsReaderTest, DamagedAndMisnamedFilesAreRefusedWithTheirReason) {
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"png.icns", test::Encode(QImage(2, 2, QImage::Format_RGB32), "png"),
       "the content is a PNG picture, not ICNS"},
      {"long.icns", IcnsFile(Element("is32", QByteArray(12, '\0'), 5000)),
       "the element \"is32\" at offset 8 claims 5020 bytes, more than the file holds"},
      {"code.icns", IcnsFile(Element("\x01\x02\x03\x04", QByteArray(4, '\0'), 100)),
       "bytes 01 02 03 04"},
      {"runs.icns", IcnsFile(Element("is32", QByteArray("\xff\x01", 2))), "truncated"},
      {"none.icns", IcnsFile(Element("TOC ", QByteArray(8, '\0'))), "no image element"},
      {"empty.icns", QByteArray(), "the file is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load(c.name, c.bytes, &error).has_value());
    EXPECT_NE(error.find(Path(c.name)), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

class IcnsCorpusTest : public IcnsReaderTest {
 protected:
  void SetUp() override {
    IcnsReaderTest::SetUp();
    corpus_ = test::CorpusDir();
    if (corpus_.empty()) GTEST_SKIP() << "the shared picture corpus is absent";
  }
  std::string corpus_;
};

// rust-icns: each file beside the PNG it shows, a JPEG 2000 element among them.
TEST_F(IcnsCorpusTest, DecodesMatchTheReferenceRenderings) {
  const std::pair<const char*, const char*> pairs[] = {
      {"ic07", "128x128"}, {"it32", "128x128"}, {"ic12", "64x64"},
      {"ic11", "32x32"},   {"icp5", "32x32"},   {"il32", "32x32"},
      {"icp4", "16x16"},   {"is32", "16x16"},   {"icm#", "icm#"},
  };
  for (const auto& [icns, png] : pairs) {
    SCOPED_TRACE(icns);
    std::string error;
    const auto image = test::LoadFile(corpus_ + "/rust-icns/icns/" + icns + ".icns", &error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(test::MaxChannelDifference(
                  *image, test::ReadReference(corpus_ + "/rust-icns/png/" + png + ".png")),
              0);
  }
}

// icnsutil's table of every element type with every payload: ARGB runs, RGB runs with mask and
// JPEG 2000 show the same picture as the PNG payload of the same type.
TEST_F(IcnsCorpusTest, EveryPayloadOfEveryTypeShowsThePngPicture) {
  const char* types[] = {"128-ic07", "128-it32", "16-ic04",  "16-icp4", "16-is32", "18-icsb",
                         "24-sb24",  "256-ic08", "256-ic13", "32-ic05", "32-ic11", "32-icp5",
                         "32-il32",  "36-icsB",  "48-SB24",  "48-icp6", "48-ih32", "64-ic12"};
  const std::string dir = corpus_ + "/icnsutil-format-support/format-support-icns/";
  for (const char* type : types) {
    std::string error;
    const auto png = test::LoadFile(dir + type + "-png.icns", &error);
    ASSERT_TRUE(png.has_value()) << error;
    for (const char* payload : {"argb", "rgb", "jp2"}) {
      SCOPED_TRACE(std::string(type) + "-" + payload);
      const auto image = test::LoadFile(dir + type + "-" + payload + ".icns", &error);
      ASSERT_TRUE(image.has_value()) << error;
      EXPECT_EQ(test::MaxChannelDifference(*image, *png), 0);
    }
  }
}

}  // namespace
}  // namespace fexo
