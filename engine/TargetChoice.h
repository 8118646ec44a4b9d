// The target of a converted file, chosen under the index or overwrite policy at the file's turn in
// queue order, and the names a run must keep its hands off.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/ConversionSettings.h"
#include "engine/Error.h"
#include "engine/TargetFile.h"

namespace fexo {

// What a run knows about the names in play: the sources its files still have to read and the
// targets it has written. Paths are compared after their folders are resolved, so "./a.png",
// "x/../a.png" and a path through a linked folder meet.
class TRunNames {
 public:
  // A file of the run will read path.
  void AddSource(const std::string& path);
  // That file has had its turn or has left the run.
  void SourceDone(const std::string& path);
  // How many files of the run have still to read path.
  int PendingReaders(const std::string& path) const;

  void AddWritten(const std::string& path);
  bool WrittenByRun(const std::string& path) const;

  // The path in the form the run compares: the folder resolved, the name as it is. A run meets
  // few folders, so each is resolved once.
  std::string Key(const std::string& path) const;
  std::string FolderKey(const std::string& folder) const;
  int PendingReadersOfKey(const std::string& key) const;
  bool WrittenKey(const std::string& key) const;

  // Where the search for a free indexed name of the plain target key starts: every index below it
  // was found taken earlier in the run, on the disk or by the run's own files, so a run of many
  // files of one name does not probe them all again for each file.
  int FirstIndexToTry(const std::string& plainKey) const;
  // Every index up to and including index of the plain target key is taken.
  void TakenUpTo(const std::string& plainKey, int index) const;

 private:
  std::unordered_map<std::string, int> pending_;
  std::unordered_set<std::string> written_;
  mutable std::unordered_map<std::string, std::string> resolved_;  // folder as given -> resolved
  mutable std::unordered_map<std::string, int> nextIndex_;         // plain target key -> index
};

struct TargetOutcome {
  bool placed = false;
  // Skip: a file of the plain name exists and was left as it is; nothing was placed.
  bool existing = false;
  std::string target;           // the full path the file went to (or was meant for, on failure)
  std::optional<TError> error;  // on failure: why, naming the target
  // Set when overwrite could not use the plain name: why, and the name taken instead.
  std::string note;
  // What overwrite replaced: where it went in the Trash, or why it could not go there.
  std::string trashedTo;
  std::string notTrashed;
};

// The full path a file's target is first meant for; failures before the choice name it.
std::string PlainTarget(const std::string& folder, const std::string& name);

// Puts the finished temporary file at its target and tells where it went; on failure the temporary
// file is removed. Called at the file's
// turn, in queue order, so names are decided exactly as a run one file after the other would.
//  - Overwrite: the plain name is replaced (a link standing there is replaced, not followed),
//    unless another file of the run still has to read it or the run has already written it:
//    then the file takes the first free indexed name, and the outcome's note says so. Replacing
//    the file's own source is allowed.
//  - Skip: the plain name when nothing of that name exists, else nothing is placed and the
//    outcome says the target exists.
//  - Index: the plain name when nothing of that name exists (a link, even a dangling one, counts
//    as taken), else the first free indexed name. The name is taken exclusively: when another
//    program takes it meanwhile, the next index is tried. Indices found taken earlier in the run
//    are not tried again (names's FirstIndexToTry); one that another program frees meanwhile
//    stays unused.
TargetOutcome PlaceTarget(TTargetFile& file, const std::string& folder, const std::string& name,
                          TNamePolicy policy, const std::string& ownSource, const TRunNames& names);

// True when something of that name stands at the path: a file, a folder, a link (dangling or not).
bool TargetNameTaken(const std::string& fullPath);

}  // namespace fexo
