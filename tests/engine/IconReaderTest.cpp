// The icon and cursor reader: transparency masks, PNG entries, the choice among entries, the
// suites' reference renderings and refusals.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtEndian>
#include <filesystem>

#include "PictureFileTest.h"
#include "engine/PictureIO.h"
#include "tests/support/ConvertTestSupport.h"
#include "tests/support/ReferenceCompare.h"

namespace fexo {
namespace {

// One directory entry and its body for IconFile; side goes into both the width and height bytes
// through a char cast, so 256 becomes 0, and depthInDirectory goes into the bit-count field.
struct IconEntry {
  int side = 2;
  int depthInDirectory = 0;
  QByteArray body;
  int sizeShortBy = 0;  // the directory gives the body's size this many bytes short
};

// Builds an ICO (type 1) or CUR (type 2) file: a 6-byte header, one 16-byte directory entry per
// element, then the bodies in entry order; an empty vector gives a 6-byte file with a count of 0.
QByteArray IconFile(const std::vector<IconEntry>& entries, int type = 1) {
  QByteArray head(6 + 16 * int(entries.size()), '\0');
  qToLittleEndian<quint16>(type, head.data() + 2);
  qToLittleEndian<quint16>(quint16(entries.size()), head.data() + 4);
  QByteArray bodies;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Written per entry: width and height bytes, planes at 4 and depth at 6 (the hotspot fields in
    // a cursor), size at 8, offset at 12; colour count and reserved stay zero.
    char* entry = head.data() + 6 + 16 * i;
    entry[0] = char(entries[i].side);
    entry[1] = char(entries[i].side);
    qToLittleEndian<quint16>(1, entry + 4);
    qToLittleEndian<quint16>(entries[i].depthInDirectory, entry + 6);
    // Subtracting sizeShortBy gives a directory size smaller than the body actually stored.
    qToLittleEndian<quint32>(quint32(entries[i].body.size() - entries[i].sizeShortBy), entry + 8);
    // The offset is taken before this body is appended, so two entries with 40-byte bodies get
    // offsets 38 and 78.
    qToLittleEndian<quint32>(quint32(head.size() + bodies.size()), entry + 12);
    bodies += entries[i].body;
  }
  return head + bodies;
}

// A bitmap entry of side x side pixels: colour rows (bits per pixel, a two-colour palette for
// 1 to 8 bits: 0 blue, 1 red) filled with colourByte, then the AND mask with maskByte.
QByteArray BitmapEntry(int side, int bits, char colourByte, char maskByte) {
  // A 40-byte BITMAPINFOHEADER; the height field is twice the side because an icon bitmap stacks
  // the colour rows and the AND mask rows.
  QByteArray body(40, '\0');
  qToLittleEndian<quint32>(40, body.data());
  qToLittleEndian<qint32>(side, body.data() + 4);
  qToLittleEndian<qint32>(side * 2, body.data() + 8);
  qToLittleEndian<quint16>(1, body.data() + 12);
  qToLittleEndian<quint16>(bits, body.data() + 14);
  if (bits <= 8) {
    // For depths up to 8 the colours-used field is 2, and two BGRA palette entries follow: blue
    // first, red second.
    qToLittleEndian<quint32>(2, body.data() + 32);
    body.append("\xff\0\0\0\0\0\xff\0", 8);
  }
  // Rows pad to whole 32-bit words: side 2 at 24 bits gives (48 + 31) / 32 * 4 = 8 bytes, and its
  // 1-bit mask rows take 4.
  const int stride = (side * bits + 31) / 32 * 4;
  const int maskStride = (side + 31) / 32 * 4;
  // Every colour byte is the same, so 0x11 at 4 bits or 0xff at 1 bit makes each pixel palette
  // index 1, red; a mask byte of 0xff hides every pixel.
  body.append(QByteArray(qsizetype(stride) * side, colourByte));
  body.append(QByteArray(qsizetype(maskStride) * side, maskByte));
  return body;
}

QByteArray PngEntry(int side, QRgb colour) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(colour);
  return test::Encode(image, "png");
}

class IconReaderTest : public test::PictureFileTest {};

TEST_F(IconReaderTest, MaskMakesBitmapEntriesTransparentAndTheyFlattenToWhite) {
  struct Case {
    const char* label;
    QByteArray body;
    QRgb expected;
  };
  // Expected 0 means fully transparent after conversion to ARGB32. A 32-bit body of zeros carries
  // no alpha, so the mask decides; 0x80 in every byte gives alpha 0x80, which the set mask does
  // not override.
  const Case cases[] = {
      {"24-bit, mask set", BitmapEntry(2, 24, '\x40', '\xff'), 0},
      {"24-bit, mask clear", BitmapEntry(2, 24, '\x40', '\0'), qRgb(0x40, 0x40, 0x40)},
      {"1-bit, fully transparent", BitmapEntry(2, 1, '\xff', '\xff'), 0},
      {"4-bit, fully transparent", BitmapEntry(2, 4, '\x11', '\xff'), 0},
      {"8-bit, fully transparent", BitmapEntry(2, 8, '\x01', '\xff'), 0},
      {"8-bit, shown", BitmapEntry(2, 8, '\x01', '\0'), qRgb(255, 0, 0)},
      {"32-bit without alpha takes the mask", BitmapEntry(2, 32, '\0', '\xff'), 0},
      {"32-bit with alpha ignores the mask", BitmapEntry(2, 32, '\x80', '\xff'),
       qRgba(0x80, 0x80, 0x80, 0x80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    // Each case is one 2 x 2 entry whose directory depth is 0, so the depth can only come from the
    // bitmap header.
    const auto image = Load("mask.ico", IconFile({{2, 0, c.body}}), &error);
    ASSERT_TRUE(image.has_value()) << error;
    const QImage argb = image->convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(argb.pixel(1, 1), c.expected) << std::hex << argb.pixel(1, 1);
    // A transparent result must also flatten to white: saved as BMP and read back, the pixel is
    // white, not the black of a zero ARGB value.
    if (qAlpha(c.expected) == 0) {
      ASSERT_TRUE(test::SaveFile(*image, Path("flat.bmp"), "bmp", &error)) << error;
      EXPECT_EQ(QImage::fromData(test::ReadFile(Path("flat.bmp"))).pixel(1, 1),
                qRgb(255, 255, 255));
    }
  }
}

TEST_F(IconReaderTest, EntryChoiceLargestThenDeepestAndPngWithShortSize) {
  struct Case {
    const char* label;
    std::vector<IconEntry> entries;
    int type;
    QRgb expected;
  };
  // Size ranks before depth, and entry order must not matter. In the cursor case the directory
  // depth bytes hold the hotspot, so the 24-bit entry is known from its own header. In the last
  // case the 8 x 8 body keeps 20 of the 256 bytes its colour rows need, so the 4 x 4 red entry is
  // read instead.
  const Case cases[] = {
      {"deeper of equal size, deeper last",
       {{4, 8, BitmapEntry(4, 8, '\x01', '\0')}, {4, 24, BitmapEntry(4, 24, '\x40', '\0')}},
       1,
       qRgb(0x40, 0x40, 0x40)},
      {"deeper of equal size, deeper first",
       {{4, 24, BitmapEntry(4, 24, '\x40', '\0')}, {4, 8, BitmapEntry(4, 8, '\x01', '\0')}},
       1,
       qRgb(0x40, 0x40, 0x40)},
      {"cursor: depth from the entry's own header",
       {{4, 0, BitmapEntry(4, 8, '\x01', '\0')}, {4, 0, BitmapEntry(4, 24, '\x40', '\0')}},
       2,
       qRgb(0x40, 0x40, 0x40)},
      {"larger wins over deeper",
       {{8, 1, BitmapEntry(8, 1, '\xff', '\0')}, {4, 32, BitmapEntry(4, 24, '\x40', '\0')}},
       1,
       qRgb(255, 0, 0)},
      {"PNG entry whose size is 4 bytes short",
       {{4, 32, PngEntry(4, qRgb(0, 200, 0)), 4}},
       1,
       qRgb(0, 200, 0)},
      {"damaged best entry: the next one is taken",
       {{8, 32, BitmapEntry(8, 32, '\x40', '\0').left(60)},
        {4, 8, BitmapEntry(4, 8, '\x01', '\0')}},
       1,
       qRgb(255, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    // The extension follows the header's type, 2 giving .cur.
    const auto image =
        Load(c.type == 2 ? "choice.cur" : "choice.ico", IconFile(c.entries, c.type), &error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->convertToFormat(QImage::Format_ARGB32).pixel(0, 0), c.expected);
  }
}

// A PNG stream whose header declares side x side pixels; its picture data is cut.
QByteArray PngDeclaring(int side) {
  // Offsets 16 and 20 are the IHDR width and height, after the 8-byte signature and the chunk's
  // length and type; 60 bytes keeps the whole header chunk but only part of what follows.
  QByteArray png = PngEntry(4, qRgb(1, 2, 3)).left(60);
  qToBigEndian<quint32>(quint32(side), png.data() + 16);
  qToBigEndian<quint32>(quint32(side), png.data() + 20);
  return png;
}

// An icon whose count entries all point at the one body.
QByteArray SharedBodyIcon(int count, int side, const QByteArray& body) {
  QByteArray file = IconFile({{side, 32, body}});
  // Copies the first directory entry and inserts count - 1 duplicates after it; every offset is
  // then rewritten because the body moves back 16 bytes per added entry, to 6 + 16 * 255 = 4086
  // for 255 entries.
  const QByteArray entry = file.mid(6, 16);
  for (int i = 1; i < count; ++i) file.insert(6 + 16 * i, entry);
  qToLittleEndian<quint16>(quint16(count), file.data() + 4);
  for (qsizetype i = 0; i < count; ++i) {
    qToLittleEndian<quint32>(quint32(6 + 16 * count), file.data() + 6 + 16 * i + 12);
  }
  return file;
}

// A PNG entry must be the size its directory entry gives (0 allowing 256 to 1024 a side, as real
// icons hold larger streams there): one that declares more is refused from its header, never
// decoded. Entries that point at data already tried are not decoded again.
TEST_F(IconReaderTest, PngEntriesMustFitTheirDirectoryAndEachPayloadIsTriedOnce) {
  std::string error;
  // Side 0 in the directory, which the reader takes as 256 to 1024, so a 512-pixel PNG is accepted
  // at its own size.
  const auto large = Load("large.ico", IconFile({{0, 32, PngEntry(512, qRgb(0, 9, 0))}}), &error);
  ASSERT_TRUE(large.has_value()) << error;
  EXPECT_EQ(large->size(), QSize(512, 512));

  // The two cases with identical bytes check two parts of one error message: the first failure,
  // labelled image 1, and the count of entries passed over as holding data already tried.
  const struct {
    const char* label;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"8000 x 8000 where the directory says 256", IconFile({{0, 32, PngDeclaring(8000)}}),
       "the PNG stream is 8000 x 8000 pixels, beyond what its directory entry of 256 x 256 "
       "allows"},
      {"32 x 32 where the directory says 16", IconFile({{16, 32, PngEntry(32, 0)}}),
       "the PNG stream is 32 x 32 pixels, beyond what its directory entry of 16 x 16 allows"},
      {"255 entries, one cut stream", SharedBodyIcon(255, 4, PngEntry(4, 0).left(50)),
       "none of its 255 images can be read (image 1: the PNG stream cannot be decoded: truncated"},
      {"255 entries, one cut stream", SharedBodyIcon(255, 4, PngEntry(4, 0).left(50)),
       "; 254 entries hold data tried before)"},
      {"255 entries, one stream too large", SharedBodyIcon(255, 0, PngDeclaring(8000)),
       "(image 1: the PNG stream is 8000 x 8000 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(Load("bad.ico", c.bytes, &error).has_value());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(IconReaderTest, UnreadableIconsAreRefusedWithTheirReason) {
  // rows.ico keeps 60 bytes after the 40-byte header; an 8-pixel 24-bit row takes 24, so 2 of 8
  // rows, 25%, are present. cut.ico stops at 10 bytes, inside the 22 bytes of header and
  // directory. In both.ico the larger entry is tried first and reported as image 1.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"png.ico", PngEntry(4, 0), "the content is a PNG picture, not ICO"},
      {"bmp.cur", test::Encode(QImage(2, 2, QImage::Format_RGB32), "bmp"),
       "the content is a BMP picture, not CUR"},
      {"none.ico", IconFile({}), "holds no images"},
      {"cut.ico", IconFile({{2, 24, BitmapEntry(2, 24, 0, 0)}}).left(10), "truncated"},
      {"deep.ico", IconFile({{2, 64, BitmapEntry(2, 64, 0, 0)}}), "bit count of 64 is not valid"},
      {"rows.ico", IconFile({{8, 24, BitmapEntry(8, 24, 0, 0).left(100)}}),
       "truncated: 25% of rows present"},
      {"both.ico",
       IconFile({{8, 24, BitmapEntry(8, 24, 0, 0).left(100)}, {4, 24, QByteArray("junk")}}),
       "none of its 2 images can be read (image 1: truncated"},
  };
  // Each refusal must name the file's path as well as the reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Load(c.name, c.bytes, &error).has_value());
    EXPECT_NE(error.find(Path(c.name)), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Every icon and cursor with a reference rendering decodes to it, within 2 per channel.
TEST_F(IconReaderTest, DecodesMatchTheSuitesReferenceRenderings) {
  const std::string corpus = test::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "the shared picture corpus is absent";
  // Pairs of source and reference, relative to the corpus root: fixed ones first, then those found
  // by listing folders.
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"rust-ico/litexl.ico", "rust-ico/litexl512x512.png"},
      {"rust-ico/ship.ico", "rust-ico/ship128x128.png"},
      {"rust-ico/wiki.ico", "rust-ico/wiki48x48.png"},
  };
  const std::filesystem::path root(corpus);
  const std::string imageRs = "image-rs-image/tests/";
  // Each image-rs reference is named after its icon plus one more extension, so the reference's
  // stem is the source file's name.
  for (const auto& entry :
       std::filesystem::directory_iterator(root / imageRs / "reference/ico/images")) {
    pairs.emplace_back(imageRs + "images/ico/images/" + entry.path().stem().string(),
                       imageRs + "reference/ico/images/" + entry.path().filename().string());
  }
  // The Mozilla folders hold each reference PNG beside an icon of the same stem; in the cursor
  // folder the sources end in .cur.
  for (const char* folder : {"ico-bmp-1bpp", "cur"}) {
    const std::string dir = "mozilla-ico-reftests/mozilla/" + std::string(folder) + "/";
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) {
      if (entry.path().extension() != ".png") continue;
      const std::string stem = entry.path().stem().string();
      pairs.emplace_back(dir + stem + (std::string(folder) == "cur" ? ".cur" : ".ico"),
                         dir + entry.path().filename().string());
    }
  }
  // Keeps the test from passing when the listings find almost nothing.
  ASSERT_GT(pairs.size(), 30u);
  for (const auto& [source, reference] : pairs) {
    SCOPED_TRACE(source);
    std::string error;
    const auto image = test::LoadFile((root / source).string(), &error);
    ASSERT_TRUE(image.has_value()) << error;
    const int difference =
        test::MaxChannelDifference(*image, test::ReadReference((root / reference).string()));
    // Only 0 to 2 passes, so a negative result from the comparison fails as well.
    EXPECT_TRUE(difference >= 0 && difference <= 2) << "largest difference " << difference;
  }
}

}  // namespace
}  // namespace fexo
