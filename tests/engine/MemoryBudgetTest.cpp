// The memory budget a run's workers share: announced sizes, waiting in order, refusal, and a
// batch that never holds more than its budget.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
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
