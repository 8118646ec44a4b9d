// The memory a picture read by the engine's own readers announces, from its header alone.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "engine/MemoryBudget.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

TEST(OwnReadersTest, AnnouncedMemoryComesFromTheHeader) {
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
  QByteArray ico("\0\0\1\0\2\0", 6);
  ico += QByteArray("\x10\x10\0\0\1\0\x20\0", 8) + QByteArray(8, '\0');
  ico += QByteArray("\0\0\0\0\1\0\x20\0", 8) + QByteArray(8, '\0');  // 0 stands for 256
  const struct {
    const char* name;
    QByteArray bytes;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"a.bmp", bmp, 100 * 50 * 4},
      {"b.ico", ico, 256 * 256 * 4},
      {"c.pgm", QByteArray("P5 10 10 65535\n"), 10 * 10 * 2},
      {"d.ppm", QByteArray("P3 10 10 255\n"), 10 * 10 * 4},
      {"e.pbm", QByteArray("P1 nonsense"), 0},
      {"f.icns", QByteArray("icns\0\0\0\x08", 8), std::nullopt},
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
