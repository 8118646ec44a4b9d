// GIF through the format table: the first frame composed on the screen (transparency, interlace,
// local palettes, parts outside the screen), animations told, damaged and oversized files refused
// with their reason; the corpus's GIFs read or refused as their suites expect.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "PictureFileTest.h"
#include "engine/GifCodec.h"
#include "engine/PictureMetadata.h"

namespace fexo {
namespace {

namespace fs = std::filesystem;

// Little-endian 16 bits.
QByteArray U16(int value) {
  return QByteArray(1, char(value & 0xff)) + QByteArray(1, char((value >> 8) & 0xff));
}

// The four colours of the test palettes: black, white, red, blue.
const QByteArray kPalette("\x00\x00\x00\xff\xff\xff\xff\x00\x00\x00\x00\xff", 12);

// A GIF file: the header, the screen with the global palette (if any), the blocks, the trailer.
QByteArray Gif(int width, int height, const QByteArray& blocks, bool palette = true) {
  return "GIF89a" + U16(width) + U16(height) + QByteArray(1, char(palette ? 0x81 : 0)) +
         QByteArray(2, '\0') + (palette ? kPalette : QByteArray()) + blocks + ";";
}

// Palette indexes (0..3) coded with LZW at the smallest code size, a clear code before the table
// would make the codes wider, so the stream is valid without any compression.
QByteArray Lzw(const std::vector<int>& indexes) {
  std::vector<int> codes{4};
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (i > 0 && i % 2 == 0) codes.push_back(4);
    codes.push_back(indexes[i]);
  }
  codes.push_back(5);
  QByteArray packed;
  std::uint32_t bits = 0;
  int count = 0;
  for (const int code : codes) {
    bits |= std::uint32_t(code) << count;
    count += 3;
    while (count >= 8) {
      packed += char(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) packed += char(bits & 0xff);
  QByteArray blocks(1, '\x02');  // the code size
  for (qsizetype at = 0; at < packed.size(); at += 255) {
    const QByteArray part = packed.mid(at, 255);
    blocks += char(part.size()) + part;
  }
  return blocks + QByteArray(1, '\0');
}

QByteArray Image(int left, int top, int width, int height, const std::vector<int>& indexes,
                 bool interlaced = false, const QByteArray& local = {}) {
  const int packed = (local.isEmpty() ? 0 : 0x81) | (interlaced ? 0x40 : 0);
  return "," + U16(left) + U16(top) + U16(width) + U16(height) + QByteArray(1, char(packed)) +
         local + Lzw(indexes);
}

// A graphic control block: the image after it is a frame of its own, with its transparent index.
QByteArray Control(int transparent = -1) {
  return QByteArray("!\xf9\x04", 3) + char(transparent >= 0 ? 1 : 0) + U16(10) +
         char(transparent >= 0 ? transparent : 0) + QByteArray(1, '\0');
}

Bytes AsBytes(const QByteArray& bytes) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

class GifCodecTest : public test::PictureFileTest {};

constexpr QRgb kBlack = 0xff000000u;
constexpr QRgb kWhite = 0xffffffffu;
constexpr QRgb kRed = 0xffff0000u;
constexpr QRgb kBlue = 0xff0000ffu;
constexpr QRgb kClear = 0;

// Each file's screen, row by row, after the first frame is drawn.
TEST_F(GifCodecTest, TheFirstFrameIsComposedOnTheScreen) {
  const QByteArray swapped("\xff\xff\xff\x00\x00\x00\x00\x00\xff\xff\x00\x00", 12);
  const struct {
    const char* name;
    QByteArray file;
    std::vector<std::vector<QRgb>> rows;
  } cases[] = {
      {"plain", Gif(2, 2, Image(0, 0, 2, 2, {0, 1, 2, 3})), {{kBlack, kWhite}, {kRed, kBlue}}},
      {"transparent index", Gif(2, 1, Control(1) + Image(0, 0, 2, 1, {2, 1})), {{kRed, kClear}}},
      {"frame smaller than the screen",
       Gif(3, 2, Image(1, 1, 1, 1, {3})),
       {{kClear, kClear, kClear}, {kClear, kBlue, kClear}}},
      {"frame cut by the screen's edges",
       Gif(2, 2, Image(1, 1, 2, 2, {2, 3, 1, 1})),
       {{kClear, kClear}, {kClear, kRed}}},
      {"frame wholly outside", Gif(1, 1, Image(4, 4, 1, 1, {1})), {{kClear}}},
      // Rows stored in the passes 0, 4 | 2 | 1, 3, 5.
      {"interlaced",
       Gif(1, 6, Image(0, 0, 1, 6, {0, 1, 2, 3, 3, 3}, true)),
       {{kBlack}, {kBlue}, {kRed}, {kBlue}, {kWhite}, {kBlue}}},
      {"local palette over the global one",
       Gif(2, 1, Image(0, 0, 2, 1, {0, 2}, false, swapped)),
       {{kWhite, kBlue}}},
      {"no palette at all shows black",
       Gif(2, 1, Image(0, 0, 2, 1, {1, 2}), false),
       {{kBlack, kBlack}}},
      // Images without a graphic control block are drawn into the frame of the next one.
      {"images drawn together",
       Gif(2, 1, Image(0, 0, 1, 1, {2}) + Control(0) + Image(0, 0, 2, 1, {0, 3})),
       {{kRed, kBlue}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto image = Load("t.gif", c.file, &error);
    ASSERT_TRUE(image.has_value()) << error;
    ASSERT_EQ(image->height(), int(c.rows.size()));
    ASSERT_EQ(image->width(), int(c.rows[0].size()));
    bool clear = false;
    for (int y = 0; y < image->height(); ++y) {
      for (int x = 0; x < image->width(); ++x) {
        EXPECT_EQ(image->pixel(x, y), c.rows[std::size_t(y)][std::size_t(x)]) << x << "," << y;
        clear = clear || qAlpha(c.rows[std::size_t(y)][std::size_t(x)]) == 0;
      }
    }
    EXPECT_EQ(image->hasAlphaChannel(), clear);
    EXPECT_EQ(LoadNotice(*image), "");
  }
}

TEST_F(GifCodecTest, AnAnimationGivesItsFirstFrameAndSaysSo) {
  const QByteArray frames = Control() + Image(0, 0, 2, 1, {2, 3}) + Control() +
                            Image(0, 0, 2, 1, {1, 1}) + Control() + Image(1, 0, 1, 1, {0});
  std::string error;
  const auto image = Load("a.gif", Gif(2, 1, frames), &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->pixel(0, 0), kRed);
  EXPECT_EQ(image->pixel(1, 0), kBlue);
  EXPECT_EQ(LoadNotice(*image), "animation: first of 3 frames");
}

// An encoder that ends its codes early leaves the rest of the frame transparent and says so; a
// file cut inside the picture is refused, as every reader here refuses cut files.
TEST_F(GifCodecTest, PixelsMissingFromAWholeFileAreToldAndACutFileIsRefused) {
  std::string error;
  const auto shortFrame = Load("s.gif", Gif(2, 2, Image(0, 0, 2, 2, {3, 3})), &error);
  ASSERT_TRUE(shortFrame.has_value()) << error;
  EXPECT_EQ(shortFrame->pixel(1, 0), kBlue);
  EXPECT_EQ(shortFrame->pixel(0, 1), kClear);
  EXPECT_NE(LoadNotice(*shortFrame).find("the picture data ends early (50% of rows)"),
            std::string::npos)
      << LoadNotice(*shortFrame);

  std::vector<int> many(600, 1);
  const QByteArray whole = Gif(20, 30, Image(0, 0, 20, 30, many));
  EXPECT_FALSE(Load("cut.gif", whole.left(whole.size() - 150), &error).has_value());
  EXPECT_NE(error.find("truncated: "), std::string::npos) << error;
}

TEST_F(GifCodecTest, DamagedMisnamedAndEmptyFilesAreRefusedWithTheirReason) {
  QImage png(4, 4, QImage::Format_RGB32);
  png.fill(Qt::red);
  // A first code that names no string yet: 7 with a table of four colours.
  const QByteArray badCode =
      Gif(2, 1, "," + U16(0) + U16(0) + U16(2) + U16(1) + QByteArray("\x00\x02\x01\x07\x00", 5));
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"bad code", badCode, "the GIF picture data is damaged after 0% of rows"},
      {"no image", Gif(2, 2, Control()), "the GIF file holds no picture"},
      {"header only", Gif(2, 2, {}).left(13), "truncated: the file ends before its first picture"},
      {"cut descriptor", Gif(2, 2, {}).left(10),
       "truncated: the file ends inside its screen descriptor"},
      {"code size",
       Gif(1, 1, "," + U16(0) + U16(0) + U16(1) + U16(1) + QByteArray("\x00\x0c\x01\x00\x00", 5)),
       "code size 12 is not between 1 and 11 bits"},
      {"png content", test::Encode(png, "png"), "the content is a PNG picture, not GIF"},
      {"text", QByteArray("hello, world"), "the file is not a GIF picture (it starts with 68 65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load("bad.gif", c.bytes, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A screen of 65535 x 65535 pixels (16 GiB) is announced from the header and refused by the
// limit before any picture memory is taken, even though the file is tiny.
TEST_F(GifCodecTest, AScreenBeyondTheLimitIsRefusedBeforeDecoding) {
  const QByteArray bomb = Gif(65535, 65535, Image(0, 0, 1, 1, {1}));
  const auto announced = GifAnnounced(AsBytes(bomb));
  ASSERT_TRUE(announced.has_value());
  EXPECT_EQ(announced->bytes, std::uint64_t(65535) * 65535 * 4);
  EXPECT_EQ(announced->width, 65535u);
  TError error;
  EXPECT_FALSE(ReadGif(AsBytes(bomb), error).has_value());
  EXPECT_EQ(error.kind, TErrorKind::Limit);
  EXPECT_NE(error.reason.find("65535 x 65535 pixels needs"), std::string::npos) << error.reason;
}

// Every GIF of the corpus's suites: read at its screen size, or, where made broken on purpose,
// refused with a reason. The pixels are compared with the references by the conformance test.
TEST_F(GifCodecTest, EveryCorpusGifIsReadOrRefusedAsItsSuiteExpects) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  const std::string root = corpus + "/modern-formats";
  const std::vector<std::string> broken = {
      "pygif-test-suite/invalid-code.gif", "pygif-test-suite/max-size.gif",
      "pygif-test-suite/overflow-codes.gif", "pygif-test-suite/zero-size.gif",
      "wuffs-testdata/artificial-gif/no-frames.gif"};
  int read = 0;
  for (const char* folder :
       {"pygif-test-suite", "wuffs-testdata", "wuffs-testdata/artificial-gif", "oiio-images/gif"}) {
    for (const std::string& name : test::FolderEntries(root + "/" + folder)) {
      if (fs::path(name).extension() != ".gif") continue;
      const std::string relative = std::string(folder) + "/" + name;
      SCOPED_TRACE(relative);
      const std::string path = (fs::path(root) / relative).string();
      std::string error;
      const auto image = test::LoadFile(path, &error);
      if (std::find(broken.begin(), broken.end(), relative) != broken.end()) {
        EXPECT_FALSE(image.has_value());
        EXPECT_GT(error.size(), error.find("\": ") + 3) << error;
        continue;
      }
      ASSERT_TRUE(image.has_value()) << error;
      const QByteArray head = test::ReadFile(path).left(10);
      EXPECT_EQ(image->width(), std::uint8_t(head[6]) | (std::uint8_t(head[7]) << 8));
      EXPECT_EQ(image->height(), std::uint8_t(head[8]) | (std::uint8_t(head[9]) << 8));
      ++read;
    }
  }
  EXPECT_GE(read, 70);
}

}  // namespace
}  // namespace fexo
