// The desktop's Trash, in the freedesktop layout: a file about to be replaced is kept there with
// the record of where it came from and when, so that the user's file manager can put it back.
#pragma once

#include <string>

namespace fexo::platform {

struct TrashKept {
  enum class Way {
    None,    // not kept: reason says why
    Linked,  // a second name of the file is in the Trash; the file is still where it was
    Moved,   // the file itself is in the Trash; its old name is free
  };
  Way way = Way::None;
  std::string trashedTo;  // its path in the Trash
  std::string info;       // its record there (".trashinfo")
  std::string reason;
};

// Keeps the file at path (anything but a folder; a link is kept as the link) in the Trash of its
// volume: the user's own ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) when it is on the same
// file system, else the volume's ($top/.Trash/$uid, or $top/.Trash-$uid, made when missing). A
// second name is given where the file system allows, so the file can then be replaced in one
// step; else it is moved. Nothing is done, and the reason says why, when no Trash can hold it.
TrashKept KeepInTrash(const std::string& path);

// Undoes KeepInTrash when the file was not replaced after all: a moved file goes back to path,
// a second name and the record are removed.
void TakeBackFromTrash(const std::string& path, const TrashKept& kept);

// The path as a Trash record writes it: every byte but letters, digits, "-_.~!*'()" and "/"
// percent-encoded.
std::string TrashPathText(const std::string& path);

}  // namespace fexo::platform
