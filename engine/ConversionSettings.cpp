// Checking a conversion's settings, and the names they give.
#include "engine/ConversionSettings.h"

#include "engine/OutputNaming.h"
#include "platform/Path.h"

namespace fexo {

std::optional<TSettingsFault> CheckSettings(const TConversionSettings& settings) {
  if (settings.prefix.find('/') != std::string::npos ||
      settings.suffix.find('/') != std::string::npos) {
    return TSettingsFault{
        "The prefix and the suffix must not contain \"/\": the new files would "
        "leave their folder.",
        "the prefix or suffix contains \"/\""};
  }
  if (settings.place == TOutputPlace::Folder && path::TrimControl(settings.outputFolder).empty()) {
    return TSettingsFault{"The output path is not configured!",
                          "the output path is not configured"};
  }
  return std::nullopt;
}

std::string TargetFileName(std::string_view source, const TConversionSettings& settings) {
  return settings.prefix + BaseNameWithoutExtension(source) + settings.suffix +
         settings.format->WrittenExtension();
}

std::string TargetFolder(const std::string& sourceFolder, const TConversionSettings& settings) {
  return settings.place == TOutputPlace::BesideSource ? sourceFolder : settings.outputFolder;
}

}  // namespace fexo
