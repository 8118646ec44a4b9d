// Fuzz target: placeholder expansion of any text with any descriptor values never crashes, and a
// text without brackets or separators comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/Setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fields separated by NUL bytes: text, InstallPath, Vendor, ApplicationName.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string fields[4];
  for (std::string& field : fields) {
    const auto end = input.find('\0');
    field = std::string(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  fexo::SingletonRef<fexo::TtovSetup> setup;
  setup->InstallPath = fields[1];
  setup->Vendor = fields[2];
  setup->ApplicationName = fields[3];
  const std::string out = setup->ExpandPath(fields[0]);
  if (fields[0].find_first_of("[/") == std::string::npos && out != fields[0]) std::abort();
  return 0;
}
