// Our platform's path rules, kept in one place: '/' is the only separator, '\' is an ordinary
// file-name character, and there are no drive names.
#pragma once

#include <string>
#include <string_view>

namespace fexo::path {

inline constexpr char kSeparator = '/';

inline bool EndsWithSeparator(std::string_view p) { return !p.empty() && p.back() == kSeparator; }

// "Join a folder and a name": '/' is appended unless the folder already ends with one (an empty
// folder becomes "/"), then the name follows.
std::string Join(std::string_view folder, std::string_view name);

// The folder with a trailing separator added when missing; an empty text stays empty.
std::string WithTrailingSeparator(std::string_view folder);

// The part after the last separator (the whole text when there is none).
std::string FileName(std::string_view p);

// The folder part including its trailing separator ("" when the path has no separator).
std::string FolderWithSeparator(std::string_view p);

// The folder part without its trailing separator, except that the root keeps it:
// "/pics/a.png" gives "/pics", "/a.png" gives "/", "a.png" gives "".
std::string FolderWithoutSeparator(std::string_view p);

// The extension of the file-name part: from its last '.', dot included; "" when there is none.
std::string Extension(std::string_view p);

// Removes leading and trailing characters of code 32 or below.
std::string TrimControl(std::string_view s);

// The folder without trailing separators; the root "/" stays "/".
std::string WithoutTrailingSeparator(std::string_view folder);

// Every "//" becomes "/", pairing from the left: "///" gives "//", "////" gives "//". Placeholder
// expansion ends with it, where a folder value ending in '/' meets a '/' written after it.
std::string CollapseDoubledSeparators(std::string_view p);

// The path as seen from workingFolder: a relative path is joined to it, with its leading "./"
// parts dropped; an absolute path and the empty text come back unchanged. ".." is kept as it is:
// through a link it may lead elsewhere than the text suggests.
std::string AbsoluteFrom(std::string_view p, std::string_view workingFolder);

}  // namespace fexo::path
