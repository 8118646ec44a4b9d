// The package document: the product, default properties, files to install and desktop entries.
#include "platform/msiexec/Package.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

#include "platform/FileOps.h"

namespace fexo::msiexec {

namespace {

// Returns the attribute's text. A missing attribute and an empty one are both refused with a
// PackageError naming the element, so callers never receive an empty required value.
std::string Required(const pugi::xml_node& node, const char* attribute) {
  const pugi::xml_attribute a = node.attribute(attribute);
  if (!a || !*a.value()) {
    throw PackageError(std::string("<") + node.name() + "> lacks the attribute " + attribute);
  }
  return a.value();
}

// Only three outcomes: an absent or empty mode gives 0644, the exact texts "0644" or "0755" give
// those modes, and any other spelling, such as "644" or "0700", throws.
mode_t ReadMode(const pugi::xml_node& node) {
  const char* text = node.attribute("mode").value();
  if (!*text) return 0644;
  if (std::strcmp(text, "0644") == 0) return 0644;
  if (std::strcmp(text, "0755") == 0) return 0755;
  throw PackageError(std::string("unsupported mode \"") + text + "\"");
}

// A required attribute that must also pass IsPlainName. For example, "a/b" and ".." are refused,
// so the value stays one name within its folder.
std::string PlainName(const pugi::xml_node& node, const char* attribute) {
  std::string name = Required(node, attribute);
  if (!IsPlainName(name)) throw PackageError("\"" + name + "\" is not a plain file name");
  return name;
}

// The blank-separated words of a <run>'s arguments.
std::vector<std::string> Words(std::string_view text) {
  // Splits only on single spaces and drops the empty words between repeated ones. There is no
  // quoting, and tabs stay inside words. Example: "  -a  b" skips the blanks at 0 and 1, takes
  // "-a" from 2 to 4, skips 5 and takes "b", giving {"-a", "b"}.
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    // The npos of the last search is clamped to the size, so the last word ends at the text's end.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Only KDE service menus and Nautilus extensions can hold several named actions.
bool HasSubmenus(EntryFormat format) {
  return format == EntryFormat::kKdeServiceMenu || format == EntryFormat::kNautilusExtension;
}

// Several <run> elements of one program, each named: the actions of one submenu.
void ReadActions(const pugi::xml_node& node, PackageEntry& entry) {
  // Reached only when the first <run> has a sibling. It walks every child again, the first <run>
  // included, so `actions` gets one element per <run>. Each one must name the same program and the
  // same `files` setting as the entry read from the first.
  if (!HasSubmenus(entry.format)) {
    throw PackageError("entry \"" + entry.file + "\" is of a format without submenus");
  }
  for (const pugi::xml_node& run : node.children()) {
    if (run.type() != pugi::node_element || std::strcmp(run.name(), "run") != 0) {
      throw PackageError("entry \"" + entry.file + "\" mixes <run> with other actions");
    }
    if (Required(run, "program") != entry.target ||
        run.attribute("files").as_bool() != (entry.files == FileArgument::kAll)) {
      throw PackageError("the actions of entry \"" + entry.file + "\" run different programs");
    }
    // Only the name and the arguments differ between actions; the program and file argument come
    // from the entry.
    entry.actions.push_back({Required(run, "name"), Words(run.attribute("arguments").value())});
  }
}

void ReadAction(const pugi::xml_node& node, PackageEntry& entry) {
  // The action must be the entry's first child and an element; anything else before it fails here.
  const pugi::xml_node action = node.first_child();
  if (!action || action.type() != pugi::node_element) {
    throw PackageError("entry \"" + entry.file + "\" needs exactly one action");
  }
  const std::string kind = action.name();
  if (kind == "run") {
    entry.kind = PackageEntry::Kind::kRun;
    entry.target = Required(action, "program");
    entry.workingDir = action.attribute("workdir").value();
    // When both `file` and `files` are true, the second test wins and the entry gets kAll.
    if (action.attribute("file").as_bool()) entry.files = FileArgument::kOne;
    if (action.attribute("files").as_bool()) entry.files = FileArgument::kAll;
    entry.arguments = Words(action.attribute("arguments").value());
    // More <run> siblings turn the entry into a submenu of actions.
    if (action.next_sibling()) ReadActions(node, entry);
  } else if (kind == "open") {
    entry.kind = PackageEntry::Kind::kOpen;
    entry.target = Required(action, "path");
  } else if (kind == "url") {
    entry.kind = PackageEntry::Kind::kUrl;
    entry.target = Required(action, "href");
  } else if (kind == "uninstall") {
    entry.kind = PackageEntry::Kind::kUninstall;
  } else if (kind == "menu") {
    entry.kind = PackageEntry::Kind::kMenu;
    entry.items = Required(action, "items");
  } else {
    throw PackageError("unknown entry action <" + kind + ">");
  }
  // A <run> with siblings has filled `actions`, so it passes. Any other action followed by a
  // sibling is refused.
  if (action.next_sibling() && entry.actions.empty()) {
    throw PackageError("entry \"" + entry.file + "\" needs exactly one action");
  }
}

EntryFormat ReadFormat(const pugi::xml_node& node) {
  const std::string format = node.attribute("format").value();
  // An absent or empty format means a plain desktop entry.
  if (format.empty() || format == "desktop-entry") return EntryFormat::kDesktopEntry;
  if (format == "kde-service-menu") return EntryFormat::kKdeServiceMenu;
  if (format == "nemo-action") return EntryFormat::kNemoAction;
  if (format == "file-manager-action") return EntryFormat::kFileManagerAction;
  if (format == "nautilus-extension") return EntryFormat::kNautilusExtension;
  throw PackageError("unknown entry format \"" + format + "\"");
}

// Attributes are read before the action, so the error messages can name entry.file. A menu returns
// early and is allowed only as a file-manager action. Every other non-desktop format must run a
// program and list MIME types; for example, a nemo-action with <open> throws.
PackageEntry ReadEntry(const pugi::xml_node& node) {
  PackageEntry entry;
  entry.format = ReadFormat(node);
  entry.file = PlainName(node, "file");
  entry.folder = Required(node, "folder");
  entry.condition = node.attribute("condition").value();
  entry.name = Required(node, "name");
  entry.comment = node.attribute("comment").value();
  entry.mimeTypes = node.attribute("mimetypes").value();
  entry.icon = node.attribute("icon").value();
  entry.categories = node.attribute("categories").value();
  entry.noDisplay = node.attribute("nodisplay").as_bool();
  entry.mode = ReadMode(node);
  ReadAction(node, entry);
  if (entry.kind == PackageEntry::Kind::kMenu) {
    if (entry.format != EntryFormat::kFileManagerAction)
      throw PackageError("the menu \"" + entry.file + "\" is of a format without menu files");
    return entry;
  }
  if (entry.format != EntryFormat::kDesktopEntry &&
      (entry.kind != PackageEntry::Kind::kRun || entry.mimeTypes.empty())) {
    throw PackageError("the context entry \"" + entry.file + "\" must run a program on files of " +
                       "its MIME types");
  }
  return entry;
}

}  // namespace

// Bytes are compared as unsigned, so bytes of 0x80 and above, such as UTF-8 letters, are accepted.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// The root must be exactly <package format="1">. The product is fetched first with child(),
// wherever it stands. The loop below then passes over every <product> and throws on any element it
// does not know.
Package ParsePackage(std::string_view text) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size());
  if (!parsed) throw PackageError(std::string("not a package document: ") + parsed.description());
  const pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "package") != 0 ||
      std::strcmp(root.attribute("format").value(), "1") != 0) {
    throw PackageError("not a package document of format 1");
  }
  Package package;
  const pugi::xml_node product = root.child("product");
  if (!product) throw PackageError("the package names no product");
  package.code = PlainName(product, "code");
  package.manufacturer = PlainName(product, "manufacturer");
  package.name = PlainName(product, "name");
  package.version = Required(product, "version");
  for (const pugi::xml_node& node : root.children()) {
    const std::string kind = node.name();
    if (kind == "property") {
      package.defaults[Required(node, "name")] = node.attribute("value").value();
    } else if (kind == "file") {
      package.files.push_back({PlainName(node, "source"), Required(node, "folder"), ReadMode(node),
                               node.attribute("optional").as_bool(),
                               node.attribute("last").as_bool()});
    } else if (kind == "entry") {
      package.entries.push_back(ReadEntry(node));
    } else if (kind != "product") {
      throw PackageError("unknown package element <" + kind + ">");
    }
  }
  return package;
}

