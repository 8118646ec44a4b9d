// Output naming: the target name built from a source name, the full target path and the
// four-digit indexed name that avoids an existing file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fexo {

// The three formats a run writes, by the item index of the format choice.
enum class TargetFormat { Bmp = 0, Png = 1, Jpeg = 2 };

// ".bmp", ".png" or ".jpg".
std::string_view TargetExtension(TargetFormat format);

// The format for an item index of the format choice; false when the index is not 0, 1 or 2.
bool TargetFormatFromIndex(int index, TargetFormat* format);

// The file-name part N of the path with every occurrence of its extension E removed (E is taken
// from the last '.' of N, dot included; N itself when there is none). Matching is case-sensitive.
std::string BaseNameWithoutExtension(std::string_view filePath);

// prefix + base name + suffix + the format's extension; prefix and suffix are plain text.
std::string TargetFileName(std::string_view filePath, std::string_view prefix,
                           std::string_view suffix, TargetFormat format);

// The output folder joined with the name by our path rule ('/' added unless the folder already
// ends with one; an empty folder gives "/" + name).
std::string FullTargetPath(std::string_view folder, std::string_view name);

// The highest index a name is given.
inline constexpr int kMaxIndex = 10000;

// The name with the four-digit index k (at least four digits): "a.png", 12 -> "a0012.png". The name
// is split as TargetFileName does.
std::string IndexedName(std::string_view name, int k);

// The first of base + "0001" + ext ... base + "9999" + ext, base + "10000" + ext whose full path in
// the folder is not taken; "" when all 10000 are taken. The name is split as TargetFileName does.
std::string MakeIndexedName(std::string_view name, std::string_view folder,
                            const std::function<bool(const std::string& fullPath)>& isTaken);

// True when the path names an existing file system entry that is not a folder.
bool FileExists(const std::string& path);

}  // namespace fexo
