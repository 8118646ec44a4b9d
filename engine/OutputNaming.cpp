// Output naming rules.
#include "engine/OutputNaming.h"

#include <filesystem>
#include <system_error>

#include "platform/Path.h"
#include "platform/Text.h"

namespace fexo {

std::string_view TargetExtension(TargetFormat format) {
  switch (format) {
    case TargetFormat::Bmp:
      return ".bmp";
    case TargetFormat::Png:
      return ".png";
    case TargetFormat::Jpeg:
      return ".jpg";
  }
  return {};
}

bool TargetFormatFromIndex(int index, TargetFormat* format) {
  if (index < 0 || index > 2) return false;
  *format = static_cast<TargetFormat>(index);
  return true;
}

std::string BaseNameWithoutExtension(std::string_view filePath) {
  const std::string name = path::FileName(filePath);
  return ReplaceAll(name, path::Extension(name), {});
}

std::string TargetFileName(std::string_view filePath, std::string_view prefix,
                           std::string_view suffix, TargetFormat format) {
  std::string out(prefix);
  out += BaseNameWithoutExtension(filePath);
  out += suffix;
  out += TargetExtension(format);
  return out;
}

std::string FullTargetPath(std::string_view folder, std::string_view name) {
  return path::Join(folder, name);
}

std::string IndexedName(std::string_view name, int k) {
  const std::string ext = path::Extension(name);
  std::string digits = std::to_string(k);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return ReplaceAll(name, ext, {}) + digits + ext;
}

std::string MakeIndexedName(std::string_view name, std::string_view folder,
                            const std::function<bool(const std::string& fullPath)>& isTaken) {
  for (int k = 1; k <= kMaxIndex; ++k) {
    std::string candidate = IndexedName(name, k);
    if (!isTaken(FullTargetPath(folder, candidate))) return candidate;
  }
  return {};
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace fexo
