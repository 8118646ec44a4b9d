// Fuzz target: any text as the installer stand-in's package document is read or refused with a
// PackageError, never a crash; the texts of a package read expand or are refused the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/msiexec/Package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fexo::msiexec;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Package package = ParsePackage(text);
    for (const PackageEntry& entry : package.entries) {
      try {
        Expand(entry.folder, package.defaults);
        Expand(entry.target, package.defaults);
        ConditionHolds(entry.condition, package.defaults);
      } catch (const PackageError&) {
      }
    }
  } catch (const PackageError&) {
  }
  return 0;
}
