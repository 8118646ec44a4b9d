// The queue's rules without a window: grouping texts, sort and group, clean-up, row look-up.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "converter/ConversionQueue.h"

namespace fexo {
namespace {

// An entry as "H:<folder>" for a header or the file path, to compare whole queues at a glance.
std::vector<std::string> Shown(const TtovFileInfos& queue) {
  std::vector<std::string> out;
  for (const TtovFileInfo& e : queue) out.push_back(e.IsHeader ? "H:" + e.FolderPath : e.FilePath);
  return out;
}

// Builds a header entry: empty FilePath, the folder, IsHeader true and no row label, in the
// aggregate's field order.
TtovFileInfo Header(const std::string& folder) { return {"", folder, true, nullptr}; }

// The dialog form drops the last '/' and what follows it. The command-line form keeps that '/' and
// also trims leading whitespace. A path without '/' gives an empty folder in both forms, and
// "/a.png" gives "/" in both. A backslash is never taken as a separator.
TEST(ConversionQueueTest, GroupingTextsOfBothForms) {
  struct Case {
    const char* path;
    const char* dialog;
    const char* commandLine;
  };
  const Case cases[] = {
      {"/pics/a.png", "/pics", "/pics/"},
      {"/a.png", "/", "/"},
      {"a.png", "", ""},
      {"/my pics/sub dir/a b.png", "/my pics/sub dir", "/my pics/sub dir/"},
      {"/pics\\old/a.png", "/pics\\old", "/pics\\old/"},  // '\' is part of a name
      {" \t/pics/a.png", " \t/pics", "/pics/"},           // only the command-line form trims
      {"/Fotos/Café/été.jpg", "/Fotos/Café", "/Fotos/Café/"},
      {"/写真/旅行/猫.png", "/写真/旅行", "/写真/旅行/"},
      {"/pics/😀 party/🎉.png", "/pics/😀 party", "/pics/😀 party/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DialogFolderPath(c.path), c.dialog);
    EXPECT_EQ(CommandLineFolderPath(c.path), c.commandLine);
    // Both entry builders must use the same folder rules, and the dialog entry keeps the path
    // exactly as given, untrimmed.
    EXPECT_EQ(DialogEntry(c.path).FolderPath, c.dialog);
    EXPECT_EQ(CommandLineEntry(c.path).FolderPath, c.commandLine);
    EXPECT_EQ(DialogEntry(c.path).FilePath, c.path);
  }
}

// Entries are ordered by folder, then by file, comparing bytes. So "A" sorts before "a", "/pic"
// before "/pics", and "/pics" and "/pics/" form two groups. One header then goes before each
// folder's files. Existing headers are kept, even empty ones, and are never doubled. An entry with
// an empty folder gets no header.
TEST(ConversionQueueTest, SortsAndGroupsByFolderThenFile) {
  struct Case {
    const char* name;
    TtovFileInfos queue;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"folders sorted, headers inserted",
       {DialogEntry("/b/2.png"), DialogEntry("/a/1.png"), DialogEntry("/b/1.png")},
       {"H:/a", "/a/1.png", "H:/b", "/b/1.png", "/b/2.png"}},
      {"upper case sorts before lower case",
       {DialogEntry("/a/y.png"), DialogEntry("/A/x.png")},
       {"H:/A", "/A/x.png", "H:/a", "/a/y.png"}},
      {"the same file twice stays twice",
       {DialogEntry("/p/a.png"), DialogEntry("/p/a.png")},
       {"H:/p", "/p/a.png", "/p/a.png"}},
      {"the two grouping forms make two groups",
       {CommandLineEntry("/pics/b.png"), DialogEntry("/pics/a.png")},
       {"H:/pics", "/pics/a.png", "H:/pics/", "/pics/b.png"}},
      {"a shorter common prefix sorts first",
       {DialogEntry("/pics/a.png"), DialogEntry("/pic/a.png")},
       {"H:/pic", "/pic/a.png", "H:/pics", "/pics/a.png"}},
      {"existing headers stay, also empty ones, and are not doubled",
       {Header("/z"), DialogEntry("/a/1.png"), Header("/a")},
       {"H:/a", "/a/1.png", "H:/z"}},
      {"bytes order accents, CJK and emoji after ASCII, by code point",
       {DialogEntry("/😀/a.png"), DialogEntry("/日本/a.png"), DialogEntry("/é/a.png"),
        DialogEntry("/z/a.png")},
       {"H:/z", "/z/a.png", "H:/é", "/é/a.png", "H:/日本", "/日本/a.png", "H:/😀", "/😀/a.png"}},
      {"a file without a folder gets no header before it",
       {CommandLineEntry("b.png"), DialogEntry("/a/1.png")},
       {"b.png", "H:/a", "/a/1.png"}},
      {"empty queue", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TtovFileInfos queue = c.queue;
    SortAndGroupQueue(queue);
    EXPECT_EQ(Shown(queue), c.expected);
    // A header's empty FilePath sorts before every file of its folder, so a second pass finds each
    // header already at the head of its group.
    SortAndGroupQueue(queue);
    EXPECT_EQ(Shown(queue), c.expected) << "a second pass changes nothing";
  }
}

// The rule as first stated: neighbour swaps until a pass makes none, then headers inserted in
// place.
TtovFileInfos ReferenceSortAndGroup(TtovFileInfos queue) {
  // This is a bubble sort with std::string's byte-wise operator>. Because it swaps only on
  // strictly greater, equal entries such as two copies of one file keep their order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (std::size_t j = 0; j + 1 < queue.size(); ++j) {
      const TtovFileInfo& a = queue[j];
      const TtovFileInfo& b = queue[j + 1];
      if (a.FolderPath > b.FolderPath ||
          (a.FolderPath == b.FolderPath && a.FilePath > b.FilePath)) {
        std::swap(queue[j], queue[j + 1]);
        swapped = true;
      }
    }
  }
  // previous starts empty, so leading entries with an empty folder get no header. After an insert,
  // queue[i] is the new header, so previous takes its folder and the file it was put before
  // matches on the next step.
  std::string previous;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].FolderPath != previous && !queue[i].IsHeader) {
      queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(i), Header(queue[i].FolderPath));
    }
    previous = queue[i].FolderPath;
  }
  return queue;
}

