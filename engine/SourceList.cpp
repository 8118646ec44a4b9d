// Collecting the source files of a batch from the command line's files and folders.
#include "engine/SourceList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/PictureFormat.h"
#include "platform/Path.h"

namespace fexo {

namespace fs = std::filesystem;

namespace {

struct FoundFile {
  std::string folder;
  std::string name;
};

// Adds the readable files of one folder, and with recursive those of its sub-folders. Folders
// wait on a list rather than the call stack, so a deep tree cannot exhaust it.
void WalkFolder(const std::string& top, bool recursive, std::vector<FoundFile>& found,
                SourceList& list) {
  std::vector<std::string> pending{top};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      std::string name = entry.path().filename().string();
      std::error_code typeEc;
      const bool isFolder = entry.is_directory(typeEc);
      if (isFolder && recursive) {
        if (entry.is_symlink(typeEc)) {
          list.unfollowed.push_back(path::Join(folder, name));
        } else {
          pending.push_back(path::Join(folder, name));
        }
      } else if (!isFolder && entry.is_regular_file(typeEc) && HasReadableExtension(name)) {
        found.push_back({folder, std::move(name)});
      }
    }
    if (ec) list.problems.push_back({folder, "cannot read folder: " + ec.message()});
  }
}

}  // namespace

bool HasReadableExtension(std::string_view fileName) {
  return FormatForExtension(path::Extension(fileName)) != nullptr;
}

std::string AbsolutePath(std::string_view p) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(p), ec);
  if (ec) abs = fs::path(p);
  std::string out = abs.lexically_normal().string();
  while (out.size() > 1 && path::EndsWithSeparator(out)) out.pop_back();
  return out;
}

SourceList CollectSources(const std::vector<std::string>& inputs, bool recursive) {
  SourceList list;
  for (const std::string& input : inputs) {
    const std::string abs = AbsolutePath(input);
    std::error_code ec;
    const fs::file_status status = fs::status(abs, ec);
    if (ec || !fs::exists(status)) {
      list.problems.push_back({input, "no such file or folder"});
      continue;
    }
    if (fs::is_regular_file(status)) {
      list.files.push_back(abs);
      list.roots.emplace_back();
      continue;
    }
    // A pipe or a device would block the reader or never end.
    if (!fs::is_directory(status)) {
      list.problems.push_back({input, "not a regular file"});
      continue;
    }
    std::vector<FoundFile> found;
    WalkFolder(abs, recursive, found, list);
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
      return a.folder != b.folder ? a.folder < b.folder : a.name < b.name;
    });
    for (const FoundFile& f : found) {
      list.files.push_back(path::Join(f.folder, f.name));
      list.roots.push_back(abs);
    }
  }
  return list;
}

}  // namespace fexo
