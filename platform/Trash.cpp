// Keeping a file in the desktop's Trash before it is replaced.
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/FileOps.h"
#include "platform/Path.h"

namespace fexo::platform {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// A folder of the Trash, made owner-only when missing; an existing one must be a real folder.
bool EnsureFolder(const std::string& folder, std::string& reason) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = "cannot make \"" + folder + "\": " + ErrorText(errno);
    return false;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    reason = "\"" + folder + "\" is not a folder";
    return false;
  }
  return true;
}

struct TrashPlace {
  std::string root;        // the Trash folder, holding files/ and info/
  std::string relativeTo;  // records give paths relative to this folder; empty: absolute
};

// The user's own Trash folder, from the desktop's data folder.
std::string HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return path::Join(data, "Trash");
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return path::Join(home, ".local/share/Trash");
}

// The top folder of the file system the folder is on.
std::string VolumeTop(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::string parent = path::FolderWithoutSeparator(folder);
    struct stat info {};
    if (::stat(parent.empty() ? "/" : parent.c_str(), &info) != 0 || info.st_dev != device) break;
    folder = parent.empty() ? "/" : parent;
  }
  return folder;
}

std::optional<TrashPlace> TrashFor(const std::string& file, dev_t device, std::string& reason) {
  const std::string home = HomeTrash();
  if (!home.empty()) {
    // The data folder is made when missing, as the desktop would; the Trash below it is used
    // only on the same device, where a file gets there without being copied.
    const std::string data = path::FolderWithoutSeparator(home);
    CreateFolders(data);
    struct stat info {};
    if (::stat(data.c_str(), &info) == 0 && info.st_dev == device) {
      if (EnsureFolder(home, reason)) return TrashPlace{home, {}};
      return std::nullopt;
    }
  }
  const std::string top = VolumeTop(path::FolderWithoutSeparator(file), device);
  const std::string uid = std::to_string(::geteuid());
  // An administrator's shared .Trash: a real folder with the sticky bit, one folder per user.
  const std::string shared = path::Join(top, ".Trash");
  struct stat info {};
  if (::lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)) {
    std::string sharedReason;
    if (EnsureFolder(path::Join(shared, uid), sharedReason)) {
      return TrashPlace{path::Join(shared, uid), top};
    }
  }
  const std::string own = path::Join(top, ".Trash-" + uid);
  if (!EnsureFolder(own, reason)) return std::nullopt;
  if (::lstat(own.c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
    reason = "\"" + own + "\" belongs to another user";
    return std::nullopt;
  }
  return TrashPlace{own, top};
}

std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// "photo.jpg", then "photo.2.jpg", "photo.3.jpg", ...
std::string CandidateName(const std::string& name, int n) {
  if (n == 1) return name;
  const std::string ext = path::Extension(name);
  return name.substr(0, name.size() - ext.size()) + "." + std::to_string(n) + ext;
}

bool WriteRecord(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return ::fsync(fd) == 0;
}

}  // namespace

std::string TrashPathText(const std::string& p) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : p) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("-_.~!*'()/", c) != nullptr) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

TrashKept KeepInTrash(const std::string& file) {
  TrashKept kept;
  struct stat info {};
  if (file.empty() || file.front() != '/') {
    kept.reason = "the path is not absolute";
    return kept;
  }
  if (::lstat(file.c_str(), &info) != 0) {
    kept.reason = ErrorText(errno);
    return kept;
  }
  if (S_ISDIR(info.st_mode)) {
    kept.reason = "it is a folder";
    return kept;
  }
  const auto place = TrashFor(file, info.st_dev, kept.reason);
  if (!place) return kept;
  const std::string files = path::Join(place->root, "files");
  const std::string records = path::Join(place->root, "info");
  if (!EnsureFolder(files, kept.reason) || !EnsureFolder(records, kept.reason)) return kept;
  const std::string shown =
      place->relativeTo.empty()
          ? file
          : file.substr(place->relativeTo == "/" ? 1 : place->relativeTo.size() + 1);
  const std::string record =
      "[Trash Info]\nPath=" + TrashPathText(shown) + "\nDeletionDate=" + NowText() + "\n";
  const std::string name = path::FileName(file);
  for (int n = 1; n <= 1000; ++n) {
    const std::string candidate = CandidateName(name, n);
    const std::string info = path::Join(records, candidate + ".trashinfo");
    // The record is made first and exclusively: it claims the name in the Trash.
    const int fd = ::open(info.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      kept.reason = "cannot write in \"" + records + "\": " + ErrorText(errno);
      return kept;
    }
    const bool written = WriteRecord(fd, record);
    ::close(fd);
    if (!written) {
      kept.reason = "cannot write \"" + info + "\"";
      ::unlink(info.c_str());
      return kept;
    }
    const std::string target = path::Join(files, candidate);
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), 0) == 0) {
      kept = {TrashKept::Way::Linked, target, info, {}};
      return kept;
    }
    const int linkError = errno;
    if (linkError != EEXIST && ::rename(file.c_str(), target.c_str()) == 0) {
      kept = {TrashKept::Way::Moved, target, info, {}};
      return kept;
    }
    const int moveError = linkError == EEXIST ? EEXIST : errno;
    ::unlink(info.c_str());
    if (moveError == EEXIST) continue;  // a file without its record holds the name
    kept.reason = "cannot put it into \"" + files + "\": " + ErrorText(moveError);
    return kept;
  }
  kept.reason = "no free name in \"" + files + "\"";
  return kept;
}

void TakeBackFromTrash(const std::string& file, const TrashKept& kept) {
  if (kept.way == TrashKept::Way::None) return;
  if (kept.way == TrashKept::Way::Moved) {
    if (::rename(kept.trashedTo.c_str(), file.c_str()) != 0) return;  // the Trash keeps it
  } else {
    ::unlink(kept.trashedTo.c_str());
  }
  ::unlink(kept.info.c_str());
}

}  // namespace fexo::platform
