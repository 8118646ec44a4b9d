// What a path handed over by another start may bring into the queue, and why anything else is
// refused.
#pragma once

#include <string>
#include <vector>

namespace fexo {

struct THandedFiles {
  std::vector<std::string> files;  // to queue, in this order
  std::string refusal;             // why nothing is queued; empty when files are
};

// A start may hand over the absolute path of a readable regular file whose extension is one the
// converter reads, or of a readable folder: then the readable pictures directly in it (not those
// in its sub-folders) are queued, ordered by name. Anything else is refused: the refusal is worded
// to follow "... did not queue \"<path>\": ", and names no path itself.
THandedFiles CheckHandedPath(const std::string& path);

}  // namespace fexo
