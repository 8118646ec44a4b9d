// JPEG XL through the format table: 16-bit samples and alpha kept, the orientation applied once,
// animations told, damaged, misnamed and oversized files refused with their reason; the
// conformance suite's inputs, a recompressed JPEG among them, read at their references' size.
#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <QImage>
#include <QRgba64>
#include <filesystem>
#include <string>
#include <vector>

#include "PictureFileTest.h"
#include "engine/JxlCodec.h"
#include "engine/PictureMetadata.h"

namespace fexo {
namespace {

namespace fs = std::filesystem;

// Frames of 16-bit RGBA samples, row by row.
using Frame = std::vector<std::uint16_t>;

// A lossless JPEG XL file of the frames (more than one: an animation) at the bit depth, with its
// orientation field set.
QByteArray EncodeJxl(int width, int height, int bits, JxlOrientation orientation,
                     const std::vector<Frame>& frames) {
  const JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = std::uint32_t(width);
  info.ysize = std::uint32_t(height);
  info.bits_per_sample = std::uint32_t(bits);
  info.alpha_bits = std::uint32_t(bits);
  info.num_extra_channels = 1;
  info.uses_original_profile = JXL_TRUE;
  info.orientation = orientation;
  if (frames.size() > 1) {
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10;
    info.animation.tps_denominator = 1;
  }
  EXPECT_EQ(JxlEncoderSetBasicInfo(encoder.get(), &info), JXL_ENC_SUCCESS);
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  EXPECT_EQ(JxlEncoderSetColorEncoding(encoder.get(), &colour), JXL_ENC_SUCCESS);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  const JxlPixelFormat format{4, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
  for (const Frame& frame : frames) {
    if (frames.size() > 1) {
      JxlFrameHeader header;
      JxlEncoderInitFrameHeader(&header);
      header.duration = 1;
      EXPECT_EQ(JxlEncoderSetFrameHeader(settings, &header), JXL_ENC_SUCCESS);
    }
    EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, frame.data(), frame.size() * 2),
              JXL_ENC_SUCCESS);
  }
  JxlEncoderCloseInput(encoder.get());
  std::vector<std::uint8_t> out(4096);
  std::uint8_t* next = out.data();
  std::size_t left = out.size();
  JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
  while ((status = JxlEncoderProcessOutput(encoder.get(), &next, &left)) ==
         JXL_ENC_NEED_MORE_OUTPUT) {
    const std::size_t used = std::size_t(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    left = out.size() - used;
  }
  EXPECT_EQ(status, JXL_ENC_SUCCESS);
  return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(next - out.data()));
}

// A frame of width x height whose pixel (x, y) has the samples Sample(x, y, channel).
Frame Pattern(int width, int height, int seed) {
  Frame frame;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c)
        frame.push_back(std::uint16_t((x * 20011 + y * 7919 + c * 4099 + seed) & 0xffff));
      frame.push_back(std::uint16_t(x == 0 ? 0x8000 : 0xffff));
    }
  }
  return frame;
}

QRgba64 At(const Frame& frame, int width, int x, int y) {
  const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
  return qRgba64(frame[at], frame[at + 1], frame[at + 2], frame[at + 3]);
}

Bytes AsBytes(const QByteArray& bytes) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

