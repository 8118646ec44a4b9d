// The machine's well-known folders and the running executable, as the installer asks for them.
#pragma once

#include <string>

namespace fexo::platform {

enum class ShellFolderId {
  ProgramFiles,    // /opt
  CommonPrograms,  // /usr/local/share/applications (desktop entries)
  CommonDesktop,   // $XDG_DESKTOP_DIR, else user-dirs.dirs, else $HOME/Desktop; under sudo the
                   // calling user's
  CommonAppData,   // /var/lib
  CommonData,      // /usr/local/share (what file managers read their context-menu entries from)
};

// The folder without a trailing separator, prefixed by $FEXO_SYSROOT when that is set (tests and
// sandboxed installs); "" when it cannot be determined. Asks anew on every call.
std::string ShellFolder(ShellFolderId id);

// The user a desktop shortcut is made for when that is not the running user: under sudo, the
// caller's user and group ids. False otherwise.
bool DesktopOwner(unsigned& uid, unsigned& gid);

// TEMP, then TMP, then TMPDIR, then /tmp, with a trailing separator; never empty, so a staging
// folder can never land at the root of the file system.
std::string TempFolder();

// The user's own settings folder, without a trailing separator: $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config, else .config in the account's home; "" when there is no home.
// Not moved under $FEXO_SYSROOT: it belongs to the user, not to the system.
std::string UserConfigFolder();

// Full path of the running executable; "" when it cannot be determined.
std::string ExecutablePath();

}  // namespace fexo::platform
