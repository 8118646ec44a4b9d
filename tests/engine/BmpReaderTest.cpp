// The bitmap reader: the suites' reference renderings, bit fields of every width, header sizes,
// RLE streams that skip or end early, truncated and misnamed files, embedded profiles.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QTemporaryDir>
#include <QtEndian>
#include <filesystem>
#include <map>

#include "PictureFileTest.h"
#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"
#include "tests/support/ReferenceCompare.h"

namespace fexo {
namespace {

void Put16(QByteArray& b, int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); }
void Put32(QByteArray& b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }

struct BitmapSpec {
  int width = 1;
  int height = 1;
  int bits = 24;
  int compression = 0;
  int headerSize = 40;
  std::vector<quint32> masks;  // inside the header (52/56) or after a 40-byte one
  QByteArray palette;          // 4 bytes per entry
  QByteArray pixels;
  int gap = 0;  // junk bytes between the colour table and the pixels the offset skips
};

// A bitmap file built field by field, so each case shows the one thing it is about.
QByteArray Bitmap(const BitmapSpec& s) {
  const bool masksInHeader = s.headerSize >= 52;
  QByteArray info(s.headerSize, '\0');
  Put32(info, 0, s.headerSize);
  Put32(info, 4, s.width);
  Put32(info, 8, s.height);
  Put16(info, 12, 1);
  Put16(info, 14, s.bits);
  if (s.headerSize >= 20) Put32(info, 16, s.compression);
  if (s.headerSize >= 24) Put32(info, 20, s.pixels.size());
  QByteArray after;
  for (std::size_t i = 0; i < s.masks.size(); ++i) {
    if (masksInHeader) {
      Put32(info, 40 + 4 * int(i), s.masks[i]);
    } else {
      after.append(4, '\0');
      Put32(after, after.size() - 4, s.masks[i]);
    }
  }
  after += s.palette;
  after += QByteArray(s.gap, char(0xaa));
  QByteArray file(14, '\0');
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, 14 + info.size() + after.size() + s.pixels.size());
  Put32(file, 10, 14 + info.size() + after.size());
  return file + info + after + s.pixels;
}

// A palette of two entries: index 0 red, index 1 green.
QByteArray RedGreen() { return QByteArray("\0\0\xff\0\0\xff\0\0", 8); }

class BmpReaderTest : public test::PictureFileTest {};

