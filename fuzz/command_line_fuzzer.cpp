// Fuzz target: any command line is split or refused with std::invalid_argument, never a crash;
// arguments quoted with QuoteArgument and joined by blanks split back into the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  try {
    args = fexo::platform::SplitCommandLine(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    line += fexo::platform::QuoteArgument(arg);
  }
  if (fexo::platform::SplitCommandLine(line) != args) std::abort();
  return 0;
}
