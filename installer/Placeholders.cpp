// Path placeholders: the eleven substitution steps of ExpandPath.
#include <string_view>
#include <utility>

#include "installer/Setup.h"
#include "platform/Path.h"
#include "platform/Text.h"

namespace fexo {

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
