// The conversion run's walk through the queue by entry identity.
#include "converter/QueueWalk.h"

#include <algorithm>

namespace fexo {

bool TQueueWalk::SameEntry(const TtovFileInfo& a, const TtovFileInfo& b) {
  return a.IsHeader == b.IsHeader && a.FolderPath == b.FolderPath && a.FilePath == b.FilePath;
}

// Example: for the queue [A, A, B], RankAt(1) is 1 because queue[0] equals queue[1], while
// RankAt(0) and RankAt(2) are both 0.
int TQueueWalk::RankAt(const TtovFileInfos& queue, std::size_t index) {
  int rank = 0;
  while (index > 0 && SameEntry(queue[index - 1], queue[index])) {
    --index;
    ++rank;
  }
  return rank;
}

bool TQueueWalk::CanResume(const TtovFileInfos& queue) const {
  // A resumeAt_ of -1 turns the shortcut off, and any change in length also drops it; 0 means
  // nothing comes before the place, so there is no entry to compare.
  if (resumeAt_ < 0 || queue.size() != resumeLength_) return false;
  if (resumeAt_ == 0) return true;
  const TtovFileInfo& before = queue[static_cast<std::size_t>(resumeAt_ - 1)];
  return before.IsHeader == resumeAfter_.header && before.FolderPath == resumeAfter_.folder &&
         before.FilePath == resumeAfter_.file;
}

void TQueueWalk::RememberResume(const TtovFileInfos& queue, int resumeAt) {
  resumeAt_ = resumeAt;
  resumeLength_ = queue.size();
  if (resumeAt < 0) return;
  if (resumeAt > 0) {
    const TtovFileInfo& before = queue[static_cast<std::size_t>(resumeAt - 1)];
    resumeAfter_ = {before.FolderPath, before.FilePath, before.IsHeader};
  }
}

int TQueueWalk::Next(const TtovFileInfos& queue) {
  const std::size_t start = CanResume(queue) ? static_cast<std::size_t>(resumeAt_) : 0;
  int rank = 0;
  for (std::size_t i = start; i < queue.size(); ++i) {
    const TtovFileInfo& entry = queue[i];
    // Only the first entry examined walks back to find its rank; after that the rank grows by one
    // for each equal neighbour and resets to 0 on a different entry.
    rank = i == start ? RankAt(queue, i) : (SameEntry(queue[i - 1], entry) ? rank + 1 : 0);
    const auto found = stayed_.find(entry);
    const int handled = found == stayed_.end() ? 0 : found->second;
    // An entry counts as handled when its rank is below the number of equal entries that stayed.
    // Example: with stayed_[A] = 1 and the queue [A, A, B], index 0 (rank 0) is skipped and index
    // 1 (rank 1) is returned. Handled entries that were removed are gone from the queue, so they
    // need no record.
    if (rank >= handled) {
      current_ = {entry.FolderPath, entry.FilePath, entry.IsHeader};
      currentRank_ = rank;
      currentIndex_ = static_cast<int>(i);
      lengthAtNext_ = queue.size();
      return currentIndex_;
    }
  }
  currentIndex_ = -1;
  return -1;
}

int TQueueWalk::Locate(const TtovFileInfos& queue) {
  if (currentIndex_ < 0) return -1;
  const auto matches = [this](const TtovFileInfo& e) {
    return e.IsHeader == current_.header && e.FolderPath == current_.folder &&
           e.FilePath == current_.file;
  };
  // Usually nothing moved.
  const auto at = static_cast<std::size_t>(currentIndex_);
  // unchanged_ stays true only if the length is the one Next saw and the entry is still at its
  // index with the same rank.
  unchanged_ = queue.size() == lengthAtNext_;
  if (at < queue.size() && matches(queue[at]) && RankAt(queue, at) == currentRank_) {
    return currentIndex_;
  }
  unchanged_ = false;
  int rank = 0;
  // This search matches the entry by value and by its rank within a run of equal neighbours, and
  // returns the first place where that rank is reached.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (!matches(queue[i])) {
      rank = 0;
      continue;
    }
    if (rank == currentRank_) return currentIndex_ = static_cast<int>(i);
    ++rank;
  }
  return currentIndex_ = -1;
}

void TQueueWalk::Stayed(const TtovFileInfos& queue) {
  if (currentIndex_ < 0) return;
  // This raises the count of handled entries of this value, so that Next skips one more of its
  // equals.
  ++stayed_[current_];
  // Nothing moved, so every entry up to and including the current one is handled, and the next
  // search may start just after it.
  RememberResume(queue, unchanged_ ? currentIndex_ + 1 : -1);
}

// After a removal the following entry takes over the current index, so the resume point is that
// index and not one past it; std::min keeps it within the queue when the last entry was the one
// removed.
void TQueueWalk::Removed(const TtovFileInfos& queue) {
  if (currentIndex_ < 0) return;
  // The removal may have re-grouped the queue; the entries before the place stay handled only
  // when nothing before it moved, which CanResume checks against the entry before it.
  RememberResume(queue, unchanged_ ? std::min(currentIndex_, static_cast<int>(queue.size())) : -1);
}

}  // namespace fexo
