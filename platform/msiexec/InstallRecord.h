// The record of one installed product: what its installation created, so removal undoes exactly
// that.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fexo::msiexec {

struct InstallRecord {
  std::string code;
  std::string name;
  std::string version;
  std::vector<std::string> folders;  // created folders, in creation order
  std::vector<std::string> files;    // installed files, in installation order
};

inline constexpr std::size_t kMaxRecordSize = 4 << 20;

// The document text; paths are stored percent-encoded, so that no byte of a folder name (a
// newline, a carriage return) is changed by the XML reader's line-end rules.
std::string RecordXml(const InstallRecord& record);

// Throws InstallError for a document that is not a record or holds a relative path.
InstallRecord ParseRecord(std::string_view text);

// A path written by PercentEncodePath, decoded; throws InstallError for a damaged or relative one.
std::string DecodePath(std::string_view text);

// Where the records live: the folder of one product's record under the application data folder.
std::string RecordFolder(const std::string& appDataFolder, const std::string& productCode);

}  // namespace fexo::msiexec
