// The machine's well-known folders on our platform, relocatable under $FEXO_SYSROOT.
#include "platform/ShellFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/FileOps.h"
#include "platform/Path.h"

namespace fexo::platform {

namespace {

// An unset variable and an empty one both give "".
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Declared here because DesktopFromUserDirs uses it before its definition below.
std::string UnderSysroot(const std::string& folder);

// A backslash takes the next character literally unless that character is the closing quote:
// "a\"b" gives a"b, while "a\" gives a\.
std::string Unquoted(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

// XDG_DESKTOP_DIR as user-dirs.dirs gives it: "$HOME/..." or an absolute path; "" when the file
// does not name one.
std::string DesktopFromUserDirs(const std::string& file, const std::string& home) {
  std::string text;
  // The file is looked for under the sysroot; any failure of ReadFile means no desktop is found
  // here.
  if (ReadFile(UnderSysroot(file), std::size_t{64} * 1024, text)) return {};
  std::size_t start = 0;
  std::string found;
  // Each matching line overwrites found, so the last XDG_DESKTOP_DIR line in the file wins.
  while (start < text.size()) {
    // A final line with no '\n' has find return npos, and min turns that into the end of the text.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
    if (!line.starts_with(kKey)) continue;
    const std::string value = Unquoted(path::TrimControl(line.substr(kKey.size())));
    // "$HOME/Desktop" gives home + "/Desktop"; "$HOME/" alone, "${HOME}/..." and relative values
    // are ignored.
    if (value.starts_with("$HOME/") && value.size() > 6) {
      found = path::Join(home, value.substr(6));
    } else if (!value.empty() && value.front() == path::kSeparator) {
      found = value;
    }
  }
  return path::WithoutTrailingSeparator(found);
}

// The folder must lie strictly below home, with no ".." component; the trailing separator on the
// prefix keeps "/home/uv/x" from matching home "/home/u".
bool IsInside(const std::string& folder, const std::string& home) {
  const std::string prefix = path::WithTrailingSeparator(home);
  return folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 &&
         folder.find("/../") == std::string::npos && !folder.ends_with("/..");
}

// Under sudo, the account of the user who called it.
const passwd* SudoCaller() {
  const std::string caller = Env("SUDO_USER");
  // This applies only when running as root and SUDO_USER names an account other than root.
  if (geteuid() != 0 || caller.empty() || caller == "root") return nullptr;
  const passwd* pw = getpwnam(caller.c_str());
  // An account without a home folder is treated as no caller.
  return pw && pw->pw_dir && *pw->pw_dir ? pw : nullptr;
}

// The desktop of the user the shortcut is for: under sudo the one who called it, read from that
// user's own settings and kept inside that user's home; otherwise the running user's.
std::string DesktopFolder() {
  std::string home;
  std::string config;
  bool forCaller = false;
  // Under sudo, the environment belongs to the elevated process, so its XDG variables are skipped
  // and config stays empty.
  if (const passwd* pw = SudoCaller()) {
    home = path::WithoutTrailingSeparator(pw->pw_dir);
    forCaller = true;
  }
  if (!forCaller) {
    // Only an absolute XDG_DESKTOP_DIR counts; a relative one is ignored, as the XDG rules ask.
    const std::string desktop = Env("XDG_DESKTOP_DIR");
    if (!desktop.empty() && desktop.front() == path::kSeparator)
      return path::WithoutTrailingSeparator(desktop);
    home = path::WithoutTrailingSeparator(Env("HOME"));
    if (home.empty()) return {};
    config = Env("XDG_CONFIG_HOME");
  }
  // A missing or relative config folder falls back to home/.config.
  if (config.empty() || config.front() != path::kSeparator) config = path::Join(home, ".config");
  std::string desktop = DesktopFromUserDirs(path::Join(config, "user-dirs.dirs"), home);
  // A desktop taken from the caller's own file is accepted only if it lies inside the caller's
  // home; otherwise home/Desktop is used.
  if (!desktop.empty() && (!forCaller || IsInside(desktop, home))) return desktop;
  return path::Join(home, "Desktop");
}

std::string UnderSysroot(const std::string& folder) {
  if (folder.empty()) return {};
  const std::string root = path::WithoutTrailingSeparator(Env("FEXO_SYSROOT"));
  // With "/srv/r/" as the sysroot, "/opt" becomes "/srv/r/opt"; an unset sysroot or "/" leaves the
  // folder unchanged.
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
    case ShellFolderId::CommonData:
      return UnderSysroot("/usr/local/share");
  }
  // This is reached only for a value outside the listed enumerators.
  return {};
}

// The outputs are set only under sudo; otherwise they are left untouched and false is returned.
bool DesktopOwner(unsigned& uid, unsigned& gid) {
  const passwd* pw = SudoCaller();
  if (!pw) return false;
  uid = pw->pw_uid;
  gid = pw->pw_gid;
  return true;
}

std::string TempFolder() {
  // TEMP is tried first, then TMP, then TMPDIR; the result always ends with '/'.
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const std::string value = Env(name);
    if (!value.empty()) return path::WithTrailingSeparator(value);
  }
  return "/tmp/";
}

std::string UserConfigFolder() {
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
  const std::string config = Env("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == path::kSeparator)
    return path::WithoutTrailingSeparator(config);
  std::string home = Env("HOME");
  // A HOME that is unset or relative is replaced by the home from the password entry of the
  // effective user.
  if (home.empty() || home.front() != path::kSeparator) {
    const passwd* pw = getpwuid(geteuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "";
  }
  if (home.empty() || home.front() != path::kSeparator) return {};
  return path::Join(path::WithoutTrailingSeparator(home), ".config");
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink adds no terminator and cuts the text silently; a result that fills the buffer may
    // be cut, so the buffer is doubled from 4096 up to 1 MiB, after which "" is returned.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace fexo::platform
