// Version texts read into four numbers.
#include "installer/Version.h"

#include <charconv>
#include <optional>

namespace fexo {

namespace {

// A decimal integer with an optional sign filling the whole text; nullopt otherwise (the empty
// text and values outside 32 bits included).
std::optional<std::int32_t> ReadInt(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

VersionNumbers ParseVersion(std::string_view text) {
  // A part left out because no dot remained stays 0 and is not read, so it cannot stop the parse.
  std::optional<std::string_view> parts[4];
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) continue;
    parts[i] = text.substr(0, dot);
    text.remove_prefix(dot + 1);
  }
  parts[3] = text;
  VersionNumbers v;
  std::int32_t* fields[4] = {&v.Major, &v.Minor, &v.Release, &v.Build};
  for (int i = 0; i < 4; ++i) {
    if (!parts[i]) continue;
    const auto number = ReadInt(*parts[i]);
    if (!number) break;
    *fields[i] = *number;
  }
  return v;
}

VersionOrder CompareInstalledVersion(const VersionNumbers& installed,
                                     const VersionNumbers& running) {
  if (installed.Major != running.Major) return VersionOrder::kDifferentMajor;
  if (installed.Minor != running.Minor) {
    return installed.Minor < running.Minor ? VersionOrder::kOlder : VersionOrder::kNewer;
  }
  if (installed.Release != running.Release) {
    return installed.Release < running.Release ? VersionOrder::kOlder : VersionOrder::kNewer;
  }
  return VersionOrder::kSame;
}

}  // namespace fexo
