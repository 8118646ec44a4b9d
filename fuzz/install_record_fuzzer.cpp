// Fuzz target: any text as an installation record is read or refused with an InstallError, never
// a crash; a record read once is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/msiexec/InstallRecord.h"
#include "platform/msiexec/Transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fexo::msiexec;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  InstallRecord record;
  try {
    record = ParseRecord(text);
  } catch (const InstallError&) {
    return 0;
  }
  const InstallRecord again = ParseRecord(RecordXml(record));
  if (again.code != record.code || again.name != record.name || again.version != record.version ||
      again.folders != record.folders || again.files != record.files) {
    std::abort();
  }
  return 0;
}
