// What a path handed over by another start may bring into the queue, and why anything else is
// refused.
#pragma once

#include <string>
#include <vector>

#include "engine/SourceList.h"

namespace fexo {

struct THandedFiles {
  std::vector<std::string> files;  // to queue, in this order
  std::string refusal;             // why nothing is queued; empty when files are
  // For a folder: the folder itself, which the files were added with; empty for a file.
  std::string treeRoot;
  // Sub-folders left out: "<folder>: <why>", one per folder, in the order the walk met them.
  std::vector<std::string> leftOut;
};

// A start may hand over the absolute path of a readable regular file whose extension is one the
// converter reads, or of a readable folder: then the readable pictures directly in it (with
// subFolders, those in its sub-folders too) are queued, ordered by folder and name. Sub-folders
// that cannot be read, and links to folders, which are never followed, are left out and listed.
// Anything else is refused: the refusal is worded to follow "... did not queue \"<path>\": ", and
// names no path itself.
THandedFiles CheckHandedPath(const std::string& path, bool subFolders = false);

// The path as a start means it: a relative one names a file in the folder the start was made
// from, which the receiving process (in its own folder) cannot know, and which must not become a
// file without a folder, written to the root. Without a readable working folder it stays as given.
std::string FromWorkingFolder(const std::string& path);

// The sub-folders a folder walk left out, as the window lists them: "<folder>: <why>".
std::vector<std::string> LeftOutFolders(const SourceList& walk);

}  // namespace fexo
