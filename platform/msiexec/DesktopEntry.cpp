// Desktop entries: the escaping rules of the Desktop Entry format and the text of one entry.
#include "platform/msiexec/DesktopEntry.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Text.h"

namespace fexo::msiexec {

// Only a space at the very start becomes "\s"; later spaces stay as they are. For example, " a b"
// gives "\sa b". ';' and every other byte are copied unchanged.
std::string EscapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Wraps the argument in double quotes, puts a backslash before each '"', '`', '$' and '\', and
// doubles each '%' so it is not read as a field code: 50% becomes "50%%". The result is escaped
// once more when written as a value, so a"b becomes "a\"b" here and "a\\"b" in the file.
std::string QuoteExecArgument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

// Each argument is quoted on its own and joined by single spaces. Only kOne and kAll append a
// field code, " %f" or " %F", and any other value appends nothing.
std::string ExecLine(const std::vector<std::string>& arguments, FileArgument files) {
  std::string out;
  for (const std::string& a : arguments) {
    if (!out.empty()) out += ' ';
    out += QuoteExecArgument(a);
  }
  if (files == FileArgument::kOne) out += " %f";
  if (files == FileArgument::kAll) out += " %F";
  return out;
}

std::string FileUrl(std::string_view path) { return "file://" + PercentEncodePath(path); }

// Letters, digits, "-._~" and '/' stay as they are. Every other byte, including each byte of a
// multi-byte character, becomes '%' and two upper-case hex digits: a space becomes %20.
std::string PercentEncodePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Only newline, tab and carriage return are allowed among the C0 controls, since EscapeValue
// writes them as \n, \t and \r. Any other control or DEL, and any text that is not well-formed
// UTF-8, is refused.
bool IsRepresentable(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) return false;
  }
  return IsValidUtf8(text);
}

// Keys come in a fixed order. Name and Exec are always written, even when empty, and each optional
// key is left out when its value is empty.
std::string DesktopEntryText(const DesktopEntry& entry) {
  std::string out = "[Desktop Entry]\n";
  const auto key = [&out](const char* name, std::string_view value) {
    out += name;
    out += '=';
    out += EscapeValue(value);
    out += '\n';
  };
  key("Type", "Application");
  key("Name", entry.name);
  if (!entry.comment.empty()) key("Comment", entry.comment);
  if (!entry.icon.empty()) key("Icon", entry.icon);
  if (!entry.tryExec.empty()) key("TryExec", entry.tryExec);
  key("Exec", ExecLine(entry.exec, entry.files));
  if (!entry.workingDir.empty()) key("Path", entry.workingDir);
  key("Terminal", "false");
  if (!entry.mimeTypes.empty()) key("MimeType", entry.mimeTypes);
  if (!entry.categories.empty()) key("Categories", entry.categories);
  if (entry.noDisplay) key("NoDisplay", "true");
  return out;
}

namespace {

// A value of a list key (MimeType=, Dependencies=): escaped, and a ';' inside an item kept from
// separating it.
std::string ListItem(std::string_view item) {
  // EscapeValue runs first, then a backslash goes before each ';', and the item ends with its own
  // separator: "a;b" becomes "a\;b;".
  std::string out;
  for (const char c : EscapeValue(item)) {
    if (c == ';') out += '\\';
    out += c;
  }
  return out + ';';
}

// Builds a key file in call order, so keys belong to the group opened last; a blank line separates
// groups. Key escapes its value, while Raw writes it exactly as given, for values that are lists
// or already escaped.
class KeyFile {
 public:
  void Group(std::string_view name) {
    if (!text_.empty()) text_ += '\n';
    text_ += '[';
    text_ += name;
    text_ += "]\n";
  }
  void Key(std::string_view name, std::string_view value) { Raw(name, EscapeValue(value)); }
  void Raw(std::string_view name, std::string_view written) {
    text_ += name;
    text_ += '=';
    text_ += written;
    text_ += '\n';
  }
  void KeyIfSet(std::string_view name, std::string_view value) {
    if (!value.empty()) Key(name, value);
  }
  std::string Text() const { return text_; }

