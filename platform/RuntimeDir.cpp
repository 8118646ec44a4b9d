// The user's private runtime folder.
#include "platform/RuntimeDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/Path.h"
#include "platform/ShellFolders.h"

namespace fexo::platform {
namespace {

// An empty value counts the same as an unset one.
const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

std::runtime_error FolderError(const std::string& path, const std::string& what) {
  return std::runtime_error("The runtime folder \"" + path + "\" " + what + ".");
}

}  // namespace

std::string RuntimeFolder() {
  // A relative value is ignored. An accepted folder is returned as it is, without the
  // private-folder checks.
  if (const char* xdg = NonEmptyEnv("XDG_RUNTIME_DIR"); xdg && xdg[0] == path::kSeparator) {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return xdg;
  }
  // The effective uid in the name gives each user of a shared temp folder a separate folder, for
  // example /tmp/tovFeXo-1000.
  std::string folder = path::Join(TempFolder(), "tovFeXo-" + std::to_string(::geteuid()));
  EnsurePrivateFolder(folder);
  return folder;
}

void EnsurePrivateFolder(const std::string& path) {
  // EEXIST is tolerated here; the entry that is already there is checked next.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw FolderError(path, std::string("cannot be created: ") + std::strerror(errno));
  }
  // lstat: a symbolic link planted in a shared temporary folder must not be followed.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    throw FolderError(path, std::string("cannot be examined: ") + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) throw FolderError(path, "is not a folder");
  if (st.st_uid != ::geteuid()) throw FolderError(path, "belongs to another user");
  // The 07777 mask includes the setuid, setgid and sticky bits, so any mode other than exactly
  // 0700 is reset.
  if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    throw FolderError(path, std::string("cannot be made private: ") + std::strerror(errno));
  }
}

}  // namespace fexo::platform
