// Desktop entries: the escaping rules of the Desktop Entry format and the text of one entry.
#include "platform/msiexec/DesktopEntry.h"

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
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) return false;
      ++i;
      continue;
    }
    // Lead byte: length and the smallest code point that length may carry (no overlongs).
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
      min = 0x10000;
    } else
      return false;
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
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
