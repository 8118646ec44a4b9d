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
  Skip,       // the existing file is left as it is, and the source is counted as skipped
};

// Where the new files go.
enum class TOutputPlace {
  BesideSource,  // into the folder of each source
  Folder,        // into outputFolder
};

// How hard the PNG writer works for a smaller file.
enum class TPngCompression {
  Fast,
  Default,
  Smallest,
};

// How the picture is scaled before it is written. Sizes are in pixels, of the picture as it is
// shown (orientation applied); a picture is never made larger unless enlarge is set.
enum class TResizeMode {
  None,
  LongEdge,  // the longer side becomes width
  Fit,       // fits within width x height, keeping its proportions
  Width,     // the width becomes width
  Height,    // the height becomes height
  Percent,   // both sides become width percent of what they are
};

struct TResize {
  TResizeMode mode = TResizeMode::None;
  int width = 0;
  int height = 0;
  bool enlarge = false;

  bool operator==(const TResize&) const = default;
};

inline constexpr int kDefaultQuality = 75;

struct TConversionSettings {
  const TPictureFormat* format = &DefaultTargetFormat();
  TNamePolicy namePolicy = TNamePolicy::Index;
  std::string prefix;  // put in front of the base name, as plain text
  std::string suffix;  // put after the base name, as plain text
  TOutputPlace place = TOutputPlace::BesideSource;
  std::string outputFolder;  // for TOutputPlace::Folder: as given

  // Lossy writers (JPEG, WebP, AVIF): 1 (smallest) to 100 (best).
  int quality = kDefaultQuality;
  // WebP and AVIF: lossless instead of lossy (AVIF exactly for 8-bit samples; deeper samples
  // keep 10 bits).
  bool lossless = false;
  TPngCompression pngCompression = TPngCompression::Default;
  TResize resize;
  // With an output folder: each source's sub-folders below the folder it was added with are
  // made again below the output folder.
  bool keepTree = false;
  // The new file's modification time is the source's.
  bool keepDates = false;
  // EXIF, XMP and IPTC are left out of the new file; the colour profile stays.
  bool stripMetadata = false;
};

// Why settings cannot be used: the sentence a front end shows before a run, and the reason a file
// converted with them is refused with.
struct TSettingsFault {
  std::string message;
  std::string reason;
};

// Nothing when the settings can be used. A prefix or suffix holding "/" would put the new files
// into another folder; an output folder of blanks only names no folder; the quality and the
// resize sizes must lie within their ranges.
std::optional<TSettingsFault> CheckSettings(const TConversionSettings& settings);

// prefix + the source's base name + suffix + the format's extension.
std::string TargetFileName(std::string_view source, const TConversionSettings& settings);

// The folder a new file goes to: sourceFolder beside the source, else the output folder.
std::string TargetFolder(const std::string& sourceFolder, const TConversionSettings& settings);

// The folders between treeRoot and the source's own folder ("b/c" for "/a/b/c/x.png" below "/a"),
// compared as written; empty when the source lies directly in treeRoot, not below it at all, or
// treeRoot is empty.
std::string SubFoldersBelow(const std::string& source, const std::string& treeRoot);

// The folder a new file goes to, the folder tree kept: as TargetFolder, and with keepTree and an
// output folder, the source's sub-folders below treeRoot made again below the output folder.
std::string TargetFolder(const std::string& sourceFolder, const std::string& source,
                         const std::string& treeRoot, const TConversionSettings& settings);

}  // namespace fexo
