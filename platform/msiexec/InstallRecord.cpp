// The record of one installed product: what its installation created, so removal undoes exactly
// that.
#include "platform/msiexec/InstallRecord.h"

#include <cstring>
#include <pugixml.hpp>
#include <sstream>

#include "platform/Path.h"
#include "platform/msiexec/DesktopEntry.h"
#include "platform/msiexec/Transaction.h"

namespace fexo::msiexec {

namespace {

// Returns the value of one hexadecimal digit in either case, or -1 for any other character, which
// the caller treats as damage.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Reverses PercentEncodePath: each %XX becomes one byte and every other byte is kept as it is, so
// "/a%20b" decodes to "/a b".
std::string DecodePath(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two characters after it; a truncated escape such as "/a%2" gives -1 here and is
    // rejected.
    const int hi = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(text[i + 2]) : -1;
    if (lo < 0) throw InstallError("a recorded path is damaged");
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // An empty result, one not starting with the separator, or one holding a NUL byte (which the C
  // calls that use the path would cut short) is refused.
  if (out.empty() || out.front() != path::kSeparator || out.find('\0') != std::string::npos) {
    throw InstallError("a recorded path is not absolute");
  }
  return out;
}

std::string RecordXml(const InstallRecord& record) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("installation");
  root.append_attribute("product") = record.code.c_str();
  root.append_attribute("name") = record.name.c_str();
  root.append_attribute("version") = record.version.c_str();
  // Folders are written before files, in the order the record holds them, which removal later
  // walks backwards.
  for (const std::string& folder : record.folders) {
    root.append_child("folder").append_attribute("path") = PercentEncodePath(folder).c_str();
  }
  for (const std::string& file : record.files) {
    root.append_child("file").append_attribute("path") = PercentEncodePath(file).c_str();
  }
  std::ostringstream out;
  doc.save(out, "  ");
  return out.str();
}

InstallRecord ParseRecord(std::string_view text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size()) ||
      std::strcmp(doc.document_element().name(), "installation") != 0) {
    throw InstallError("the installation record is damaged");
  }
  const pugi::xml_node root = doc.document_element();
  InstallRecord record;
  record.code = root.attribute("product").value();
  record.name = root.attribute("name").value();
  record.version = root.attribute("version").value();
  // Every child element is decoded whatever its name, so one without an absolute path fails the
  // whole parse; unknown names are then skipped.
  for (const pugi::xml_node& node : root.children()) {
    const std::string p = DecodePath(node.attribute("path").value());
    if (std::strcmp(node.name(), "folder") == 0) {
      record.folders.push_back(p);
    } else if (std::strcmp(node.name(), "file") == 0) {
      record.files.push_back(p);
    }
  }
  return record;
}

// For example "/var/lib" and code "X" give "/var/lib/msiexec/X".
std::string RecordFolder(const std::string& appDataFolder, const std::string& productCode) {
  return path::Join(path::Join(appDataFolder, "msiexec"), productCode);
}

}  // namespace fexo::msiexec
