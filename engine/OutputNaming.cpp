// Output naming rules.
#include "engine/OutputNaming.h"

#include <filesystem>
#include <system_error>

#include "platform/Path.h"
#include "platform/Text.h"

namespace fexo {

// Every occurrence of the extension goes, not just the last: "a.png.png" gives "a".
std::string BaseNameWithoutExtension(std::string_view filePath) {
  const std::string name = path::FileName(filePath);
  return ReplaceAll(name, path::Extension(name), {});
}

std::string FullTargetPath(std::string_view folder, std::string_view name) {
  return path::Join(folder, name);
}

std::string IndexedName(std::string_view name, int k) {
  const std::string ext = path::Extension(name);
  std::string digits = std::to_string(k);
  // Short numbers get leading zeros up to four digits, 7 -> "0007"; a five-digit one such as
  // kMaxIndex stays as it is, "10000".
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return ReplaceAll(name, ext, {}) + digits + ext;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A status error, such as a missing path, counts as no file.
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace fexo
