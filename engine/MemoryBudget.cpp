// One memory allowance shared by every worker of a run.
#include "engine/MemoryBudget.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "engine/OwnReaders.h"
#include "engine/PictureIO.h"
#include "platform/Path.h"

namespace fexo {

namespace {

// Images of one file looked at for the largest; files with more are damaged or hostile, and the
// reader refuses them anyway.
constexpr int kMaxProbedImages = 64;

std::optional<std::uint64_t> ImageBytes(const QImageReader& reader) {
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return std::nullopt;
  const QImage::Format format = reader.imageFormat();
  int depth = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
  depth = std::max(depth, 8);
  return std::uint64_t(size.width()) * std::uint64_t(size.height()) * std::uint64_t(depth / 8);
}

std::uint32_t BigEndian32(const unsigned char* b) {
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
         std::uint32_t(b[3]);
}

// A PNG's size from its header chunk, read here rather than by the decoder, which complains on
// the error channel about damage that the load itself reports properly.
std::optional<std::uint64_t> PngBytes(QFile& file) {
  static constexpr unsigned char kHead[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  unsigned char head[26];
  if (file.read(reinterpret_cast<char*>(head), 26) != 26 || !std::equal(kHead, kHead + 16, head)) {
    return std::nullopt;
  }
  const std::uint64_t width = BigEndian32(head + 16);
  const std::uint64_t height = BigEndian32(head + 20);
  if (width == 0 || height == 0) return std::nullopt;
  // Sixteen bits per channel decode to 64-bit pixels, everything else to at most 32-bit ones.
  return width * height * (head[24] == 16 ? 8 : 4);
}

}  // namespace

std::uint64_t DefaultMemoryBudgetBytes() { return std::uint64_t(kAllocationLimitMiB) << 20; }

std::optional<std::uint64_t> AnnouncedPictureBytes(const std::string& path) {
  const std::string format = ReaderFormatForExtension(path::Extension(path));
  if (format.empty()) return 0;
  std::error_code ec;
  if (std::filesystem::status(path, ec).type() != std::filesystem::file_type::regular) return 0;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  if (format == "png") return PngBytes(file);
  if (HasOwnReader(format)) {
    const QByteArray head = file.read(kAnnounceHeadBytes);
    return OwnReaderAnnouncedBytes(
        format, Bytes(reinterpret_cast<const std::uint8_t*>(head.constData()), head.size()));
  }
  QImageReader reader(&file, QByteArray::fromStdString(format));
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  const int count = reader.imageCount();
  if (count <= 1) return ImageBytes(reader);
  std::optional<std::uint64_t> largest;
  for (int i = 0; i < count && i < kMaxProbedImages; ++i) {
    if (!reader.jumpToImage(i)) break;
    const auto bytes = ImageBytes(reader);
    if (!bytes) return std::nullopt;
    largest = std::max(largest.value_or(0), *bytes);
  }
  return largest;
}

MemoryBudget::Grant::Grant(Grant&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryBudget::Grant& MemoryBudget::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

MemoryBudget::Grant::~Grant() { Release(); }

void MemoryBudget::Grant::Release() {
  if (budget_) budget_->Give(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

MemoryBudget::MemoryBudget(std::uint64_t totalBytes) : total_(totalBytes) {}

std::uint64_t MemoryBudget::InUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

std::uint64_t MemoryBudget::Peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

MemoryBudget::Grant MemoryBudget::Acquire(std::uint64_t bytes, const std::atomic<bool>* stop) {
  if (bytes > total_) return {};
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  // A stop flag is only looked at, never signalled, so a waiter that has one wakes now and then.
  const auto ready = [&] { return serving_ == ticket && inUse_ + bytes <= total_; };
  while (!ready()) {
    if (stop && stop->load()) {
      if (serving_ == ticket) {
        AdvanceLocked();
      } else {
        abandoned_.insert(ticket);
      }
      return {};
    }
    if (stop) {
      changed_.wait_for(lock, std::chrono::milliseconds(50));
    } else {
      changed_.wait(lock);
    }
  }
  inUse_ += bytes;
  peak_ = std::max(peak_, inUse_);
  AdvanceLocked();
  return Grant(this, bytes);
}

std::uint64_t MemoryBudget::Waiting() const {
  std::lock_guard lock(mutex_);
  return nextTicket_ - serving_;
}

void MemoryBudget::AdvanceLocked() {
  ++serving_;
  while (abandoned_.erase(serving_) != 0) ++serving_;
  changed_.notify_all();
}

void MemoryBudget::Give(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    inUse_ -= std::min(bytes, inUse_);
  }
  changed_.notify_all();
}

}  // namespace fexo
