// The conversion queue: its entries and the rules that order, group and trim it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace fexo {

// A number no other entry of this process has had; entries keep theirs when they move.
std::uint64_t NewEntryId();

// One queue entry. A header row has an empty FilePath and heads the entries of its FolderPath.
struct TtovFileInfo {
  std::string FilePath;
  std::string FolderPath;
  bool IsHeader = false;
  // The row that shows the entry, a child of the list panel; the entry does not own it, but
  // whoever removes the entry destroys its row (DestroyRow).
  QLabel* RowLabel = nullptr;
  // Follows the entry through sorts, adds and removals (a run knows its entries by it).
  std::uint64_t Id = NewEntryId();
  // The folder the file was added with (dropped or handed over), whose tree an output folder may
  // keep; empty for a file added on its own.
  std::string TreeRoot = std::string();
};
using TtovFileInfos = std::vector<TtovFileInfo>;

// Grouping text for a file chosen in the open dialog or dropped onto the list: the folder part
// without its trailing separator, the root keeping its own ("/pics/a.png" -> "/pics", "/a.png" ->
// "/").
std::string DialogFolderPath(std::string_view filePath);

// Grouping text for a file named on the command line or handed over by another start: the
// folder part with its trailing separator, trimmed of characters of code 32 or below.
std::string CommandLineFolderPath(std::string_view filePath);

// A file entry as the open dialog makes it, and as the command line or a hand-off makes it.
TtovFileInfo DialogEntry(std::string filePath);
TtovFileInfo CommandLineEntry(std::string filePath);

// Orders the entries by FolderPath, then FilePath, byte by byte (stable, so equal entries keep
// their order), then puts a header before the first file of every folder text that has none.
// Existing headers stay, also those without files; rows stay with their entries.
void SortAndGroupQueue(TtovFileInfos& queue);

// Removes every header that no file of its folder follows, destroying its row.
void RemoveEmptyHeaders(TtovFileInfos& queue);

// The index of the entry shown by `row`, or -1.
int IndexOfRow(const TtovFileInfos& queue, const QLabel* row);

// Destroys the entry's row, if any, and forgets it.
void DestroyRow(TtovFileInfo& entry);

// Removes the entry at `index` (which must be valid) with its row.
void RemoveEntry(TtovFileInfos& queue, int index);

// Removes every entry with its row.
void ClearQueue(TtovFileInfos& queue);

// The file-name part of an entry's path as its row shows it.
std::string RowCaption(const TtovFileInfo& entry);

}  // namespace fexo
