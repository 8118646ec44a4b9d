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

class IcnsReaderTest : public test::PictureFileTest {};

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