// This compares the queue with the reference on 200 queues of 0 to 11 entries. The fixed seed
// means every run tests the same queues. Folders mix case, a trailing '/', an empty folder and a
// non-ASCII name. About one entry in six is a header, possibly for a folder no file has.
TEST(ConversionQueueTest, MatchesNeighbourSwapsOnMixedQueues) {
  std::mt19937 random(42);
  const char* folders[] = {"/a", "/a/", "/B", "/b", "", "/é"};
  const char* names[] = {"1.png", "2.png", "10.png", "x.jpg"};
  for (int round = 0; round < 200; ++round) {
    TtovFileInfos queue;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const std::string folder = folders[random() % std::size(folders)];
      if (random() % 6 == 0) {
        queue.push_back(Header(folder));
      } else {
        queue.push_back(
            {folder + "/" + names[random() % std::size(names)], folder, false, nullptr});
      }
    }
    const TtovFileInfos expected = ReferenceSortAndGroup(queue);
    SortAndGroupQueue(queue);
    // ASSERT stops at the first differing round, and the round number locates it.
    ASSERT_EQ(Shown(queue), Shown(expected)) << "round " << round;
  }
}

// Sorting carries each RowLabel with its entry, and the header the sort inserts has none.
// IndexOfRow returns -1 for a label not in the queue, and also for null even though the header
// holds null.
TEST(ConversionQueueTest, RowsMoveWithTheirEntries) {
  QLabel rowB;
  QLabel rowA;
  TtovFileInfos queue = {DialogEntry("/p/b.png"), DialogEntry("/p/a.png")};
  queue[0].RowLabel = &rowB;
  queue[1].RowLabel = &rowA;
  SortAndGroupQueue(queue);
  ASSERT_EQ(Shown(queue), (std::vector<std::string>{"H:/p", "/p/a.png", "/p/b.png"}));
  EXPECT_EQ(queue[0].RowLabel, nullptr);
  EXPECT_EQ(queue[1].RowLabel, &rowA);
  EXPECT_EQ(queue[2].RowLabel, &rowB);
  EXPECT_EQ(IndexOfRow(queue, &rowB), 2);
  EXPECT_EQ(IndexOfRow(queue, nullptr), -1);
  QLabel stranger;
  EXPECT_EQ(IndexOfRow(queue, &stranger), -1);
  for (TtovFileInfo& e : queue) e.RowLabel = nullptr;  // the rows belong to this test
}

// In these cases a header is removed when the next entry is another header, when it is last, or
// when the next file's folder differs from it only by a trailing '/'.
TEST(ConversionQueueTest, RemovesHeadersWithoutFilesAndTheirRows) {
  struct Case {
    const char* name;
    TtovFileInfos queue;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"empty header before another group",
       {Header("/a"), Header("/b"), DialogEntry("/b/1.png")},
       {"H:/b", "/b/1.png"}},
      {"only empty headers", {Header("/a"), Header("/b")}, {}},
      {"empty header at the end",
       {Header("/a"), DialogEntry("/a/1.png"), Header("/b")},
       {"H:/a", "/a/1.png"}},
      {"a header followed by a file of a group with the separator",
       {Header("/a"), CommandLineEntry("/a/1.png")},
       {"/a/1.png"}},
      {"nothing to remove", {Header("/a"), DialogEntry("/a/1.png")}, {"H:/a", "/a/1.png"}},
      {"empty queue", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TtovFileInfos queue = c.queue;
    RemoveEmptyHeaders(queue);
    EXPECT_EQ(Shown(queue), c.expected);
  }

  // The removed header's row is destroyed; the kept ones live on.
  QWidget panel;
  TtovFileInfos queue = {Header("/a"), Header("/b"), DialogEntry("/b/1.png")};
  for (TtovFileInfo& e : queue) e.RowLabel = new QLabel(&panel);
  // QPointer turns null when its object is destroyed, which shows whether a row was deleted.
  const QPointer<QLabel> removed = queue[0].RowLabel;
  const QPointer<QLabel> kept = queue[1].RowLabel;
  RemoveEmptyHeaders(queue);
  EXPECT_TRUE(removed.isNull());
  EXPECT_FALSE(kept.isNull());
  // ClearQueue must destroy the rows still held, as the kept header's row shows, and leave the
  // queue empty.
  ClearQueue(queue);
  EXPECT_TRUE(kept.isNull());
  EXPECT_TRUE(queue.empty());
}

// A file's caption is the part after its last '/', including spaces and multi-byte characters; a
// header's caption is its whole folder path.
TEST(ConversionQueueTest, RowCaptionIsTheFileNameOrTheFolder) {
  EXPECT_EQ(RowCaption(DialogEntry("/pics/holiday 01.png")), "holiday 01.png");
  EXPECT_EQ(RowCaption(Header("/pics")), "/pics");
  EXPECT_EQ(RowCaption(DialogEntry("/写真/猫 😀.png")), "猫 😀.png");
}

}  // namespace
}  // namespace fexo
