// The run's walk through the queue: each entry handled once, by identity, whatever the queue
// goes through between two steps.
#include "converter/QueueWalk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fexo {
namespace {

// Makes a file entry whose folder is the path up to its last slash, so "/a/1.png" belongs to "/a";
// the entry is no header and has no row.
TtovFileInfo File(const std::string& path) {
  const auto slash = path.rfind('/');
  return {path, path.substr(0, slash), false, nullptr};
}

// Sorting and grouping adds each folder's header, as the expected "[/a]" entries show.
TtovFileInfos Queue(const std::vector<std::string>& files) {
  TtovFileInfos queue;
  for (const auto& f : files) queue.push_back(File(f));
  SortAndGroupQueue(queue);
  return queue;
}

// Headers print as their folder in brackets so an expectation tells them apart from files.
std::string Name(const TtovFileInfo& e) { return e.IsHeader ? "[" + e.FolderPath + "]" : e.FilePath; }

// Plays a run: `written` says which files a step writes (and so removes); `between` changes the
// queue while the step's pending events are processed (after the entry was chosen). Returns the
// entries the run handled, in order, and leaves the queue as the run leaves it.
std::vector<std::string> Play(TtovFileInfos& queue, const std::function<bool(const std::string&)>& written,
                              const std::function<void(int step, TtovFileInfos&)>& between) {
  std::vector<std::string> handled;
  TQueueWalk walk;
  // Next chooses the step's entry or answers negative when nothing is left; the 100-step cap ends
  // a walk that would never finish instead of hanging the test.
  for (int step = 0; walk.Next(queue) >= 0 && step < 100; ++step) {
    between(step, queue);
    // Locate finds the chosen entry again after between() may have moved or removed it; when it is
    // gone the step handles nothing, as when /a/2.png is deleted at step 2.
    const int at = walk.Locate(queue);
    if (at < 0) continue;
    const TtovFileInfo& entry = queue[static_cast<std::size_t>(at)];
    handled.push_back(Name(entry));
    if (!entry.IsHeader && written(entry.FilePath)) {
      // A written file leaves the queue and the rest is regrouped before the walk is told, so
      // Removed sees the queue as it now stands.
      RemoveEntry(queue, at);
      SortAndGroupQueue(queue);
      walk.Removed(queue);
    } else {
      walk.Stayed(queue);
    }
  }
  return handled;
}

std::vector<std::string> Names(const TtovFileInfos& queue) {
  std::vector<std::string> names;
  for (const auto& e : queue) names.push_back(Name(e));
  return names;
}

// kAll writes every file, kNone writes none, and kQuiet leaves the queue alone between steps.
const auto kAll = [](const std::string&) { return true; };
const auto kNone = [](const std::string&) { return false; };
const auto kQuiet = [](int, TtovFileInfos&) {};

TEST(QueueWalkTest, WithoutChangesEveryEntryIsHandledOnceInOrder) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::function<bool(const std::string&)> written;
    std::vector<std::string> handled;
    std::vector<std::string> left;
  };
  // Headers are handled but never written, so they are all an all-written run leaves; the same
  // path queued twice is handled twice, as the walk follows entries and not paths.
  const Case cases[] = {
      {"all written", {"/b/2.png", "/a/1.png", "/b/1.png"}, kAll,
       {"[/a]", "/a/1.png", "[/b]", "/b/1.png", "/b/2.png"}, {"[/a]", "[/b]"}},
      {"none written", {"/a/1.png", "/a/2.png"}, kNone,
       {"[/a]", "/a/1.png", "/a/2.png"}, {"[/a]", "/a/1.png", "/a/2.png"}},
      {"some written", {"/a/1.png", "/a/2.png", "/a/3.png"},
       [](const std::string& f) { return f != "/a/2.png"; },
       {"[/a]", "/a/1.png", "/a/2.png", "/a/3.png"}, {"[/a]", "/a/2.png"}},
      {"same file twice, both stay", {"/a/1.png", "/a/1.png"}, kNone,
       {"[/a]", "/a/1.png", "/a/1.png"}, {"[/a]", "/a/1.png", "/a/1.png"}},
      {"same file twice, both written", {"/a/1.png", "/a/1.png"}, kAll,
       {"[/a]", "/a/1.png", "/a/1.png"}, {"[/a]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TtovFileInfos queue = Queue(c.files);
    EXPECT_EQ(Play(queue, c.written, kQuiet), c.handled);
    EXPECT_EQ(Names(queue), c.left);
  }
}

// Adds, deletes and clears between the steps never make the run remove another entry, skip a
// queued one or go past the end.
TEST(QueueWalkTest, ChangesBetweenStepsAreFollowedByIdentity) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::function<bool(const std::string&)> written;
    std::function<void(int, TtovFileInfos&)> between;
    std::vector<std::string> handled;
    std::vector<std::string> left;
  };
  // add and remove build a between() that changes the queue at one step only and then regroups it.
  auto add = [](int atStep, std::string file) {
    return [atStep, file](int step, TtovFileInfos& q) {
      if (step != atStep) return;
      q.push_back(File(file));
      SortAndGroupQueue(q);
    };
  };
  auto remove = [](int atStep, std::string file) {
    return [atStep, file](int step, TtovFileInfos& q) {
      if (step != atStep) return;
      for (std::size_t i = 0; i < q.size(); ++i) {
        if (q[i].FilePath == file) {
          RemoveEntry(q, static_cast<int>(i));
          break;
        }
      }
      SortAndGroupQueue(q);
    };
  };
  // In the first case /b/1.png is already chosen at step 1 when /a/9.png sorts in ahead of it; the
  // walk still handles /b/1.png, then the new [/a] and /a/9.png, and only then /b/2.png.
  const Case cases[] = {
      {"file added before the current one is handled too", {"/b/1.png", "/b/2.png"}, kAll,
       add(1, "/a/9.png"), {"[/b]", "/b/1.png", "[/a]", "/a/9.png", "/b/2.png"}, {"[/a]", "[/b]"}},
      {"file added before, nothing written", {"/b/1.png", "/b/2.png"}, kNone,
       add(2, "/a/9.png"), {"[/b]", "/b/1.png", "/b/2.png", "[/a]", "/a/9.png"},
       {"[/a]", "/a/9.png", "[/b]", "/b/1.png", "/b/2.png"}},
      {"file added after", {"/a/1.png"}, kAll, add(1, "/z/1.png"),
       {"[/a]", "/a/1.png", "[/z]", "/z/1.png"}, {"[/a]", "[/z]"}},
      {"current file deleted by the user", {"/a/1.png", "/a/2.png", "/a/3.png"}, kAll,
       remove(2, "/a/2.png"), {"[/a]", "/a/1.png", "/a/3.png"}, {"[/a]"}},
      {"later file deleted, failed ones stay", {"/a/1.png", "/a/2.png", "/a/3.png"}, kNone,
       remove(1, "/a/3.png"), {"[/a]", "/a/1.png", "/a/2.png"}, {"[/a]", "/a/1.png", "/a/2.png"}},
      {"earlier failed file deleted", {"/a/1.png", "/a/2.png", "/a/3.png"}, kNone,
       remove(2, "/a/1.png"), {"[/a]", "/a/1.png", "/a/2.png", "/a/3.png"},
       {"[/a]", "/a/2.png", "/a/3.png"}},
      {"queue cleared", {"/a/1.png", "/a/2.png"}, kAll,
       [](int step, TtovFileInfos& q) {
         // Clearing while /a/1.png is chosen leaves nothing to locate or take next, so only the
         // header [/a] was handled.
         if (step == 1) q.clear();
       },
       {"[/a]"}, {}},
      {"same file added again while it is converted", {"/a/1.png"}, kAll, add(1, "/a/1.png"),
       {"[/a]", "/a/1.png", "/a/1.png"}, {"[/a]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TtovFileInfos queue = Queue(c.files);
    EXPECT_EQ(Play(queue, c.written, c.between), c.handled);
    EXPECT_EQ(Names(queue), c.left);
  }
}

}  // namespace
}  // namespace fexo
