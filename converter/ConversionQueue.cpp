// The conversion queue's rules: grouping texts, sort and group, clean-up, row look-up.
#include "converter/ConversionQueue.h"

#include <QLabel>
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "platform/Path.h"

namespace fexo {

std::uint64_t NewEntryId() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

std::string DialogFolderPath(std::string_view filePath) {
  return path::FolderWithoutSeparator(filePath);
}

std::string CommandLineFolderPath(std::string_view filePath) {
  return path::TrimControl(path::FolderWithSeparator(filePath));
}

TtovFileInfo DialogEntry(std::string filePath) {
  std::string folder = DialogFolderPath(filePath);
  return {std::move(filePath), std::move(folder), false, nullptr};
}

TtovFileInfo CommandLineEntry(std::string filePath) {
  std::string folder = CommandLineFolderPath(filePath);
  return {std::move(filePath), std::move(folder), false, nullptr};
}

void SortAndGroupQueue(TtovFileInfos& queue) {
  // std::string compares its bytes as unsigned characters, a common prefix making the shorter
  // text smaller: the byte order the queue is kept in. A stable sort gives the same order as
  // repeated swaps of neighbours that are strictly out of order.
  std::stable_sort(queue.begin(), queue.end(), [](const TtovFileInfo& a, const TtovFileInfo& b) {
    const int byFolder = a.FolderPath.compare(b.FolderPath);
    if (byFolder != 0) return byFolder < 0;
    return a.FilePath < b.FilePath;
  });

  // One walk that copies the entries into a new list, adding the missing headers, costs the same
  // as the queue's length however many folders there are.
  TtovFileInfos grouped;
  grouped.reserve(queue.size() + 16);
  std::string previousFolder;
  for (TtovFileInfo& entry : queue) {
    if (entry.FolderPath != previousFolder && !entry.IsHeader) {
      grouped.push_back({std::string(), entry.FolderPath, true, nullptr});
    }
    previousFolder = entry.FolderPath;
    grouped.push_back(std::move(entry));
  }
  queue = std::move(grouped);
}

void RemoveEmptyHeaders(TtovFileInfos& queue) {
  // Only headers go, so the entry that follows a header when it is examined is always the one
  // that followed it in the original list: one walk decides every entry.
  TtovFileInfos kept;
  kept.reserve(queue.size());
  for (std::size_t i = 0; i < queue.size(); ++i) {
    TtovFileInfo& entry = queue[i];
    const bool last = i + 1 == queue.size();
    if (entry.IsHeader && (last || queue[i + 1].FolderPath != entry.FolderPath)) {
      DestroyRow(entry);
    } else {
      kept.push_back(std::move(entry));
    }
  }
  queue = std::move(kept);
}

int IndexOfRow(const TtovFileInfos& queue, const QLabel* row) {
  if (!row) return -1;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].RowLabel == row) return static_cast<int>(i);
  }
  return -1;
}

void DestroyRow(TtovFileInfo& entry) {
  // The row belongs to the list panel as its parent; destroying it here also takes it off the
  // panel.
  std::unique_ptr<QLabel> row(std::exchange(entry.RowLabel, nullptr));
}

void RemoveEntry(TtovFileInfos& queue, int index) {
  DestroyRow(queue[static_cast<std::size_t>(index)]);
  queue.erase(queue.begin() + index);
}

void ClearQueue(TtovFileInfos& queue) {
  for (TtovFileInfo& entry : queue) DestroyRow(entry);
  queue.clear();
}

std::string RowCaption(const TtovFileInfo& entry) {
  return entry.IsHeader ? entry.FolderPath : path::FileName(entry.FilePath);
}

}  // namespace fexo