// A codestream whose header announces width x height and nothing after it: the size field as
// 30-bit numbers, the image's metadata all defaults.
QByteArray Header(std::uint32_t width, std::uint32_t height) {
  std::vector<std::pair<std::uint32_t, int>> fields = {
      {0, 1}, {3, 2}, {height - 1, 30}, {0, 3}, {3, 2}, {width - 1, 30}, {1, 1}};
  QByteArray out("\xff\x0a", 2);
  std::uint64_t bits = 0;
  int count = 0;
  for (const auto& [value, width_] : fields) {
    bits |= std::uint64_t(value) << count;
    count += width_;
    while (count >= 8) {
      out += char(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
  }
  out += char(bits & 0xff);
  return out + QByteArray(16, '\0');
}

class JxlCodecTest : public test::PictureFileTest {};

// A 16-bit picture with alpha stored turned: read upright (turned a quarter clockwise, once), every
// sample exact, alpha kept.
TEST_F(JxlCodecTest, DeepSamplesAndAlphaAreKeptAndTheOrientationAppliedOnce) {
  const Frame frame = Pattern(3, 2, 1);
  std::string error;
  const auto image = Load("t.jxl", EncodeJxl(3, 2, 16, JXL_ORIENT_ROTATE_90_CW, {frame}), &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_EQ(image->size(), QSize(2, 3));
  EXPECT_EQ(image->format(), QImage::Format_RGBA64);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Turned clockwise: the stored (x, y) shows at (1 - y, x).
      const QRgba64 shown = image->pixelColor(1 - y, x).rgba64();
      EXPECT_EQ(shown, At(frame, 3, x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(LoadNotice(*image), "");
  EXPECT_TRUE(IccProfile(*image).isEmpty());
}

TEST_F(JxlCodecTest, EightBitPicturesStayEightBit) {
  Frame frame(std::size_t{64}, 0xffff);
  for (std::size_t i = 0; i < frame.size(); i += 4) frame[i] = std::uint16_t(257 * (i % 256));
  std::string error;
  const auto image = Load("e.jxl", EncodeJxl(4, 4, 8, JXL_ORIENT_IDENTITY, {frame}), &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->format(), QImage::Format_RGBA8888);
  EXPECT_EQ(qRed(image->pixel(1, 0)), 4);
  EXPECT_EQ(qRed(image->pixel(2, 0)), 8);
}

TEST_F(JxlCodecTest, AnAnimationGivesItsFirstFrameAndSaysSo) {
  const std::vector<Frame> frames = {Pattern(4, 3, 1), Pattern(4, 3, 2), Pattern(4, 3, 3)};
  std::string error;
  const auto image = Load("a.jxl", EncodeJxl(4, 3, 16, JXL_ORIENT_IDENTITY, frames), &error);
  ASSERT_TRUE(image.has_value()) << error;
  EXPECT_EQ(image->pixelColor(2, 1).rgba64(), At(frames[0], 4, 2, 1));
  EXPECT_EQ(LoadNotice(*image), "animation: first of 3 frames");
}

TEST_F(JxlCodecTest, DamagedAndMisnamedFilesAreRefusedWithTheirReason) {
  const QByteArray whole = EncodeJxl(64, 64, 16, JXL_ORIENT_IDENTITY, {Pattern(64, 64, 5)});
  QImage png(4, 4, QImage::Format_RGB32);
  png.fill(Qt::red);
  QByteArray scrambled = whole;
  for (qsizetype i = scrambled.size() / 2; i < scrambled.size(); ++i) {
    scrambled[i] = char(scrambled[i] ^ 0x5a);
  }
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"cut", whole.left(whole.size() / 2), "truncated: the file ends inside"},
      {"header only", Header(100, 100).left(3), "truncated: the file ends inside its header"},
      {"scrambled", scrambled, "the JPEG XL picture data is damaged"},
      {"png content", test::Encode(png, "png"), "the content is a PNG picture, not JPEG XL"},
      {"text", QByteArray("hello, world"), "not a JPEG XL picture (it starts with 68 65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load("bad.jxl", c.bytes, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A header announcing 60000 x 60000 pixels: announced from the first bytes and refused by the
// limit before the decoder makes any picture.
TEST_F(JxlCodecTest, APictureBeyondTheLimitIsRefusedBeforeDecoding) {
  const QByteArray bomb = Header(60000, 60000);
  const auto announced = JxlAnnounced(AsBytes(bomb));
  ASSERT_TRUE(announced.has_value());
  EXPECT_EQ(announced->width, 60000u);
  EXPECT_GE(announced->bytes, std::uint64_t(60000) * 60000 * 3);
  TError error;
  EXPECT_FALSE(ReadJxl(AsBytes(bomb), error).has_value());
  EXPECT_EQ(error.kind, TErrorKind::Limit);
  EXPECT_NE(error.reason.find("60000 x 60000 pixels needs"), std::string::npos) << error.reason;
}

// Every input of the conformance suite reads at its reference's size; the recompressed JPEG,
// which has no reference picture, reads as a grey picture of both dark and light pixels.
TEST_F(JxlCodecTest, TheConformanceInputsAndARecompressedJpegRead) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus";
  const std::string root = corpus + "/modern-formats/jxl-conformance";
  int read = 0;
  for (const std::string& name : test::FolderEntries(root)) {
    const fs::path folder = fs::path(root) / name;
    const std::string input = (folder / "input.jxl").string();
    if (!fs::exists(input)) continue;
    SCOPED_TRACE(name);
    std::string error;
    const auto image = test::LoadFile(input, &error);
    ASSERT_TRUE(image.has_value()) << error;
    ++read;
    for (const char* ref : {"ref.png", "ref.apng"}) {
      const QImage reference(QString::fromStdString((folder / ref).string()));
      if (!reference.isNull()) {
        EXPECT_EQ(image->size(), reference.size());
      }
    }
    if (name != "grayscale_jpeg") continue;
    int dark = 0;
    int light = 0;
    for (int y = 0; y < image->height(); ++y) {
      for (int x = 0; x < image->width(); ++x) {
        const QRgb p = image->pixel(x, y);
        ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
        dark += qRed(p) < 64;
        light += qRed(p) > 192;
      }
    }
    EXPECT_GT(dark, 100);
    EXPECT_GT(light, 100);
  }
  EXPECT_GE(read, 11);
}

}  // namespace
}  // namespace fexo
