// Version texts "major.minor.release.build" read into four numbers, and their order.
#pragma once

#include <cstdint>
#include <string_view>

namespace fexo {

struct VersionNumbers {
  std::int32_t Major = 0;
  std::int32_t Minor = 0;
  std::int32_t Release = 0;
  std::int32_t Build = 0;
  bool operator==(const VersionNumbers&) const = default;
};

// The first three dot-separated parts fill Major, Minor and Release while a dot remains; the
// rest is Build. Parsing stops at the first part that is not a decimal number, leaving the
// remaining numbers 0: "2.5" gives 2.0.0.5, "1.x.3.4" gives 1.0.0.0.
VersionNumbers ParseVersion(std::string_view text);

// How an installed version stands to the running one.
enum class VersionOrder { kDifferentMajor, kOlder, kSame, kNewer };

// Another major version is a different product line. Within one major version, minor and then
// release decide; the build number is never compared, so builds of one release are the same.
VersionOrder CompareInstalledVersion(const VersionNumbers& installed,
                                     const VersionNumbers& running);

}  // namespace fexo
