// Desktop entries: the escaping rules of the Desktop Entry format and the text of one entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fexo::msiexec {

// A value's escapes for the file: backslash, newline, tab and carriage return become \\ \n \t
// \r, and a leading blank becomes \s so that readers do not trim it.
std::string EscapeValue(std::string_view value);

// One argument of an Exec line, in double quotes with ", `, $ and \ preceded by a backslash and
// every % doubled, so that no character of the argument can act as quoting, a field code or a
// separator. The result still goes through EscapeValue when written.
std::string QuoteExecArgument(std::string_view argument);

// The Exec value: the quoted arguments joined by blanks, then " %f" when the entry takes a file.
std::string ExecLine(const std::vector<std::string>& arguments, bool takesFile);

// The path with every byte other than letters, digits, - . _ ~ and / written as %XX.
std::string PercentEncodePath(std::string_view path);

// "file://" and the path with every byte other than letters, digits, - . _ ~ and / written as %XX.
std::string FileUrl(std::string_view path);

// True when a text can be carried by an entry: valid UTF-8 without control characters other
// than newline, tab and carriage return.
bool IsRepresentable(std::string_view text);

// An entry that starts a program. Documents and web pages are opened through xdg-open, the
// desktop's own opener, because launchers refuse to start entries of the Link type.
struct DesktopEntry {
  std::string name;
  std::string comment;
  std::vector<std::string> exec;  // program and arguments (kApplication)
  bool takesFile = false;         // appends the %f field code
  std::string workingDir;         // Path key, omitted when empty
  std::string mimeTypes;          // "image/bmp;image/png;" or empty
  std::string icon;               // Icon key, omitted when empty
  std::string categories;         // Categories key, omitted when empty
  bool noDisplay = false;
};

// The whole file text of the entry, every value escaped.
std::string DesktopEntryText(const DesktopEntry& entry);

}  // namespace fexo::msiexec
