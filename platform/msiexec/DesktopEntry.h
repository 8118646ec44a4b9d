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

// What an entry hands its program besides its arguments: nothing, the chosen file (%f) or the
// whole selection (%F).
enum class FileArgument { kNone, kOne, kAll };

// The Exec value: the quoted arguments joined by blanks, then " %f" or " %F". The quoting is
// also that of a POSIX shell and of GLib's argument parser inside double quotes, so the same line
// serves the file managers that read Exec by those rules.
std::string ExecLine(const std::vector<std::string>& arguments, FileArgument files);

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
  FileArgument files = FileArgument::kNone;
  std::string tryExec;     // TryExec key, omitted when empty
  std::string workingDir;  // Path key, omitted when empty
  std::string mimeTypes;   // "image/bmp;image/png;" or empty
  std::string icon;        // Icon key, omitted when empty
  std::string categories;  // Categories key, omitted when empty
  bool noDisplay = false;
  // Several actions under one submenu named `name` (the KDE service menu and the Nautilus
  // extension): each its name and its program and arguments; exec is then the first's.
  struct Action {
    std::string name;
    std::vector<std::string> exec;
  };
  std::vector<Action> actions;
  // A file-manager menu file instead of an action: the ids of the actions it holds.
  std::string menuItems;
};

// The whole file text of the entry, every value escaped.
std::string DesktopEntryText(const DesktopEntry& entry);

// The formats in which file managers read the entries of their context menus.
enum class EntryFormat {
  kDesktopEntry,       // an application's desktop entry ("Open With", Thunar's "Send To")
  kKdeServiceMenu,     // Dolphin and Konqueror: kio/servicemenus/*.desktop
  kNemoAction,         // Nemo: nemo/actions/*.nemo_action
  kFileManagerAction,  // Caja, PCManFM, PCManFM-Qt: file-manager/actions/*.desktop
  kNautilusExtension,  // Nautilus with nautilus-python: nautilus-python/extensions/*.py
};

// The entry's text in the format; the context formats offer its program (exec) for a selection
// of files of its MIME types, shown only while the program is there (tryExec). Throws
// std::invalid_argument when a text cannot be carried by that format.
std::string EntryText(EntryFormat format, const DesktopEntry& entry);

// A Python bytes literal of the text: b'...' with every byte but printable ASCII (and the quote
// and backslash) written as \xNN, so every byte is kept and none can end it early.
std::string PythonBytesLiteral(std::string_view text);

}  // namespace fexo::msiexec
