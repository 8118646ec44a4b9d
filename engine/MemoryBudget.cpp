// One memory allowance shared by every worker of a run.
#include "engine/MemoryBudget.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "engine/PictureFormat.h"
#include "engine/PictureIO.h"
#include "platform/Path.h"

namespace fexo {

// Workers share one pixel-memory allowance, and the size a picture will take is read from its
// file's header before decoding. Acquire draws a ticket and waits under the mutex until its ticket
// is being served and its bytes fit. AdvanceLocked then passes the turn on, skipping abandoned
// tickets. A Grant gives its bytes back through Give on Release, on move-assignment or when
// destroyed, and that wakes the waiters.
std::uint64_t DefaultMemoryBudgetBytes() { return std::uint64_t(kAllocationLimitMiB) << 20; }

std::optional<std::uint64_t> AnnouncedPictureBytes(const std::string& path) {
  const auto picture = AnnouncedPicture(path);
  if (!picture) return std::nullopt;
  return picture->bytes;
}

std::optional<TAnnouncedPicture> AnnouncedPicture(const std::string& path) {
  const TPictureFormat* format = FormatForExtension(path::Extension(path));
  // An unknown extension, a file that is not regular or one that cannot be opened announces an
  // empty picture, so its load fails without waiting for memory.
  if (!format) return TAnnouncedPicture{};
  std::error_code ec;
  if (std::filesystem::status(path, ec).type() != std::filesystem::file_type::regular) {
    return TAnnouncedPicture{};
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return TAnnouncedPicture{};
  // A format without an announce hook gives nothing, and the caller charges the whole budget.
  if (!format->announce) return std::nullopt;
  const QByteArray head = file.read(kAnnounceHeadBytes);
  return format->announce(
      Bytes(reinterpret_cast<const std::uint8_t*>(head.constData()), head.size()));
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
  // Refused before a ticket is drawn, so the line never holds a request that can never be met.
  if (bytes > total_) return {};
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  // A stop flag is only looked at, never signalled, so a waiter that has one wakes now and then.
  const auto ready = [&] { return serving_ == ticket && inUse_ + bytes <= total_; };
  while (!ready()) {
    if (stop && stop->load()) {
      // A stopping caller whose turn it is passes the turn on itself; one further back is recorded
      // so its ticket is skipped when reached.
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
  // For example, with a total of 100 and 70 held, the next ticket asking 40 waits here for a Give.
  AdvanceLocked();
  return Grant(this, bytes);
}

std::uint64_t MemoryBudget::Waiting() const {
  std::lock_guard lock(mutex_);
  // Abandoned tickets still count until the turn skips past them.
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
    // Clamped so that an oversized give cannot wrap the count below zero.
    inUse_ -= std::min(bytes, inUse_);
  }
  changed_.notify_all();
}

}  // namespace fexo
