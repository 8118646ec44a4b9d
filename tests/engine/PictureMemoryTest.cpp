// Picture memory kept between pictures: laid out as the picture library lays out its own, handed
// to the next picture once freed (on any thread), and bounded.
#include <gtest/gtest.h>

#include <thread>

#include "engine/PictureMemory.h"

namespace fexo {
namespace {

// Large and small pictures of every row length keep QImage's own layout, large ones on kept
// memory that the next picture of their size takes again, even when freed on another thread.
TEST(PictureMemoryTest, PicturesKeepTheirLayoutAndTheirMemoryIsTakenAgain) {
  const struct {
    int width;
    int height;
    QImage::Format format;
  } cases[] = {
      {1001, 1003, QImage::Format_RGB888},   {2048, 1024, QImage::Format_RGBA8888},
      {1023, 1021, QImage::Format_Indexed8}, {4001, 301, QImage::Format_Mono},
      {700, 600, QImage::Format_RGB32},      {17, 9, QImage::Format_Grayscale8},
      {999, 997, QImage::Format_RGBX64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
    ReleaseKeptPictureMemory();  // the store holds nothing that could take the picture's place
    const QImage plain(c.width, c.height, c.format);
    QImage kept = NewPicture(c.width, c.height, c.format);
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(kept.format(), c.format);
    EXPECT_EQ(kept.size(), plain.size());
    EXPECT_EQ(kept.bytesPerLine(), plain.bytesPerLine());
    EXPECT_EQ(kept.sizeInBytes(), plain.sizeInBytes());
    std::fill(kept.bits(), kept.bits() + kept.sizeInBytes(), uchar(0x5a));  // all of it writable
    if (kept.sizeInBytes() < (1 << 20)) continue;
    const uchar* first = kept.constBits();
    std::thread([picture = std::move(kept)]() mutable { picture = QImage(); }).join();
    const QImage again = NewPicture(c.width, c.height, c.format);
    EXPECT_EQ(again.constBits(), first);
  }
}

// The store keeps at most its count and bytes, smallest blocks going first, never keeps a block
// too large to be worth holding, gives up kept blocks for one larger than all, and gives all back
// once a run is over.
TEST(PictureMemoryTest, TheStoreIsBounded) {
  {
    std::vector<PictureBlock> blocks;
    for (int i = 0; i < kKeptPictureBlocks + 4; ++i) {
      blocks.push_back(PictureBlock::Take(std::size_t(3 + i) << 20));
      ASSERT_TRUE(blocks.back());
    }
  }
  EXPECT_LE(KeptPictureBytes(), kKeptPictureBytes);
  EXPECT_GE(KeptPictureBytes(), std::size_t(kKeptPictureBlocks) * (3 << 20));

  PictureBlock huge = PictureBlock::Take(kLargestKeptPictureBlock + 1);
  const std::size_t before = KeptPictureBytes();
  huge.Reset();
  EXPECT_EQ(KeptPictureBytes(), before);

  PictureBlock small = PictureBlock::Take(3 << 20);
  const std::uint8_t* data = small.Data();
  small.Reset();
  EXPECT_EQ(PictureBlock::Take(3 << 20).Data(), data);

  // A block larger than any kept one takes the place of as many kept ones, smallest first.
  ReleaseKeptPictureMemory();
  {
    std::vector<PictureBlock> blocks;
    for (int mib : {3, 5, 7, 9}) blocks.push_back(PictureBlock::Take(std::size_t(mib) << 20));
  }
  ASSERT_EQ(KeptPictureBytes(), std::size_t(4 + 6 + 8 + 10) << 20);
  PictureBlock larger = PictureBlock::Take(std::size_t(11) << 20);
  EXPECT_EQ(KeptPictureBytes(), std::size_t(10) << 20);

  ReleaseKeptPictureMemory();
  EXPECT_EQ(KeptPictureBytes(), 0u);
}

}  // namespace
}  // namespace fexo
