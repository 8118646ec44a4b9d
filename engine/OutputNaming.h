// Output naming: the base name of a source, the full target path and the four-digit indexed name.
#pragma once

#include <string>
#include <string_view>

namespace fexo {

// The file-name part N of the path with every occurrence of its extension E removed (E is taken
// from the last '.' of N, dot included; N itself when there is none). Matching is case-sensitive.
std::string BaseNameWithoutExtension(std::string_view filePath);

// The output folder joined with the name by our path rule ('/' added unless the folder already
// ends with one; an empty folder gives "/" + name).
std::string FullTargetPath(std::string_view folder, std::string_view name);

// The highest index a name is given.
inline constexpr int kMaxIndex = 10000;

// The name with the four-digit index k (at least four digits): "a.png", 12 -> "a0012.png". The name
// is split as TargetFileName does.
std::string IndexedName(std::string_view name, int k);

// True when the path names an existing file system entry that is not a folder.
bool FileExists(const std::string& path);

}  // namespace fexo
