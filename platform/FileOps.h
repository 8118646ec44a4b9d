// File and folder operations of our platform: creation, atomic writing, copying, removal.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace fexo::platform {

// What lstat says about a path; a symbolic link is reported as such, never followed.
enum class Kind { kMissing, kFile, kFolder, kSymlink, kOther };
Kind KindOf(const std::string& path);

// Creates the folder and every missing parent (mode 0755 before the umask). Succeeds when the
// folder exists afterwards.
std::error_code CreateFolders(const std::string& path);

// Creates one folder readable by its owner alone, or accepts an existing one only when it is a
// real folder (not a symbolic link) owned by the effective user, whose permissions it then
// narrows to the owner. The parent must exist. ELOOP for a link, EPERM for a foreign owner,
// ENOTDIR for something else.
std::error_code CreatePrivateFolder(const std::string& path);

// Writes the bytes to a new file beside `path` and renames it over `path`, so a reader sees the
// old content or the whole new one, never a part; a symbolic link at `path` is replaced, not
// followed. The parent folder must exist.
std::error_code WriteFileAtomically(const std::string& path, std::span<const unsigned char> bytes,
                                    mode_t mode = 0644);
std::error_code WriteFileAtomically(const std::string& path, std::string_view text,
                                    mode_t mode = 0644);

// Copies a regular file's bytes and permission bits to `to` the same atomic way.
std::error_code CopyFileReplacing(const std::string& from, const std::string& to);

// As WriteFileAtomically and CopyFileReplacing (with `mode` in place of the source's bits), but
// through the given temporary name beside `path`, replaced when present: a process killed part-way
// leaves at most that one file, whose name whoever finishes the work knows.
std::error_code WriteFileVia(const std::string& path, const std::string& temporary,
                             std::string_view text, mode_t mode);
std::error_code CopyFileVia(const std::string& from, const std::string& to,
                            const std::string& temporary, mode_t mode);

// Makes a folder's entries (a rename into it) durable.
std::error_code SyncFolder(const std::string& path);

// Reads a whole regular file of at most maxBytes; EFBIG when it is larger.
std::error_code ReadFile(const std::string& path, std::size_t maxBytes, std::string& out);

// Removes a file (or a symbolic link itself).
std::error_code DeleteFile(const std::string& path);

// Removes a folder only when it is empty.
std::error_code RemoveEmptyFolder(const std::string& path);

// Renames, replacing an existing file at `to`.
std::error_code Rename(const std::string& from, const std::string& to);

}  // namespace fexo::platform
