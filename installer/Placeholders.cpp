// Path placeholders: the eleven substitution steps of ExpandPath.
#include <string_view>
#include <utility>

#include "installer/Setup.h"
#include "platform/Path.h"

namespace fexo {

namespace {

// Replaces every occurrence from left to right; an inserted value is not scanned again.
std::string ReplaceAll(const std::string& text, std::string_view placeholder,
                       std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, from)) {
    out.append(text, from, at - from);
    out += value;
    from = at + placeholder.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace

std::string TtovSetup::ExpandPath(const std::string& text) const {
  // Every folder is asked for on every call, whether its placeholder occurs or not.
  const std::pair<std::string_view, std::string> steps[] = {
      {"[InstallPath]", InstallPath},
      {"[ProgramFilesPath]", GetProgramFilesPath()},
      {"[ProgramsPath]", GetProgramsPath()},
      {"[DesktopPath]", GetDesktopPath()},
      {"[AppDataPath]", GetAppDataPath()},
      {"[TempPath]", GetTempDirPath()},
      {"[Vendor]", Vendor},
      {"[ApplicationName]", ApplicationName},
      {"[ExePath]", ExePath},
      {"[ExeName]", ExeName},
  };
  std::string out = text;
  for (const auto& [placeholder, value] : steps) out = ReplaceAll(out, placeholder, value);
  return path::CollapseDoubledSeparators(out);
}

}  // namespace fexo
