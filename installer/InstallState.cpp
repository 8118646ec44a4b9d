// The installation-state check: the recorded version against the running one.
#include <filesystem>
#include <system_error>

#include "installer/SettingsFile.h"
#include "installer/Setup.h"
#include "installer/Version.h"

namespace fexo {

namespace {

int InstallStateOf(VersionOrder order) {
  switch (order) {
    case VersionOrder::kDifferentMajor:
      return isDifferentMajor;
    case VersionOrder::kOlder:
      return isOlderInstalled;
    case VersionOrder::kSame:
      return isSameInstalled;
    case VersionOrder::kNewer:
      return isNewerInstalled;
  }
  return isDifferentMajor;
}

}  // namespace

int TtovSetup::CheckInstallState() {
  const std::string file = SettingsFilePath();
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // A folder of that name is no settings file; a path that cannot even be looked at is an error,
  // not a machine without an installation.
  if (status.type() == std::filesystem::file_type::none) {
    throw SetupError("The settings file \"" + file + "\" cannot be opened: " + ec.message() + ".");
  }
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
    return isNotInstalled;

  const SettingsReader reader = SettingsReader::FromFile(file);
  const auto recorded = reader.Find("Version");
  if (!recorded) return isDifferentMajor;
  const int state =
      InstallStateOf(CompareInstalledVersion(ParseVersion(*recorded), ParseVersion(Version)));
  if (state == isOlderInstalled || state == isSameInstalled) {
    // Written one after the other: a bad flag leaves the fields before it already set.
    if (const auto value = reader.Find("InstallPath")) InstallPath = *value;
    if (const auto value = reader.Find("CreateMenuShortcut"))
      CreateMenuShortcut = ReadBoolean(*value);
    if (const auto value = reader.Find("CreateDesktopShortcut"))
      CreateDesktopShortcut = ReadBoolean(*value);
  }
  return state;
}

}  // namespace fexo
