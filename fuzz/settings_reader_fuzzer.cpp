// Fuzz target: any bytes as a settings file either read or give a SetupError, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installer/SettingsFile.h"
#include "installer/Setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const fexo::SettingsReader reader = fexo::SettingsReader::FromText(text);
    for (const char* name :
         {"Version", "InstallPath", "CreateMenuShortcut", "CreateDesktopShortcut"}) {
      const std::string value = reader.GetNodeText(name);
      try {
        fexo::ReadBoolean(value);
      } catch (const fexo::SetupError&) {
      }
    }
  } catch (const fexo::SetupError&) {
  }
  return 0;
}
