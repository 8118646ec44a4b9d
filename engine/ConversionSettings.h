// The settings of a conversion: one value that both front ends fill in and the engine consumes,
// checked in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/PictureFormat.h"

namespace fexo {

// What happens when a file of the new name exists.
enum class TNamePolicy {
  Index,      // the new file takes the first free four-digit indexed name
  Overwrite,  // the existing file is replaced
};

// Where the new files go.
enum class TOutputPlace {
  BesideSource,  // into the folder of each source
  Folder,        // into outputFolder
};

struct TConversionSettings {
  const TPictureFormat* format = &DefaultTargetFormat();
  TNamePolicy namePolicy = TNamePolicy::Index;
  std::string prefix;  // put in front of the base name, as plain text
  std::string suffix;  // put after the base name, as plain text
  TOutputPlace place = TOutputPlace::BesideSource;
  std::string outputFolder;  // for TOutputPlace::Folder: as given
};

// Why settings cannot be used: the sentence a front end shows before a run, and the reason a file
// converted with them is refused with.
struct TSettingsFault {
  std::string message;
  std::string reason;
};

// Nothing when the settings can be used. A prefix or suffix holding "/" would put the new files
// into another folder; an output folder of blanks only names no folder.
std::optional<TSettingsFault> CheckSettings(const TConversionSettings& settings);

// prefix + the source's base name + suffix + the format's extension.
std::string TargetFileName(std::string_view source, const TConversionSettings& settings);

// The folder a new file goes to: sourceFolder beside the source, else the output folder.
std::string TargetFolder(const std::string& sourceFolder, const TConversionSettings& settings);

}  // namespace fexo
