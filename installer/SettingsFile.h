// The settings file setup.xml: the document writer, the reader and its value rules.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fexo {

class TtovSetup;

// A settings file larger than this is refused unread; the real one is a few hundred bytes.
inline constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

// The settings document for the descriptor's current fields: declaration without encoding,
// CR LF line ends, two-space indent, InstallPath unexpanded. Throws SetupError for a value that
// is not UTF-8, which no reader could take back.
std::string SettingsXml(const TtovSetup& setup);

// "TRUE"/"FALSE" in any letter case, or a number (non-zero is true). Throws SetupError with
// the message "\"<text>\" is not a valid boolean." for anything else.
bool ReadBoolean(std::string_view text);

// The direct children of the document element of a parsed settings file.
class SettingsReader {
 public:
  // Throws SetupError naming the file: unreadable, too large, not UTF-8, not well-formed,
  // DOCTYPE or entity declarations, nesting too deep.
  static SettingsReader FromFile(const std::string& path);
  static SettingsReader FromText(std::string_view text);

  // The first child element of that exact name and its value; nullopt when there is none.
  std::optional<std::string> Find(const std::string& name) const;
  // The value of the first child of that name; "" when there is none.
  std::string GetNodeText(const std::string& name) const;

 private:
  std::map<std::string, std::string> values_;  // first occurrence of each name
};

}  // namespace fexo
