// Fuzz target: any bytes in the window's settings file give choices and a reason, never a crash;
// choices read from a file are written back and read again unchanged, without a refusal, and the
// file written stays within the reader's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "converter/WindowChoices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fexo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TChoicesRead first = ParseWindowChoices(text);
  if (!first.damage.empty() && (!first.refused.empty())) std::abort();
  const std::string written = FormatWindowChoices(first.choices);
  if (written.size() > kMaxChoicesFileBytes) std::abort();
  const TChoicesRead again = ParseWindowChoices(written);
  if (!again.damage.empty() || !again.refused.empty()) std::abort();
  if (FormatWindowChoices(again.choices) != written) std::abort();
  return 0;
}