// The read is capped at kMaxPackageSize. Parse errors are rethrown with the package's path in
// front.
Package ReadPackage(const std::string& path) {
  std::string text;
  if (const std::error_code ec = platform::ReadFile(path, kMaxPackageSize, text)) {
    throw PackageError("cannot open the package \"" + path + "\": " + ec.message());
  }
  try {
    return ParsePackage(text);
  } catch (const PackageError& e) {
    throw PackageError("the package \"" + path + "\" is invalid: " + e.what());
  }
}

// Scans from each '[' to the next ']' and continues after it, so inserted values are never scanned
// again. Example: "[Dir]/bin" with Dir="/opt" gives "/opt/bin". A lone ']' is copied as it is,
// "[]" looks up the empty name, and "[a[b]" looks up "a[b".
std::string Expand(std::string_view text, const Properties& values) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('[', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find(']', open);
    if (close == std::string_view::npos) {
      throw PackageError("unclosed placeholder in \"" + std::string(text) + "\"");
    }
    const std::string name(text.substr(open + 1, close - open - 1));
    const auto found = values.find(name);
    if (found == values.end()) throw PackageError("unknown placeholder [" + name + "]");
    out += found->second;
    i = close + 1;
  }
  return out;
}

// Splits at the first '=', so "A=b=c" compares A with "b=c", and "A=" holds when A is set to an
// empty value. An unset property never holds.
bool ConditionHolds(std::string_view condition, const Properties& properties) {
  if (condition.empty()) return true;
  const std::size_t eq = condition.find('=');
  if (eq == std::string_view::npos)
    throw PackageError("bad condition \"" + std::string(condition) + "\"");
  const auto found = properties.find(std::string(condition.substr(0, eq)));
  return found != properties.end() && found->second == condition.substr(eq + 1);
}

}  // namespace fexo::msiexec
