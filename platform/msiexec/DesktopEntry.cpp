// Desktop entries: the escaping rules of the Desktop Entry format and the text of one entry.
#include "platform/msiexec/DesktopEntry.h"

#include "platform/Text.h"

namespace fexo::msiexec {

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

std::string ExecLine(const std::vector<std::string>& arguments, bool takesFile) {
  std::string out;
  for (const std::string& a : arguments) {
    if (!out.empty()) out += ' ';
    out += QuoteExecArgument(a);
  }
  if (takesFile) out += " %f";
  return out;
}

std::string FileUrl(std::string_view path) { return "file://" + PercentEncodePath(path); }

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

bool IsRepresentable(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) return false;
  }
  return IsValidUtf8(text);
}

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
  key("Exec", ExecLine(entry.exec, entry.takesFile));
  if (!entry.workingDir.empty()) key("Path", entry.workingDir);
  key("Terminal", "false");
  if (!entry.mimeTypes.empty()) key("MimeType", entry.mimeTypes);
  if (!entry.categories.empty()) key("Categories", entry.categories);
  if (entry.noDisplay) key("NoDisplay", "true");
  return out;
}

}  // namespace fexo::msiexec
