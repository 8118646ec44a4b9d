// The source files of a batch: the files given, and the pictures found in the folders given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fexo {

struct SourceList {
  std::vector<std::string> files;     // absolute paths, in queue order
  std::vector<std::string> problems;  // one message per input that could not be used
  // Links to folders that a recursive walk passed by without following them (a link may lead
  // back up the tree, round and round).
  std::vector<std::string> unfollowed;
};

// True when the file name's extension is one the converter reads (any case).
bool HasReadableExtension(std::string_view fileName);

// The path made absolute against the current folder, with "." and ".." folded and no trailing
// separator (except for the root).
std::string AbsolutePath(std::string_view path);

// Files are taken as given, whatever their extension (a wrong one fails when it is loaded).
// Folders contribute the regular files with a readable extension, ordered by folder, then by name,
// byte by byte; with recursive, their sub-folders too (links to folders are not followed, but
// listed). A missing input, one that is neither a regular file nor a folder (a pipe, a device) and
// an unreadable folder are problems; the rest of the inputs are still collected.
SourceList CollectSources(const std::vector<std::string>& inputs, bool recursive);

}  // namespace fexo
