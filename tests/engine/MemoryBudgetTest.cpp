// The memory budget a run's workers share: announced sizes, waiting in order, refusal, and a
// batch that never holds more than its budget.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/ConversionRun.h"
#include "engine/MemoryBudget.h"
#include "tests/support/ConvertTestSupport.h"

namespace fexo {
namespace {

using namespace std::chrono_literals;

class MemoryBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
  std::string Picture(const std::string& name, int width, int height,
                      QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(QString::fromStdString(Path(name))));
    return Path(name);
  }
  QTemporaryDir dir_;
};

TEST_F(MemoryBudgetTest, HeaderAnnouncesThePixelMemoryBeforeDecoding) {
  struct Case {
    const char* label;
    std::string path;
    std::optional<std::uint64_t> bytes;
  };
  test::WriteFile(Path("cut.png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
  test::WriteFile(Path("notes.txt"), "text");
  QImage photo(64, 48, QImage::Format_RGB32);
  photo.fill(Qt::red);
  QImageWriter progressive(QString::fromStdString(Path("p.jpg")), "jpeg");
  progressive.setProgressiveScanWrite(true);
  ASSERT_TRUE(progressive.write(photo));
  const Case cases[] = {
      {"PNG, 8 bits per channel", Picture("a.png", 300, 200), 300 * 200 * 4},
      {"PNG, 16 bits per channel", Picture("b.png", 30, 20, QImage::Format_RGBA64), 30 * 20 * 8},
      {"JPEG", Picture("c.jpg", 64, 48), 64 * 48 * 4},
      // Its coefficient arrays as well: 8 x 6 blocks of luma, 4 x 3 of each chroma, 128 bytes each.
      {"JPEG, progressive", Path("p.jpg"), 64 * 48 * 4 + (8 * 6 + 2 * 4 * 3) * 128},
      {"BMP", Picture("d.bmp", 10, 10), 10 * 10 * 4},
      {"header cut short: size unknown", Path("cut.png"), std::nullopt},
      {"missing file: nothing to decode", Path("missing.png"), 0},
      {"not a picture type: nothing to decode", Path("notes.txt"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(AnnouncedPictureBytes(c.path), c.bytes);
  }
}

TEST(MemoryBudgetOrderTest, GrantsFitTheTotalAndComeInTheOrderAsked) {
  MemoryBudget budget(100);
  EXPECT_FALSE(budget.Acquire(101)) << "more than the whole budget is refused at once";
  MemoryBudget::Grant held = budget.Acquire(60);
  ASSERT_TRUE(held);
  EXPECT_EQ(budget.InUse(), 60u);

  // A large request waits; a small one asked after it would fit but must not overtake it.
  std::mutex mutex;
  std::vector<std::string> order;
  auto take = [&](const char* name, std::uint64_t bytes) {
    MemoryBudget::Grant grant = budget.Acquire(bytes);
    std::lock_guard lock(mutex);
    order.push_back(name);
  };
  // Waits until so many callers stand in line; a caller granted at once never does, so the wait
  // is bounded.
  auto waitForLine = [&](std::uint64_t callers) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (budget.Waiting() < callers && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  };
  std::thread large(take, "large", 50);
  waitForLine(1);
  std::thread small(take, "small", 10);
  waitForLine(2);
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty()) << "granted beyond the total or out of order";
  }
  // Released, both fit and are granted together: which thread notes its grant first is up to
  // the scheduler, so only that both got theirs is checked here; the order was checked above.
  held.Release();
  large.join();
  small.join();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"large", "small"}));
  EXPECT_EQ(budget.InUse(), 0u);
  EXPECT_EQ(budget.Peak(), 60u);
}

TEST(MemoryBudgetOrderTest, StopEndsAWaitAndLaterRequestsStillGetTheirTurn) {
  MemoryBudget budget(100);
  MemoryBudget::Grant held = budget.Acquire(100);
  std::atomic<bool> stop{false};
  std::atomic<bool> stoppedEmpty{false};
  std::thread waiter([&] { stoppedEmpty = !budget.Acquire(50, &stop); });
  std::this_thread::sleep_for(100ms);
  stop = true;
  waiter.join();
  EXPECT_TRUE(stoppedEmpty);
  held.Release();
  EXPECT_TRUE(budget.Acquire(100)) << "an abandoned place in the line blocks the ones after it";
}

