// What a path handed over by another start may bring into the queue.
#include "converter/HandedPath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/SourceList.h"
#include "platform/Path.h"

namespace fexo {

namespace {

namespace fs = std::filesystem;

// Empty when the file opens for reading, else the system's reason.
std::string WhyUnreadable(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::strerror(errno);
  std::fclose(file);
  return {};
}

}  // namespace

std::string FromWorkingFolder(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return path;
  return path::AbsoluteFrom(path, here.string());
}

std::vector<std::string> LeftOutFolders(const SourceList& walk) {
  std::vector<std::string> leftOut;
  for (const SourceProblem& problem : walk.problems) leftOut.push_back(problem.Message());
  for (const std::string& link : walk.unfollowed) {
    leftOut.push_back(link + ": a link to a folder, which is not followed");
  }
  return leftOut;
}

THandedFiles CheckHandedPath(const std::string& path, bool subFolders) {
  THandedFiles handed;
  if (path.empty()) {
    handed.refusal = "the path is empty";
    return handed;
  }
  // The system would read the path only up to a NUL byte: another file than the one named.
  if (path.find('\0') != std::string::npos) {
    handed.refusal = "the path holds a NUL byte, which no file name can";
    return handed;
  }
  if (path.front() != path::kSeparator) {
    handed.refusal = "the path is not absolute";
    return handed;
  }
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    handed.refusal = !error || error == std::errc::no_such_file_or_directory ||
                             error == std::errc::not_a_directory
                         ? "there is no such file or folder"
                         : error.message();
    return handed;
  }
  if (fs::is_regular_file(status)) {
    if (!HasReadableExtension(path::FileName(path))) {
      handed.refusal = "its extension is not one of a picture format tovFeXo reads";
    } else if (const std::string why = WhyUnreadable(path); !why.empty()) {
      handed.refusal = "it cannot be read: " + why;
    } else {
      handed.files.push_back(path);
    }
    return handed;
  }
  // A pipe or a device would never end or block the reader.
  if (!fs::is_directory(status)) {
    handed.refusal = "it is neither a regular file nor a folder";
    return handed;
  }
  fs::directory_iterator probe(path, error);
  if (error) {
    handed.refusal = "the folder cannot be read: " + error.message();
    return handed;
  }
  const SourceList walk = CollectSources({path}, subFolders);
  for (const std::string& file : walk.files) {
    if (WhyUnreadable(file).empty()) handed.files.push_back(file);
  }
  if (handed.files.empty()) {
    handed.refusal = "the folder holds no picture tovFeXo can read";
    return handed;
  }
  handed.treeRoot = AbsolutePath(path);
  handed.leftOut = LeftOutFolders(walk);
  return handed;
}

}  // namespace fexo
