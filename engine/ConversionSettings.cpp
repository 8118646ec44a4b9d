// Checking a conversion's settings, and the names they give.
#include "engine/ConversionSettings.h"

#include <filesystem>

#include "engine/OutputNaming.h"
#include "platform/Path.h"

namespace fexo {

namespace {

// The largest side a resize may ask for, as a decoded picture may have.
constexpr int kLargestSide = 65535;
// Percent resize takes whole percentages up to this bound, so a side can grow to at most ten times
// its size.
constexpr int kLargestPercent = 1000;

// Each mode checks only the fields it reads, so a stale height under LongEdge or Width is ignored;
// any failing check yields the percentage message for Percent and the pixel message for every
// other mode.
std::optional<TSettingsFault> CheckResize(const TResize& resize) {
  const auto within = [](int value, int largest) { return value >= 1 && value <= largest; };
  bool good = true;
  switch (resize.mode) {
    case TResizeMode::None:
      return std::nullopt;
    case TResizeMode::LongEdge:
    case TResizeMode::Width:
      good = within(resize.width, kLargestSide);
      break;
    case TResizeMode::Height:
      good = within(resize.height, kLargestSide);
      break;
    case TResizeMode::Fit:
      good = within(resize.width, kLargestSide) && within(resize.height, kLargestSide);
      break;
    // Percent reads its percentage from width; height plays no part.
    case TResizeMode::Percent:
      good = within(resize.width, kLargestPercent);
      break;
  }
  if (good) return std::nullopt;
  if (resize.mode == TResizeMode::Percent) {
    return TSettingsFault{"The resize percentage must be a whole number from 1 to 1000.",
                          "the resize percentage is not from 1 to 1000"};
  }
  return TSettingsFault{"The new size must be a whole number of pixels from 1 to 65535.",
                        "the new size is not from 1 to 65535 pixels"};
}

}  // namespace

// Checks run in a fixed order and only the first fault found is returned, so a bad prefix hides a
// bad quality until it is corrected.
std::optional<TSettingsFault> CheckSettings(const TConversionSettings& settings) {
  if (settings.prefix.find('/') != std::string::npos ||
      settings.suffix.find('/') != std::string::npos) {
    return TSettingsFault{
        "The prefix and the suffix must not contain \"/\": the new files would "
        "leave their folder.",
        "the prefix or suffix contains \"/\""};
  }
  // A missing output folder matters only when files go to it; beside the source it is never read.
  if (settings.place == TOutputPlace::Folder && path::TrimControl(settings.outputFolder).empty()) {
    return TSettingsFault{"The output path is not configured!",
                          "the output path is not configured"};
  }
  if (settings.quality < 1 || settings.quality > 100) {
    return TSettingsFault{"The quality must be a whole number from 1 to 100.",
                          "the quality is not from 1 to 100"};
  }
  if (auto fault = CheckResize(settings.resize)) return fault;
  return std::nullopt;
}

// settings.format must point to a format. With prefix "s_", suffix "_1" and source "/a/x.png",
// this gives "s_x_1" followed by the format's written extension.
std::string TargetFileName(std::string_view source, const TConversionSettings& settings) {
  return settings.prefix + BaseNameWithoutExtension(source) + settings.suffix +
         settings.format->WrittenExtension();
}

std::string TargetFolder(const std::string& sourceFolder, const TConversionSettings& settings) {
  return settings.place == TOutputPlace::BesideSource ? sourceFolder : settings.outputFolder;
}

// The comparison is purely lexical, with no filesystem access: "/a/b/c/x.png" under "/a" gives
// "b/c", while the same source under "/q" gives "../a/b/c", which the loop below turns into empty.
std::string SubFoldersBelow(const std::string& source, const std::string& treeRoot) {
  if (treeRoot.empty()) return {};
  const std::filesystem::path folder =
      std::filesystem::path(path::FolderWithoutSeparator(source)).lexically_normal();
  const std::filesystem::path root = std::filesystem::path(treeRoot).lexically_normal();
  const std::filesystem::path below = folder.lexically_relative(root);
  // Nothing that climbs out of the root, or that is not below it at all, becomes a sub-folder.
  if (below.empty() || below == "." || below.is_absolute()) return {};
  for (const auto& part : below) {
    if (part == "..") return {};
  }
  return below.string();
}

std::string TargetFolder(const std::string& sourceFolder, const std::string& source,
                         const std::string& treeRoot, const TConversionSettings& settings) {
  std::string folder = TargetFolder(sourceFolder, settings);
  // Tree keeping applies only to an output folder.
  if (!settings.keepTree || settings.place != TOutputPlace::Folder) return folder;
  const std::string below = SubFoldersBelow(source, treeRoot);
  return below.empty() ? folder : path::Join(folder, below);
}

}  // namespace fexo
