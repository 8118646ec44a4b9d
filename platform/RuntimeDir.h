// The user's private runtime folder, where the program keeps its sockets and locks.
#pragma once

#include <string>

namespace fexo::platform {

// The user's runtime folder for sockets and locks: $XDG_RUNTIME_DIR when it is an absolute path
// to an existing folder, else "tovFeXo-<uid>" under the temporary folder, created with mode 0700
// when missing. Throws std::runtime_error when that folder cannot be made private to the user
// (it is not a folder, or it belongs to someone else).
std::string RuntimeFolder();

// Makes sure path is a folder owned by the effective user and accessible to that user alone,
// creating it when missing. Throws std::runtime_error naming the folder when that is not possible.
void EnsurePrivateFolder(const std::string& path);

}  // namespace fexo::platform