TEST_F(BmpReaderTest, BitFieldsOfEveryWidthScaleToFullRange) {
  struct Case {
    const char* label;
    BitmapSpec spec;
    QRgb expected;
  };
  const Case cases[] = {
      {"5-6-5 white",
       {1, 1, 16, 3, 40, {0xf800, 0x07e0, 0x001f}, {}, QByteArray("\xff\xff\0\0", 4)},
       qRgb(255, 255, 255)},
      {"5-5-5 default, mid grey",
       {1, 1, 16, 0, 40, {}, {}, QByteArray("\x10\x42\0\0", 4)},  // 16 of 31 in each field
       qRgb(132, 132, 132)},
      {"1-bit alpha set, 52-byte header",
       {1, 1, 16, 3, 56, {0x7c00, 0x03e0, 0x001f, 0x8000}, {}, QByteArray("\xff\xff\0\0", 4)},
       qRgba(255, 255, 255, 255)},
      {"1-bit alpha clear",
       {1, 1, 16, 3, 56, {0x7c00, 0x03e0, 0x001f, 0x8000}, {}, QByteArray("\x1f\0\0\0", 4)},
       qRgba(0, 0, 255, 0)},
      {"11-11-10 white",
       {1,
        1,
        32,
        3,
        40,
        {0xffe00000, 0x001ffc00, 0x000003ff},
        {},
        QByteArray("\xff\xff\xff\xff", 4)},
       qRgb(255, 255, 255)},
      {"11-11-10 red half",
       {1, 1, 32, 3, 52, {0xffe00000, 0x001ffc00, 0x000003ff}, {}, QByteArray("\0\0\0\x80", 4)},
       qRgb(128, 0, 0)},
      {"10-bit fields with 2-bit alpha",
       {1,
        1,
        32,
        3,
        56,
        {0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000},
        {},
        QByteArray("\xff\x03\0\x40", 4)},
       qRgba(0, 0, 255, 85)},
      {"pixels found by their offset past a gap",
       {1, 1, 8, 0, 40, {}, RedGreen(), QByteArray("\x01\0\0\0", 4), 6},
       qRgb(0, 255, 0)},
      {"OS/2 2.x header of 16 bytes",
       {1, 1, 8, 0, 16, {}, RedGreen(), QByteArray("\x01\0\0\0", 4)},
       qRgb(0, 255, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    const auto image = Load("fields.bmp", Bitmap(c.spec), &error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->convertToFormat(QImage::Format_ARGB32).pixel(0, 0), c.expected)
        << std::hex << image->convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
  }
}

// RLE8, 4 x 2: the first row holds two pixels, then the end marker.
QByteArray RleEndingEarly() {
  return Bitmap({4, 2, 8, 1, 40, {}, RedGreen(), QByteArray("\x02\x01\0\0\0\x01", 6)});
}

// The committed fixture: 6 x 4, RLE8, bottom row first: two red pixels, a delta of 3 across and 1
// up, one green pixel, the end of its line, one blue pixel, the end of the picture. Every pixel
// the stream skips stays transparent.
TEST_F(BmpReaderTest, RleDeltaMovesAcrossThenUp) {
  std::string error;
  const auto image = test::LoadFile(FEXO_ENGINE_FIXTURES "/rle8-delta.bmp", &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_EQ(image->size(), QSize(6, 4));
  const QImage argb = image->convertToFormat(QImage::Format_ARGB32);
  const std::map<std::pair<int, int>, QRgb> painted = {{{0, 3}, qRgb(255, 0, 0)},
                                                       {{1, 3}, qRgb(255, 0, 0)},
                                                       {{5, 2}, qRgb(0, 255, 0)},
                                                       {{0, 1}, qRgb(0, 0, 255)}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const auto it = painted.find({x, y});
      EXPECT_EQ(argb.pixel(x, y), it == painted.end() ? 0u : it->second) << x << "," << y;
    }
  }
}

TEST_F(BmpReaderTest, PixelsAnRleStreamSkipsAreTransparentAndEveryRunGivesTheSameOutput) {
  std::string error;
  const auto image = Load("early.bmp", RleEndingEarly(), &error);
  ASSERT_TRUE(image.has_value()) << error;
  const QImage argb = image->convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(argb.pixel(0, 1), qRgb(0, 255, 0));  // bottom row first
  EXPECT_EQ(argb.pixel(1, 1), qRgb(0, 255, 0));
  for (QPoint p : {QPoint(2, 1), QPoint(3, 1), QPoint(0, 0), QPoint(3, 0)}) {
    EXPECT_EQ(argb.pixel(p), 0u) << p.x() << "," << p.y();
  }
  // Skipped pixels become white where the target has no alpha, and two runs agree byte for byte.
  for (const char* format : {"png", "bmp", "jpg"}) {
    ASSERT_TRUE(test::SaveFile(*image, Path("a.out"), format, &error)) << error;
    ASSERT_TRUE(
        test::SaveFile(*test::LoadFile(Path("early.bmp"), nullptr), Path("b.out"), format, &error));
    EXPECT_EQ(test::ReadFile(Path("a.out")), test::ReadFile(Path("b.out")));
  }
}

// An RLE8 or RLE4 bitmap whose stream paints rowPixels[i] pixels of its i-th painted row in runs
// of at most 255, ends each such row and moves gap rows further up.
QByteArray RleRows(int width, int height, int bits, const std::vector<int>& rowPixels, int gap) {
  QByteArray stream;
  for (int pixels : rowPixels) {
    for (; pixels > 0; pixels -= 255) stream += char(std::min(pixels, 255)) + QByteArray(1, '\x11');
    stream.append("\0\0", 2);  // end of line
    if (gap > 0) stream += QByteArray("\0\x02\0", 3) + char(gap);
  }
  stream.append("\0\x01", 2);
  const QByteArray palette = bits == 4 ? RedGreen() + QByteArray(56, '\0') : RedGreen();
  return Bitmap({width, height, bits, bits == 4 ? 2 : 1, 40, {}, palette, stream});
}

// Moves and line ends cost a few bytes for any number of pixels: above 16 megapixels a stream
// must paint a quarter of its canvas, and one that does not is refused before the canvas is made.
TEST_F(BmpReaderTest, RleStreamsPaintingLittleOfALargeCanvasAreRefused) {
  QByteArray moves = RleRows(38000, 38000, 8, {}, 0);
  moves.chop(2);
  for (int i = 0; i < 149; ++i) moves.append("\0\x02\xff\xff", 4);
  moves.append("\0\x01", 2);
  // 4097 x 4096 is just above the free canvas; 1024 full rows are exactly a quarter of it.
  std::vector<int> quarter(1024, 4097);
  std::vector<int> lessThanAQuarter = quarter;
  --lessThanAQuarter.back();
  const struct {
    const char* label;
    QByteArray bytes;
    const char* reason;  // empty when the picture is read
  } cases[] = {
      {"RLE8 20000 x 20000, only its end", RleRows(20000, 20000, 8, {}, 0),
       "the pixel data covers none of the 20000 x 20000 picture"},
      {"RLE4 30000 x 30000, only its end", RleRows(30000, 30000, 4, {}, 0),
       "the pixel data covers none of the 30000 x 30000 picture"},
      {"RLE8 38000 x 38000, only moves", moves,
       "the pixel data covers none of the 38000 x 38000 picture"},
      {"RLE4 131168 x 4096, runs on every 33rd row",
       RleRows(131168, 4096, 4, std::vector<int>(60, 16 * 255), 32),
       "the pixel data covers 0.04% of the 131168 x 4096 picture"},
      {"RLE8 4097 x 4096, a pixel short of a quarter", RleRows(4097, 4096, 8, lessThanAQuarter, 0),
       "the pixel data covers 24.99% of the 4097 x 4096 picture"},
      {"RLE8 4097 x 4096, a quarter", RleRows(4097, 4096, 8, quarter, 0), ""},
      {"RLE8 4096 x 4096, nothing painted", RleRows(4096, 4096, 8, {}, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    const auto image = Load("sparse.bmp", c.bytes, &error);
    if (*c.reason == '\0') {
      EXPECT_TRUE(image.has_value()) << error;
    } else {
      EXPECT_FALSE(image.has_value());
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

TEST_F(BmpReaderTest, DamagedAndMisnamedFilesAreRefusedWithTheirReason) {
  QByteArray bigHeader = Bitmap({16000, 16000, 32, 0, 40, {}, {}, QByteArray(300, '\0')});
  QByteArray wrongSize = Bitmap({1, 1, 24, 0, 40, {}, {}, QByteArray(4, '\0')});
  Put32(wrongSize, 14, 66);
  const QByteArray twoRows = Bitmap({4, 2, 24, 0, 40, {}, {}, QByteArray(24, '\x7f')});
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"huge.bmp", bigHeader, "truncated: 0% of rows present"},
      {"half.bmp", twoRows.left(twoRows.size() - 12), "truncated: 50% of rows present"},
      {"cut_rle.bmp", RleEndingEarly().left(RleEndingEarly().size() - 2),
       "truncated: 50% of rows present"},
      {"header.bmp", wrongSize, "unsupported header size 66"},
      {"picture.bmp", test::Encode(QImage(4, 4, QImage::Format_RGB32), "png"),
       "the content is a PNG picture, not BMP"},
      {"text.bmp", QByteArray("hello, world"), "68 65 6c 6c 6f 2c 20 77"},
      {"empty.bmp", QByteArray(), "the file is empty"},
      {"fax.bmp", Bitmap({8, 1, 1, 3, 64, {}, {}, QByteArray(4, '\0')}), "Huffman"},
      {"bits.bmp", Bitmap({1, 1, 7, 0, 40, {}, {}, QByteArray(4, '\0')}), "bit count of 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load(c.name, c.bytes, &error).has_value());
    EXPECT_NE(error.find(Path(c.name)), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

class BmpCorpusTest : public BmpReaderTest {
 protected:
  void SetUp() override {
    BmpReaderTest::SetUp();
    corpus_ = test::CorpusDir();
    if (corpus_.empty()) GTEST_SKIP() << "the shared picture corpus is absent";
  }
  std::string corpus_;
};

// Where a reference shows another choice than ours, and why ours stands.
const std::map<std::string, std::string> kDocumentedDifferences = {
    {"image-rs-image/tests/images/bmp/images/pal4rlecut.bmp",
     "skipped pixels painted black; the suite's notes ask for transparent"},
    {"image-rs-image/tests/images/bmp/images/pal4rletrns.bmp",
     "skipped pixels painted black; the suite's notes ask for transparent"},
};

// Every bitmap with a reference rendering decodes to it, within 2 per channel.
TEST_F(BmpCorpusTest, DecodesMatchTheSuitesReferenceRenderings) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::string imageRs = "image-rs-image/tests/";
  const std::string images = imageRs + "images/bmp/images/";
  for (const auto& entry :
       std::filesystem::directory_iterator(corpus_ + "/" + imageRs + "reference/bmp/images")) {
    pairs.emplace_back(images + entry.path().stem().string(), entry.path().string());  // x.bmp
  }
  for (const char* folder : {"g", "q", "b"}) {
    const std::string dir = corpus_ + "/bmpsuite-2.8/" + folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      // rgb16faketrns.png shows the unused top bit misread as transparency.
      const std::string stem = entry.path().stem().string();
      const std::string reference =
          corpus_ + "/bmpsuite-2.8/html/" + (stem == "rgb16faketrns" ? "rgb16" : stem) + ".png";
      if (!std::filesystem::exists(reference)) continue;
      pairs.emplace_back(
          std::string("bmpsuite-2.8/") + folder + "/" + entry.path().filename().string(),
          reference);
    }
  }
  ASSERT_GT(pairs.size(), 80u);
  for (const auto& [source, reference] : pairs) {
    SCOPED_TRACE(source);
    std::string error;
    const auto image = test::LoadFile(corpus_ + "/" + source, &error);
    ASSERT_TRUE(image.has_value()) << error;
    const int difference = test::MaxChannelDifference(*image, test::ReadReference(reference));
    if (kDocumentedDifferences.count(source)) {
      EXPECT_GT(difference, 2) << "matches now; drop it from the documented differences";
    } else {
      EXPECT_TRUE(difference >= 0 && difference <= 2) << "largest difference " << difference;
    }
  }
}

TEST_F(BmpCorpusTest, EmbeddedProfileBecomesTheColourSpaceAndReachesPng) {
  const std::string source = corpus_ + "/bmpsuite-2.8/q/rgb24prof.bmp";
  std::string error;
  const auto image = test::LoadFile(source, &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_TRUE(image->colorSpace().isValid());
  ASSERT_TRUE(test::SaveFile(*image, Path("prof.png"), "png", &error)) << error;
  EXPECT_EQ(QImage::fromData(test::ReadFile(Path("prof.png"))).colorSpace(), image->colorSpace());
}

}  // namespace
}  // namespace fexo
