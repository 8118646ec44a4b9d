// Fuzz target: version texts never crash, and the four numbers read back from their own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/Version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fexo::VersionNumbers v =
      fexo::ParseVersion(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string again = std::to_string(v.Major) + '.' + std::to_string(v.Minor) + '.' +
                            std::to_string(v.Release) + '.' + std::to_string(v.Build);
  if (!(fexo::ParseVersion(again) == v)) std::abort();
  return 0;
}