 private:
  std::string text_;
};

// Without actions there is a single action "convert" running entry.exec. With actions there are
// ids convert1 to convertN, two actions giving "convert1;convert2;", shown in a submenu named
// after the entry, and entry.exec is not used.
std::string KdeServiceMenuText(const DesktopEntry& entry) {
  KeyFile file;
  file.Group("Desktop Entry");
  file.Key("Type", "Service");
  file.Key("Name", entry.name);
  file.Raw("MimeType", entry.mimeTypes);
  file.Key("X-KDE-ServiceTypes", "KonqPopupMenu/Plugin");
  if (entry.actions.empty()) {
    file.Key("Actions", "convert;");
  } else {
    std::string ids;
    for (std::size_t i = 1; i <= entry.actions.size(); ++i)
      ids += "convert" + std::to_string(i) + ";";
    file.Key("Actions", ids);
    file.Key("X-KDE-Submenu", entry.name);
  }
  // In the menu itself, not in its "Actions" submenu.
  file.Key("X-KDE-Priority", "TopLevel");
  file.KeyIfSet("TryExec", entry.tryExec);
  if (entry.actions.empty()) {
    file.Group("Desktop Action convert");
    file.Key("Name", entry.name);
    file.KeyIfSet("Icon", entry.icon);
    file.Key("Exec", ExecLine(entry.exec, entry.files));
  }
  // Every action shares the entry's icon and its way of passing files, and only its name and
  // command differ.
  for (std::size_t i = 0; i < entry.actions.size(); ++i) {
    file.Group("Desktop Action convert" + std::to_string(i + 1));
    file.Key("Name", entry.actions[i].name);
    file.KeyIfSet("Icon", entry.icon);
    file.Key("Exec", ExecLine(entry.actions[i].exec, entry.files));
  }
  return file.Text();
}

// Only the entry's own arguments are checked here. The "%f" or "%F" that ExecLine appends is a
// separate token of Exec.
std::string NemoActionText(const DesktopEntry& entry) {
  // Nemo reads every % of Exec as one of its tokens and has no way to write a plain one.
  for (const std::string& argument : entry.exec) {
    if (argument.find('%') != std::string::npos)
      throw std::invalid_argument("\"" + argument + "\" holds a '%', which Nemo cannot run");
  }
  KeyFile file;
  file.Group("Nemo Action");
  file.Key("Active", "true");
  file.Key("Name", entry.name);
  file.KeyIfSet("Comment", entry.comment);
  file.Key("Exec", ExecLine(entry.exec, entry.files));
  file.KeyIfSet("Icon-Name", entry.icon);
  file.Key("Selection", "notnone");
  file.Raw("Mimetypes", entry.mimeTypes);
  // TryExec becomes a one-item dependency list, with any ';' in it escaped so it stays a single
  // item.
  if (!entry.tryExec.empty()) file.Raw("Dependencies", ListItem(entry.tryExec));
  return file.Text();
}

// "image/*;" when every type is an image/ one, else the list as it is. PCManFM and PCManFM-Qt
// show an action only when every file of the selection matches every type listed, so a list
// hides it from any selection; one wildcard keeps it on every selection of pictures, and the
// program names any it cannot read.
std::string ActionMimeTypes(const std::string& types) {
  std::size_t start = 0;
  while (start < types.size()) {
    // find returns npos for the last item when there is no final ';', and min turns that into the
    // end of the text.
    const std::size_t end = std::min(types.find(';', start), types.size());
    if (end > start && !std::string_view(types).substr(start, end - start).starts_with("image/"))
      return types;
    start = end + 1;
  }
  return types.empty() ? types : "image/*;";
}

std::string FileManagerActionText(const DesktopEntry& entry) {
  KeyFile file;
  // A menu entry only names its items and returns early: it has no profile, MIME types or command
  // of its own.
  if (!entry.menuItems.empty()) {
    // A submenu: the actions it lists show in it rather than in the context menu itself.
    file.Group("Desktop Entry");
    file.Key("Type", "Menu");
    file.Key("Name", entry.name);
    file.KeyIfSet("Tooltip", entry.comment);
    file.KeyIfSet("Icon", entry.icon);
    file.Raw("ItemsList", EscapeValue(entry.menuItems));
    return file.Text();
  }
  file.Group("Desktop Entry");
  file.Key("Type", "Action");
  file.Key("Name", entry.name);
  file.KeyIfSet("Tooltip", entry.comment);
  file.KeyIfSet("Icon", entry.icon);
  // The profile id listed here must match the group name "X-Action-Profile convert" below, or the
  // action has no profile to run.
  file.Key("Profiles", "convert;");
  file.Group("X-Action-Profile convert");
  file.Key("Name", entry.name);
  file.Raw("MimeTypes", ActionMimeTypes(entry.mimeTypes));
  file.Key("SelectionCount", ">0");
  file.KeyIfSet("TryExec", entry.tryExec);
  file.Key("Exec", ExecLine(entry.exec, entry.files));
  return file.Text();
}

// The MIME types as the items of a Python tuple of bytes literals.
std::string PythonTypes(const std::string& mimeTypes) {
  // Each item is followed by ", " so that a single item still forms a Python tuple: "image/png;"
  // gives "b'image/png', ". No items give "()", an empty tuple.
  std::string types;
  std::size_t start = 0;
  while (start < mimeTypes.size()) {
    const std::size_t end = std::min(mimeTypes.find(';', start), mimeTypes.size());
    if (end > start) types += PythonBytesLiteral(mimeTypes.substr(start, end - start)) + ", ";
    start = end + 1;
  }
  return types;
}

// Every argument travels as bytes, and os.fsdecode in the generated script turns them back into
// strings the way the file system encodes names.
std::string PythonCommand(const std::vector<std::string>& exec) {
  std::string program;
  for (const std::string& argument : exec) program += PythonBytesLiteral(argument) + ", ";
  return "[os.fsdecode(a) for a in (" + program + ")]";
}

// A submenu named after the entry, one item per action.
std::string NautilusSubmenuText(const DesktopEntry& entry) {
  // Each action becomes a (label, command) pair. The script checks that ACTIONS[0][1][0], the
  // first action's program, can be run, which is why this is only called when there is at least
  // one action.
  std::string actions;
  for (const DesktopEntry::Action& action : entry.actions) {
    actions += "    (" + PythonBytesLiteral(action.name) + ".decode(), " +
               PythonCommand(action.exec) + "),\n";
  }
  return "# Offers \"" + entry.name +
         "\" for pictures in the menu of Nautilus.\n"
         "import os\n"
         "import subprocess\n"
         "\n"
         "from gi.repository import GObject, Nautilus\n"
         "\n"
         "ACTIONS = [\n" +
         actions +
         "]\n"
         "TYPES = {t.decode() for t in (" +
         PythonTypes(entry.mimeTypes) +
         ")}\n"
         "LABEL = " +
         PythonBytesLiteral(entry.name) +
         ".decode()\n"
         "\n"
         "\n"
         "class ConvertHereMenu(GObject.GObject, Nautilus.MenuProvider):\n"
         "    def get_file_items(self, *args):\n"
         "        files = args[-1]\n"
         "        if not files or not os.access(ACTIONS[0][1][0], os.X_OK):\n"
         "            return []\n"
         "        for f in files:\n"
         "            if f.get_uri_scheme() != 'file' or f.get_mime_type() not in TYPES:\n"
         "                return []\n"
         "        top = Nautilus.MenuItem(name='ConvertHereMenu::Top', label=LABEL)\n"
         "        submenu = Nautilus.Menu()\n"
         "        top.set_submenu(submenu)\n"
         "        for number, (label, command) in enumerate(ACTIONS):\n"
         "            item = Nautilus.MenuItem(name='ConvertHereMenu::%d' % number, label=label)\n"
         "            item.connect('activate', self.convert, files, command)\n"
         "            submenu.append_item(item)\n"
         "        return [top]\n"
         "\n"
         "    def convert(self, item, files, command):\n"
         "        paths = [f.get_location().get_path() for f in files]\n"
         "        subprocess.Popen(command + paths, start_new_session=True)\n";
}

// Without actions the script offers one item running entry.exec. In both forms the item shows only
// when every selected file is local and its type is in TYPES.
std::string NautilusExtensionText(const DesktopEntry& entry) {
  if (!entry.actions.empty()) return NautilusSubmenuText(entry);
  std::string program;
  for (const std::string& argument : entry.exec) program += PythonBytesLiteral(argument) + ", ";
  const std::string types = PythonTypes(entry.mimeTypes);
  return "# Offers \"" + entry.name +
         "\" for pictures in the menu of Nautilus.\n"
         "import os\n"
         "import subprocess\n"
         "\n"
         "from gi.repository import GObject, Nautilus\n"
         "\n"
         "COMMAND = [os.fsdecode(a) for a in (" +
         program +
         ")]\n"
         "TYPES = {t.decode() for t in (" +
         types +
         ")}\n"
         "LABEL = " +
         PythonBytesLiteral(entry.name) +
         ".decode()\n"
         "\n"
         "\n"
         "class ConvertMenu(GObject.GObject, Nautilus.MenuProvider):\n"
         "    def get_file_items(self, *args):\n"
         "        files = args[-1]\n"
         "        if not files or not os.access(COMMAND[0], os.X_OK):\n"
         "            return []\n"
         "        for f in files:\n"
         "            if f.get_uri_scheme() != 'file' or f.get_mime_type() not in TYPES:\n"
         "                return []\n"
         "        item = Nautilus.MenuItem(name='ConvertMenu::Convert', label=LABEL)\n"
         "        item.connect('activate', self.convert, files)\n"
         "        return [item]\n"
         "\n"
         "    def convert(self, item, files):\n"
         "        paths = [f.get_location().get_path() for f in files]\n"
         "        subprocess.Popen(COMMAND + paths, start_new_session=True)\n";
}

}  // namespace

// Printable ASCII other than the quote and backslash is written as it is, and every other byte as
// \x and two lower-case hex digits: "it's" becomes b'it\x27s'. Any bytes, UTF-8 or not, reach the
// script exactly and cannot end the literal.
std::string PythonBytesLiteral(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "b'";
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "'";
}

std::string EntryText(EntryFormat format, const DesktopEntry& entry) {
  switch (format) {
    case EntryFormat::kDesktopEntry:
      return DesktopEntryText(entry);
    case EntryFormat::kKdeServiceMenu:
      return KdeServiceMenuText(entry);
    case EntryFormat::kNemoAction:
      return NemoActionText(entry);
    case EntryFormat::kFileManagerAction:
      return FileManagerActionText(entry);
    case EntryFormat::kNautilusExtension:
      return NautilusExtensionText(entry);
  }
  // Reached only for a value outside the enumerators above, which then gets a plain desktop entry.
  return DesktopEntryText(entry);
}

}  // namespace fexo::msiexec
