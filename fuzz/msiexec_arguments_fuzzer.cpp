// Fuzz target: any arguments (NUL-separated in the input) given to the installer stand-in are
// parsed or refused with a UsageError, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msiexec/Arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!input.empty()) {
    const std::size_t end = input.find('\0');
    args.emplace_back(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  try {
    fexo::msiexec::ParseArguments(args);
  } catch (const fexo::msiexec::UsageError&) {
  }
  return 0;
}
