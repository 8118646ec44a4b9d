// The settings file setup.xml: writing the document and reading it back under size and form limits.
#include "installer/SettingsFile.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <system_error>

#include "installer/SettingsText.h"
#include "installer/Setup.h"

namespace fexo {

namespace {

// Every line of the document ends in CR LF, the declaration included; because EscapeText writes a
// value's own CR as "&#13;", that CR stays apart from these line ends when the file is read back.
constexpr const char* kEol = "\r\n";

// Text content escaped for an element: markup characters as entities, CR as a character
// reference so it survives the end-of-line normalisation of any reader.
std::string EscapeText(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void AppendElement(std::string& doc, const char* name, const std::string& value) {
  // The check comes before anything of this element is appended, so a refused value never leaves a
  // half-written element in the document.
  if (!IsValidUtf8(value))
    throw SetupError(std::string("The setup value ") + name + " is not valid UTF-8 text.");
  doc += "  <";
  doc += name;
  // An empty value becomes a self-closing element such as "  <InstallPath/>"; NodeText finds no
  // child in it and gives "", so the empty value reads back unchanged.
  if (value.empty()) {
    doc += "/>";
  } else {
    doc += '>' + EscapeText(value) + "</" + name + '>';
  }
  doc += kEol;
}

std::string ReadLimited(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A path that cannot be examined (ec set) and a missing file both end in the same "cannot be
  // opened" error.
  if (ec || !std::filesystem::exists(status))
    throw SetupError("The settings file \"" + path + "\" cannot be opened.");
  // A device or pipe could block or never end; only a plain file is read.
  if (!std::filesystem::is_regular_file(status))
    throw SetupError("The settings file \"" + path + "\" is not a regular file.");
  // errno is cleared so that a reason is added only when opening the stream set it; the standard
  // does not require a stream to set errno, so the message may carry no reason.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::string reason =
        errno ? ": " + std::generic_category().message(errno) : std::string();
    throw SetupError("The settings file \"" + path + "\" cannot be opened" + reason + ".");
  }
  // One byte more than the limit is asked for in a single read: a file of exactly 1048576 bytes
  // gives gcount 1048576 and passes, a longer one gives 1048577 and is refused without reading the
  // rest; a short file sets eof and fail but not bad.
  std::string data(kMaxSettingsFileSize + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (in.bad()) throw SetupError("The settings file \"" + path + "\" cannot be read.");
  data.resize(static_cast<std::size_t>(in.gcount()));
  if (data.size() > kMaxSettingsFileSize) {
    throw SetupError("The settings file \"" + path + "\" is larger than " +
                     std::to_string(kMaxSettingsFileSize) + " bytes.");
  }
  return data;
}

// The element at most kMaxSettingsDepth levels deep; deeper documents are refused.
bool WithinDepth(const pugi::xml_node& root) {
  // The walk goes through the tree in document order without recursion, so deep nesting uses no
  // stack. The root counts as depth 1, and text and other child nodes count as a level: in
  // "<setup><Vendor>x</Vendor></setup>" the text "x" is at depth 3.
  int depth = 1;
  pugi::xml_node node = root;
  while (node) {
    if (node.first_child()) {
      node = node.first_child();
      if (++depth > kMaxSettingsDepth) return false;
      continue;
    }
    // The climb goes up while there is no next sibling and stops at root, so the walk never leaves
    // root's subtree; depth drops by one for each level climbed.
    while (node && node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return true;
}

// GetNodeText's rule: exactly one child, and that child a text node; otherwise "".
std::string NodeText(const pugi::xml_node& element) {
  const pugi::xml_node child = element.first_child();
  // Mixed content gives "" rather than part of the text: "<Version>1<!--x-->2</Version>" has three
  // children. Because of parse_ws_pcdata, "<InstallPath> </InstallPath>" gives " ".
  if (!child || child.next_sibling() || child.type() != pugi::node_pcdata) return {};
  return child.value();
}

}  // namespace

std::string SettingsXml(const TtovSetup& setup) {
  std::string doc = "<?xml version=\"1.0\"?>";
  doc += kEol;
  doc += "<setup>";
  doc += kEol;
  AppendElement(doc, "Vendor", setup.Vendor);
  AppendElement(doc, "ApplicationName", setup.ApplicationName);
  AppendElement(doc, "ExeName", setup.ExeName);
  AppendElement(doc, "Version", setup.Version);
  AppendElement(doc, "InstallPath", setup.InstallPath);
  // Booleans are written as "True"/"False", which ReadBoolean reads back through its
  // case-insensitive match.
  AppendElement(doc, "CreateMenuShortcut", setup.CreateMenuShortcut ? "True" : "False");
  AppendElement(doc, "CreateDesktopShortcut", setup.CreateDesktopShortcut ? "True" : "False");
  doc += "</setup>";
  doc += kEol;
  return doc;
}

bool ReadBoolean(std::string_view text) {
  if (const auto value = ParseBooleanText(text)) return *value;
  throw SetupError("\"" + std::string(text) + "\" is not a valid boolean.");
}

SettingsReader SettingsReader::FromFile(const std::string& path) {
  const std::string data = ReadLimited(path);
  try {
    return FromText(data);
  } catch (const SetupError& e) {
    // FromText's messages are sentence ends without a subject, such as "is not UTF-8 text."; the
    // file name in front makes the whole sentence.
    throw SetupError("The settings file \"" + path + "\" " + e.what());
  }
}

SettingsReader SettingsReader::FromText(std::string_view text) {
  // The size is checked again because FromText can be called directly with text that did not pass
  // through ReadLimited.
  if (text.size() > kMaxSettingsFileSize)
    throw SetupError("is larger than " + std::to_string(kMaxSettingsFileSize) + " bytes.");
  if (const std::string problem = CheckSettingsText(text); !problem.empty())
    throw SetupError(problem);
  pugi::xml_document doc;
  // parse_ws_pcdata keeps blank text nodes, so blank text beside the root reaches the IsXmlBlank
  // check below and blank values are kept; the other flags keep comments, instructions, the
  // declaration and a DOCTYPE as nodes of the document.
  const unsigned options = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                           pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_doctype;
  const pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result) {
    throw SetupError("is not well-formed XML: " + std::string(result.description()) + " at byte " +
                     std::to_string(result.offset) + ".");
  }
  pugi::xml_node root;
  for (pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_element) {
      if (root) throw SetupError("is not well-formed XML: more than one document element.");
      root = node;
    } else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      if (node.type() == pugi::node_cdata || !IsXmlBlank(node.value())) {
        throw SetupError("is not well-formed XML: text outside the document element.");
      }
    }
  }
  if (!root) throw SetupError("is not well-formed XML: no document element.");
  if (!WithinDepth(root))
    throw SetupError("is nested more than " + std::to_string(kMaxSettingsDepth) + " levels deep.");
  SettingsReader reader;
  for (pugi::xml_node child : root.children()) {
    // emplace never overwrites, so with "<Version>1</Version><Version>2</Version>" Find("Version")
    // gives "1". Comments and text between children are skipped, and grandchildren are not
    // collected.
    if (child.type() == pugi::node_element) reader.values_.emplace(child.name(), NodeText(child));
  }
  return reader;
}

std::optional<std::string> SettingsReader::Find(const std::string& name) const {
  const auto it = values_.find(name);
  // nullopt keeps an absent element apart from an empty one; CheckInstallState answers
  // isDifferentMajor only when Version is absent.
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string SettingsReader::GetNodeText(const std::string& name) const {
  // Here an absent element and an empty one both give "".
  return Find(name).value_or(std::string());
}

}  // namespace fexo
