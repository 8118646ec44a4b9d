// The conversion run's walk through the queue, by entry identity rather than by index: every
// entry is handled once, whatever adds, deletes, clears or re-sorts happen between two steps.
#pragma once

#include <map>
#include <string>

#include "converter/ConversionQueue.h"

namespace fexo {

class TQueueWalk {
 public:
  // The index of the first entry not handled yet, or -1 when every entry has been handled. The
  // entry becomes the current one.
  int Next(const TtovFileInfos& queue);

  // Where the current entry stands now; -1 when it has left the queue.
  int Locate(const TtovFileInfos& queue);

  // The current entry, at the place Locate gave, was handled and stays in the queue (not
  // written, or a header).
  void Stayed(const TtovFileInfos& queue);
  // The current entry, at the place Locate gave, was handled and removed from the queue.
  void Removed(const TtovFileInfos& queue);

 private:
  // An entry's identity is its value and, among equal entries (the same file queued twice,
  // neighbours in the sorted queue), its rank.
  struct Key {
    std::string folder;
    std::string file;
    bool header = false;
  };
  struct KeyLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      if (int c = Folder(a).compare(Folder(b)); c != 0) return c < 0;
      if (int c = File(a).compare(File(b)); c != 0) return c < 0;
      return Header(a) < Header(b);
    }
  };
  static const std::string& Folder(const Key& k) { return k.folder; }
  static const std::string& Folder(const TtovFileInfo& e) { return e.FolderPath; }
  static const std::string& File(const Key& k) { return k.file; }
  static const std::string& File(const TtovFileInfo& e) { return e.FilePath; }
  static bool Header(const Key& k) { return k.header; }
  static bool Header(const TtovFileInfo& e) { return e.IsHeader; }
  static bool SameEntry(const TtovFileInfo& a, const TtovFileInfo& b);
  // How many entries equal to queue[index] stand right before it.
  static int RankAt(const TtovFileInfos& queue, std::size_t index);

  // Every entry before resumeAt_ has been handled, as long as the queue still has the length and
  // the entry before that place it had when the run last changed it; then the next search starts
  // there instead of at the top. Any change seen during a step drops the shortcut.
  bool CanResume(const TtovFileInfos& queue) const;
  void RememberResume(const TtovFileInfos& queue, int resumeAt);

  // How many entries of each value were handled and stayed.
  std::map<Key, int, KeyLess> stayed_;
  int resumeAt_ = -1;
  std::size_t resumeLength_ = 0;
  Key resumeAfter_;
  Key current_;
  int currentRank_ = 0;
  int currentIndex_ = -1;
  // The step saw no change: the current entry is where Next found it in a queue of that length.
  std::size_t lengthAtNext_ = 0;
  bool unchanged_ = false;
};

}  // namespace fexo
