// The JPEG reader and writer: cut files and files too small for their size refused as truncated,
// EXIF orientation stored as LONG, optimised Huffman tables, bounded comments.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <array>
#include <vector>

#include "engine/JpegCodec.h"
#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace fexo {
namespace {

// A photograph-like picture: smooth gradients with some noise.
QImage Photo(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  quint32 seed = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28);
      image.setPixel(x, y,
                     qRgb((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, (x + y + n) & 255));
    }
  }
  return image;
}

QByteArray OurJpeg(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  std::string error;
  EXPECT_TRUE(test::EncodeWith(image, "jpg", buffer, &error)) << error;
  return bytes;
}

// A grey picture written by the library itself, with arithmetic coding or a scan script of its
// own (each scan: first and last coefficient, the bit positions before and after it); or a colour
// one with optimised tables at a quality.
struct LibraryCoding {
  bool arithmetic = false;
  bool progressive = false;               // the library's own script
  std::vector<std::array<int, 4>> scans;  // a script of single-component scans
  int optimisedColourQuality = 0;         // colour, optimised, at this quality when not 0
};

QByteArray LibraryJpeg(const QImage& picture, const LibraryCoding& coding) {
  const bool colour = coding.optimisedColourQuality > 0;
  const QImage grey =
      picture.convertToFormat(colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(grey.width());
  info.image_height = JDIMENSION(grey.height());
  info.input_components = colour ? 3 : 1;
  info.in_color_space = colour ? JCS_EXT_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  if (colour) {
    jpeg_set_quality(&info, coding.optimisedColourQuality, TRUE);
    info.optimize_coding = TRUE;
  }
  info.arith_code = coding.arithmetic ? TRUE : FALSE;
  if (coding.progressive) jpeg_simple_progression(&info);
  std::vector<jpeg_scan_info> script;
  for (const auto& [first, last, before, after] : coding.scans) {
    jpeg_scan_info scan{};
    scan.comps_in_scan = 1;
    scan.Ss = first;
    scan.Se = last;
    scan.Ah = before;
    scan.Al = after;
    script.push_back(scan);
  }
  if (!script.empty()) {
    info.scan_info = script.data();
    info.num_scans = int(script.size());
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPLE*>(grey.constScanLine(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  return bytes;
}

// The file with the size its frame header declares changed.
QByteArray WithDeclaredSize(QByteArray jpeg, int width, int height) {
  for (int i = 2; i + 9 < jpeg.size();) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (marker == 0xc0 || marker == 0xc2 || marker == 0xc9 || marker == 0xca) {
      qToBigEndian<quint16>(quint16(height), jpeg.data() + i + 5);
      qToBigEndian<quint16>(quint16(width), jpeg.data() + i + 7);
      break;
    }
    i += 2 + qFromBigEndian<quint16>(jpeg.constData() + i + 2);
  }
  return jpeg;
}

class JpegCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  std::optional<QImage> Load(const QByteArray& bytes, std::string* error) {
    test::WriteFile(Path("case.jpg"), bytes);
    return test::LoadFile(Path("case.jpg"), error);
  }
  QTemporaryDir dir_;
};

// A file cut part-way is refused with the share of rows it holds; a few hundred bytes declaring a
// picture of 12000 x 12000 are refused from the header, before any picture memory.
TEST_F(JpegCodecTest, CutAndTooSmallFilesAreTruncated) {
  const QByteArray whole = OurJpeg(Photo(256, 256));
  std::string error;
  ASSERT_TRUE(Load(whole, &error).has_value()) << error;
  const auto cut = Load(whole.left(whole.size() / 2), &error);
  EXPECT_FALSE(cut.has_value());
  ASSERT_NE(error.find("truncated: "), std::string::npos) << error;
  const int percent = std::stoi(error.substr(error.find("truncated: ") + 11));
  EXPECT_GT(percent, 25) << error;
  EXPECT_LT(percent, 75) << error;

  EXPECT_FALSE(Load(WithDeclaredSize(OurJpeg(Photo(16, 16)), 12000, 12000), &error).has_value());
  EXPECT_NE(error.find("cannot hold the picture of 12000 x 12000 pixels"), std::string::npos)
      << error;
}

// Rows decoded after a scan's coded data has run into the end of the file are truncation, for
// either coding; only a scan's last run of empty blocks may follow its last byte, and arithmetic
// coding, which spends no bytes on flat rows at the end, may leave as many rows after its data
// as before, or 16 megapixels. Scans that go over the picture's blocks more than 100 times are
// refused however few bytes each one holds.
TEST_F(JpegCodecTest, DecodingEndsWhereTheCodedDataDoes) {
  // Content in the top 32 rows, white below: an arithmetic coder writes nothing for the rest.
  QImage topOnly = Photo(512, 512);
  for (int y = 32; y < 512; ++y)
    std::fill_n(reinterpret_cast<QRgb*>(topOnly.scanLine(y)), 512, ~0u);
  // A raised size hidden behind a comment, so that the file is not too small for it.
  QByteArray padded = WithDeclaredSize(OurJpeg(Photo(16, 16)), 2000, 2000);
  padded.insert(2, QByteArray("\xff\xfe\x3f\xff", 4) + QByteArray(0x3ffd, 'x'));
  // One band of coefficients per scan, first at bit 1, then refined.
  std::vector<std::array<int, 4>> passes = {{0, 0, 0, 0}};
  for (int k = 1; k < 64; ++k) passes.push_back({k, k, 0, 1});
  std::vector<std::array<int, 4>> refined = passes;
  for (int k = 1; k < 64; ++k) refined.push_back({k, k, 1, 0});
  ASSERT_EQ(refined.size(), 127u);
  const struct {
    const char* label;
    QByteArray bytes;
    const char* reason;  // empty when it is read
  } cases[] = {
      {"arithmetic, read", LibraryJpeg(Photo(64, 48), {true, false, {}}), ""},
      {"arithmetic, flat rows after the data", LibraryJpeg(topOnly, {true, false, {}}), ""},
      {"arithmetic, size raised to 20000 x 20000",
       WithDeclaredSize(LibraryJpeg(Photo(16, 16), {true, false, {}}), 20000, 20000),
       "truncated: 0% of rows present"},
      {"arithmetic progressive, size raised",
       WithDeclaredSize(LibraryJpeg(Photo(16, 16), {true, true, {}}), 20000, 20000),
       "truncated: 0% of rows present in scan 1"},
      {"Huffman, size raised behind a comment", padded, "truncated: 0% of rows present"},
      {"64 scans, one pass each", LibraryJpeg(Photo(64, 48), {false, false, passes}), ""},
      {"127 scans, one pass each", LibraryJpeg(Photo(64, 48), {false, false, refined}),
       "too many scans: by scan 101 they go over the picture's blocks more than 100 times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    const auto image = Load(c.bytes, &error);
    if (*c.reason == '\0') {
      ASSERT_TRUE(image.has_value()) << error;
      EXPECT_TRUE(test::SamePixels(QImage::fromData(c.bytes, "jpeg"), *image));
    } else {
      EXPECT_FALSE(image.has_value());
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

// An Exif block whose Orientation is a LONG (as some cameras write it) turns the picture.
TEST_F(JpegCodecTest, ExifOrientationStoredAsLongIsApplied) {
  QImage wide(32, 16, QImage::Format_RGB32);
  wide.fill(Qt::white);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) wide.setPixel(x, y, qRgb(0, 0, 0));
  }
  QByteArray tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x04\0\0\0\x01\0\0\0\x06\0\0\0\0", 26);
  QByteArray app1 =
      QByteArray("\xff\xe1", 2) + QByteArray(2, '\0') + QByteArray("Exif\0\0", 6) + tiff;
  qToBigEndian<quint16>(quint16(app1.size() - 2), app1.data() + 2);
  QByteArray jpeg = OurJpeg(wide);
  jpeg.insert(2, app1);
  std::string error;
  const auto image = Load(jpeg, &error);
  ASSERT_TRUE(image.has_value()) << error;
  ASSERT_EQ(image->size(), QSize(16, 32));
  EXPECT_LT(qGray(image->pixel(8, 4)), 40);    // the black half is on top once turned
  EXPECT_GT(qGray(image->pixel(8, 28)), 215);  // the white half below
}

// Optimised Huffman tables: the same coefficients (so the same pixels) in fewer bytes than
// the library's standard tables give.
TEST_F(JpegCodecTest, HuffmanTablesAreOptimised) {
  const QImage photo = Photo(320, 240);
  const QByteArray ours = OurJpeg(photo);
  const QByteArray standard = test::Encode(photo, "jpeg", kJpegQuality);
  EXPECT_LT(ours.size(), standard.size() * 97 / 100);
  EXPECT_TRUE(test::SamePixels(QImage::fromData(standard, "jpeg"), QImage::fromData(ours, "jpeg")));
}

// Rows the encoder makes itself, flattened over white or looked up in a palette, give the very
// file that the plainly converted picture gives. Odd widths leave pixels past the last group of
// four.
TEST_F(JpegCodecTest, MadeRowsEncodeAsTheConvertedPicture) {
  const QImage photo = Photo(37, 21);
  QImage alpha = photo.convertToFormat(QImage::Format_ARGB32);
  QImage flat = photo;
  for (int y = 0; y < alpha.height(); ++y) {
    for (int x = 0; x < alpha.width(); ++x) {
      const int a = (x * 7 + y * 13) % 256;
      const QRgb c = photo.pixel(x, y);
      alpha.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), a));
      const auto over = [a](int v) { return qRound(v * a / 255.0) + 255 - a; };
      flat.setPixel(x, y, qRgb(over(qRed(c)), over(qGreen(c)), over(qBlue(c))));
    }
  }
  QImage colours(53, 19, QImage::Format_Indexed8);
  colours.setColorTable({qRgb(250, 10, 10), qRgb(10, 200, 30), qRgb(20, 20, 240), qRgb(90, 90, 9)});
  QImage greys = colours;
  QList<QRgb> ramp;
  for (int i = 0; i < 256; ++i) ramp.append(qRgb(i, i, i));
  greys.setColorTable(ramp);
  for (int y = 0; y < colours.height(); ++y) {
    for (int x = 0; x < colours.width(); ++x) {
      colours.scanLine(y)[x] = uchar((x + 3 * y) % 5);  // index 4 lies past the table: black
      greys.scanLine(y)[x] = uchar(x * 4 + y);
    }
  }
  QImage completed = colours;
  completed.setColorTable(colours.colorTable() + QList<QRgb>(252, qRgb(0, 0, 0)));
  const struct {
    const char* name;
    QImage made;
    QImage converted;
  } cases[] = {
      {"opaque RGBA", photo.convertToFormat(QImage::Format_RGBA8888), photo},
      {"ARGB over white", alpha, flat},
      {"RGBA over white", alpha.convertToFormat(QImage::Format_RGBA8888), flat},
      {"colour palette", colours, completed.convertToFormat(QImage::Format_RGB32)},
      {"grey palette", greys, greys.convertToFormat(QImage::Format_Grayscale8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OurJpeg(c.made), OurJpeg(c.converted));
  }
}

// The engine's count of Huffman symbols gives the tables, so the file, that the library's own
// count gives: for photographs, grey pictures, flat ones (end of block only), noise at the
// highest quality (the largest magnitudes) and sparse dots (runs of more than 16 zeros).
TEST_F(JpegCodecTest, SymbolCountMatchesTheLibrarys) {
  QImage noise(61, 47, QImage::Format_RGB32);
  QImage dots(64, 40, QImage::Format_Grayscale8);
  dots.fill(0);
  quint32 seed = 3;
  for (int y = 0; y < noise.height(); ++y) {
    for (int x = 0; x < noise.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      noise.setPixel(x, y, seed >> 8);
    }
  }
  for (int y = 0; y < dots.height(); y += 8) {
    for (int x = 0; x < dots.width(); x += 8) dots.scanLine(y + 7)[x + 7] = 255;
  }
  QImage flat(33, 17, QImage::Format_RGB888);
  flat.fill(qRgb(90, 140, 200));
  const struct {
    const char* name;
    QImage image;
    int quality;
  } cases[] = {
      {"photo", Photo(200, 150), kJpegQuality},
      {"odd photo", Photo(97, 83), 90},
      {"grey photo", Photo(80, 64).convertToFormat(QImage::Format_Grayscale8), kJpegQuality},
      {"flat", flat, kJpegQuality},
      {"noise", noise, 100},
      {"dots", dots, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray engine, library;
    QBuffer engineBuffer(&engine), libraryBuffer(&library);
    engineBuffer.open(QIODevice::WriteOnly);
    libraryBuffer.open(QIODevice::WriteOnly);
    TError error;
    ASSERT_TRUE(WriteJpeg(c.image, c.quality, engineBuffer, error)) << error.reason;
    ASSERT_TRUE(WriteJpeg(c.image, c.quality, libraryBuffer, error, HuffmanCounting::Library))
        << error.reason;
    EXPECT_EQ(engine, library);
  }
}

// From the quantisation tables on: the tables, the frame, the Huffman tables and the coded data.
QByteArray FromTables(const QByteArray& jpeg) { return jpeg.mid(jpeg.indexOf("\xff\xdb")); }

// The coefficients the encoder keeps packed between its two passes come back exactly: the coded
// data is the library's own, row for row of blocks, whatever the size.
TEST_F(JpegCodecTest, CoefficientsKeptPackedCodeAsTheLibrarysOwn) {
  for (const QSize size : {QSize(1, 1), QSize(17, 9), QSize(200, 150), QSize(1027, 515)}) {
    SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
    const QImage rgb = Photo(size.width(), size.height()).convertToFormat(QImage::Format_RGB888);
    QByteArray ours;
    QBuffer buffer(&ours);
    buffer.open(QIODevice::WriteOnly);
    TError error;
    ASSERT_TRUE(WriteJpeg(rgb, kJpegQuality, buffer, error)) << error.reason;
    LibraryCoding coding;
    coding.optimisedColourQuality = kJpegQuality;
    const QByteArray library = LibraryJpeg(rgb, coding);
    ASSERT_GT(FromTables(library).size(), 100);
    EXPECT_TRUE(FromTables(ours) == FromTables(library));
  }
}

// A progressive picture is decoded through whole-picture coefficient arrays that the next one
// takes again: each must start cleared, or one picture's coefficients add to the next one's.
TEST_F(JpegCodecTest, ProgressivePicturesDecodeAloneOnKeptMemory) {
  std::string error;
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    QImage picture = Photo(1024, 768);
    picture = picture.transformed(QTransform().rotate(90 * seed));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(picture));
    const auto ours = Load(jpeg, &error);
    ASSERT_TRUE(ours.has_value()) << error;
    EXPECT_TRUE(test::SamePixels(QImage::fromData(jpeg, "jpeg"), *ours));
  }
}

// Text goes into comments of at most 64 KiB in all, never one comment per text of any size.
TEST_F(JpegCodecTest, CommentsAreBounded) {
  QImage image = Photo(64, 64);
  for (int i = 0; i < 20; ++i) image.setText(QString("Key%1").arg(i), QString(60000, u'x'));
  image.setText("Title", "small");
  const QByteArray jpeg = OurJpeg(image);
  const QByteArray plain = OurJpeg(Photo(64, 64));
  EXPECT_LE(jpeg.size(), plain.size() + 64LL * 1024 + 64);
  std::string error;
  const auto back = Load(jpeg, &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->text("Title"), "small");
}

}  // namespace
}  // namespace fexo
