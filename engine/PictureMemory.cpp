// Picture memory kept between pictures, on huge pages.
#include "engine/PictureMemory.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/LargeMemory.h"

namespace fexo {

namespace {

// Below this a picture comes from the ordinary heap: keeping it would save next to nothing.
constexpr std::size_t kSmallPicture = std::size_t(1) << 20;

struct Kept {
  std::uint8_t* data;
  std::size_t capacity;
};

// Blocks given back, largest first. Pictures are freed on whichever thread drops them last, so
// the store is shared and locked.
class Store {
 public:
  Kept Take(std::size_t bytes) {
    std::vector<Kept> released;
    {
      std::lock_guard lock(mutex_);
      // The smallest block that fits: the largest ones stay for the largest pictures.
      auto fit = std::find_if(kept_.rbegin(), kept_.rend(),
                              [bytes](const Kept& k) { return k.capacity >= bytes; });
      if (fit != kept_.rend()) {
        const Kept taken = *fit;
        kept_.erase(std::next(fit).base());
        bytes_ -= taken.capacity;
        return taken;
      }
      // None fits: the pictures grew. As much kept memory as the new block takes goes, smallest
      // first, so that the process does not hold both.
      std::size_t freed = 0;
      while (!kept_.empty() && freed < bytes) {
        released.push_back(kept_.back());
        freed += kept_.back().capacity;
        bytes_ -= kept_.back().capacity;
        kept_.pop_back();
      }
    }
    for (const Kept& k : released) platform::ReleaseLargeBlock(k.data, k.capacity);
    return {nullptr, 0};
  }

  void Give(Kept block) {
    std::vector<Kept> released;
    {
      std::lock_guard lock(mutex_);
      if (block.capacity > kLargestKeptPictureBlock) {
        released.push_back(block);
      } else {
        kept_.insert(
            std::upper_bound(kept_.begin(), kept_.end(), block,
                             [](const Kept& a, const Kept& b) { return a.capacity > b.capacity; }),
            block);
        bytes_ += block.capacity;
        // Over the limits the smallest blocks go: a large block serves any picture.
        while (int(kept_.size()) > kKeptPictureBlocks || bytes_ > kKeptPictureBytes) {
          released.push_back(kept_.back());
          bytes_ -= kept_.back().capacity;
          kept_.pop_back();
        }
      }
    }
    for (const Kept& k : released) platform::ReleaseLargeBlock(k.data, k.capacity);
  }

  std::size_t Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

  void ReleaseAll() {
    std::vector<Kept> released;
    {
      std::lock_guard lock(mutex_);
      released.swap(kept_);
      bytes_ = 0;
    }
    for (const Kept& k : released) platform::ReleaseLargeBlock(k.data, k.capacity);
  }

 private:
  std::mutex mutex_;
  std::vector<Kept> kept_;
  std::size_t bytes_ = 0;
};

Store& TheStore() {
  // Never destroyed: pictures and thread buffers may be freed during the process's exit.
  static Store* store = new Store;
  return *store;
}

void GiveBackPicture(void* info) {
  auto* block = static_cast<PictureBlock*>(info);
  delete block;
}

}  // namespace

PictureBlock::PictureBlock(PictureBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      fresh_(std::exchange(other.fresh_, false)) {}

PictureBlock& PictureBlock::operator=(PictureBlock&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    fresh_ = std::exchange(other.fresh_, false);
  }
  return *this;
}

PictureBlock::~PictureBlock() { Reset(); }

PictureBlock PictureBlock::Take(std::size_t bytes) {
  const Kept kept = TheStore().Take(bytes);
  if (kept.data) return PictureBlock(kept.data, kept.capacity, false);
  const std::size_t capacity = platform::LargeBlockSize(bytes);
  auto* data = static_cast<std::uint8_t*>(platform::AllocateLargeBlock(bytes));
  return data ? PictureBlock(data, capacity, true) : PictureBlock();
}

void PictureBlock::Reset() {
  if (data_) TheStore().Give({data_, capacity_});
  data_ = nullptr;
  capacity_ = 0;
  fresh_ = false;
}

void PictureBlock::Release() {
  if (data_) platform::ReleaseLargeBlock(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
  fresh_ = false;
}

std::size_t KeptPictureBytes() { return TheStore().Bytes(); }

void ReleaseKeptPictureMemory() { TheStore().ReleaseAll(); }

QImage NewPicture(int width, int height, QImage::Format format) {
  if (width <= 0 || height <= 0) return QImage(width, height, format);
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  // The row length QImage gives its own pictures: whole 32-bit words.
  const std::size_t bytesPerLine = ((std::size_t(width) * std::size_t(depth) + 31) >> 5) << 2;
  const std::size_t bytes = bytesPerLine * std::size_t(height);
  if (bytes < kSmallPicture || bytesPerLine > std::size_t(INT32_MAX)) {
    return QImage(width, height, format);
  }
  auto* block = new PictureBlock(PictureBlock::Take(bytes));
  if (!*block) {
    delete block;
    return QImage();
  }
  QImage image(block->Data(), width, height, qsizetype(bytesPerLine), format, GiveBackPicture,
               block);
  if (image.isNull()) delete block;
  return image;
}

}  // namespace fexo