// A PNG whose header announces a picture of the size and colour type; its data is a token that
// decodes to nothing, and no end chunk.
QByteArray PngHeaderOnly(quint32 width, quint32 height, char colourType) {
  QByteArray ihdr("IHDR\0\0\0\0\0\0\0\0\x08", 13);
  ihdr += QByteArray(1, colourType) + QByteArray(3, '\0');
  qToBigEndian<quint32>(width, ihdr.data() + 4);
  qToBigEndian<quint32>(height, ihdr.data() + 8);
  QByteArray chunk(4, '\0');
  qToBigEndian<quint32>(13, chunk.data());
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), 17)),
                        crc.data());
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk + ihdr + crc;
}

// A picture whose header shows it too large for the target's format is refused for its target
// before it is decoded (a decode would find the file cut); a palette picture may still
// become a small enough bitmap, and PNG has no such bound.
TEST_F(MemoryBudgetTest, PicturesTheTargetCannotHoldAreRefusedBeforeDecoding) {
  const struct {
    const char* name;
    QByteArray bytes;
    const char* format;
    const char* reason;
  } cases[] = {
      {"rgb.png", PngHeaderOnly(38000, 38000, 2), "bmp",
       "the picture of 38000 x 38000 pixels is too large for a BMP file, which holds 4 GiB at "
       "most"},
      {"wide.png", PngHeaderOnly(70000, 64, 2), "jpg",
       "the picture of 70000 x 64 pixels is too large for a JPEG file, which holds 65500 pixels a "
       "side at most"},
      {"long.png", PngHeaderOnly(20000, 16, 2), "webp",
       "the picture of 20000 x 16 pixels is too large for a WebP file, which holds 16383 pixels a "
       "side at most"},
      {"palette.png", PngHeaderOnly(38000, 38000, 3), "bmp", "truncated: 0% of rows present"},
      {"tall.png", PngHeaderOnly(64, 70000, 2), "png", "truncated: 0% of rows present"},
  };
  std::vector<TConversionJob> jobs;
  for (const auto& c : cases) {
    test::WriteFile(Path(c.name), c.bytes);
    TConversionJob job;
    job.id = jobs.size();
    job.source = Path(c.name);
    job.settings.format = &test::Format(c.format);
    jobs.push_back(std::move(job));
  }
  std::vector<FileOutcome> outcomes(jobs.size());
  RunBatch(jobs, TRunOptions{}, [&](const FileOutcome& o) { outcomes[o.id] = o; });
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(outcomes[i].error.has_value());
    EXPECT_NE(outcomes[i].error->reason.find(cases[i].reason), std::string::npos)
        << outcomes[i].error->Message();
  }
  EXPECT_EQ(outcomes[0].error->kind, TErrorKind::Write);
  EXPECT_EQ(outcomes[0].error->path, Path("rgb.bmp"));
}

TEST_F(MemoryBudgetTest, BatchHoldsNoMoreThanItsBudgetAndRefusesAPictureLargerThanAll) {
  // Each 64 x 64 picture announces 16 KiB; the budget holds two of them, not three.
  std::vector<TConversionJob> jobs;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "huge"}) {
    TConversionJob job;
    job.id = jobs.size();
    const int side = std::string(name) == "huge" ? 128 : 64;
    job.source = Picture(std::string(name) + ".png", side, side);
    jobs.push_back(std::move(job));
  }
  MemoryBudget budget(2 * 64 * 64 * 4 + 100);
  TRunOptions settings;
  settings.workers = 3;
  settings.budget = &budget;
  std::mutex mutex;
  std::vector<FileOutcome> outcomes;
  const RunTotals totals = RunBatch(jobs, settings, [&](const FileOutcome& o) {
    std::lock_guard lock(mutex);
    outcomes.push_back(o);
  });
  EXPECT_EQ(totals.converted, 6u);
  EXPECT_EQ(totals.failed, 1u);
  EXPECT_LE(budget.Peak(), budget.Total());
  EXPECT_EQ(budget.InUse(), 0u);
  for (const FileOutcome& o : outcomes) {
    if (o.source != Path("huge.png")) continue;
    EXPECT_FALSE(o.Written());
    ASSERT_TRUE(o.error.has_value());
    EXPECT_EQ(o.error->kind, TErrorKind::Limit);
    EXPECT_EQ(o.error->path, Path("huge.png"));
    EXPECT_NE(o.error->reason.find("memory budget"), std::string::npos) << o.error->reason;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("huge.bmp")));
}

}  // namespace
}  // namespace fexo
