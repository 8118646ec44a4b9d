// The machine's well-known folders on our platform, relocatable under $FEXO_SYSROOT.
#include "platform/ShellFolders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Path.h"

namespace fexo::platform {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string DesktopFolder() {
  // Only an absolute XDG_DESKTOP_DIR counts; a relative one is ignored, as the XDG rules ask.
  std::string desktop = Env("XDG_DESKTOP_DIR");
  if (!desktop.empty() && desktop.front() == path::kSeparator)
    return path::WithoutTrailingSeparator(desktop);
  const std::string home = Env("HOME");
  if (home.empty()) return {};
  return path::Join(path::WithoutTrailingSeparator(home), "Desktop");
}

std::string UnderSysroot(const std::string& folder) {
  if (folder.empty()) return {};
  const std::string root = path::WithoutTrailingSeparator(Env("FEXO_SYSROOT"));
  if (root.empty() || root == "/") return folder;
  return root + folder;
}

}  // namespace

std::string ShellFolder(ShellFolderId id) {
  switch (id) {
    case ShellFolderId::ProgramFiles:
      return UnderSysroot("/opt");
    case ShellFolderId::CommonPrograms:
      return UnderSysroot("/usr/local/share/applications");
    case ShellFolderId::CommonDesktop:
      return UnderSysroot(DesktopFolder());
    case ShellFolderId::CommonAppData:
      return UnderSysroot("/var/lib");
  }
  return {};
}

std::string TempFolder() {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const std::string value = Env(name);
    if (!value.empty()) return path::WithTrailingSeparator(value);
  }
  return "/tmp/";
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace fexo::platform
