// What the window remembers between starts: its choices, and the settings file that keeps them.
#pragma once

#include <string>
#include <string_view>

#include "engine/ConversionSettings.h"

namespace fexo {

// Everything the user chooses in the window and its Options dialog.
struct TWindowChoices {
  // The conversion as the controls set it. Its namePolicy is the window's overwrite-or-index
  // choice, never Skip: skipping existing files is an option of its own that overrides it.
  TConversionSettings settings;
  bool skipExisting = false;
  // A folder dropped or handed over brings the pictures of its sub-folders too.
  bool includeSubFolders = false;
};

// The settings a run uses: the choices with "Skip existing files" applied to the name policy.
TConversionSettings EffectiveSettings(const TWindowChoices& choices);

// The settings file: a first line "tovFeXo settings 1", then one "name=value" line per choice,
// UTF-8. Texts escape "\" as "\\" and control characters as "\n", "\r", "\t" or "\xHH".
// Blank lines and lines starting with "#" are ignored, and so are names this version does not
// know (a later one may add some).
inline constexpr std::string_view kChoicesFileHeader = "tovFeXo settings 1";
inline constexpr std::size_t kMaxChoicesFileBytes = std::size_t{64} * 1024;
inline constexpr std::size_t kMaxChoiceValueBytes = 4096;

std::string FormatWindowChoices(const TWindowChoices& choices);

struct TChoicesRead {
  TWindowChoices choices;  // the defaults where nothing usable was read
  // Why nothing was taken from the file (not ours, damaged, unreadable); empty when it was used.
  std::string damage;
  // The choices whose values were refused and are at their defaults (", "-separated); empty
  // when none.
  std::string refused;
};

// A file that is not ours, or damaged (too large, not UTF-8, a line that is no "name=value", a
// NUL byte), gives the defaults and says why. Each value is checked on its own: one out of its
// range, of a kind this version does not know, or one that no run could use (a prefix with "/")
// leaves that choice at its default; a resize whose sizes do not fit its kind is refused whole.
TChoicesRead ParseWindowChoices(std::string_view text);

// $XDG_CONFIG_HOME/tovarel/tovFeXo.conf (else ~/.config/...); "" without a home.
std::string ChoicesFilePath();

// Reads the file at `path`. A missing file gives the defaults without a word; one that cannot be
// read gives them with the reason in `damage`.
TChoicesRead ReadWindowChoices(const std::string& path);

// Writes the choices to `path` at once or not at all (a new file beside it, flushed to the disk,
// renamed over it), making its folder when needed. With keepOldAs, the file found there is first
// renamed to that name, so a damaged file is kept for a look. Returns why it failed; "" on
// success.
std::string WriteWindowChoices(const std::string& path, const TWindowChoices& choices,
                               const std::string& keepOldAs = {});

}  // namespace fexo
