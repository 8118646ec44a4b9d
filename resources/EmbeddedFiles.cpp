// Look-up of the files embedded at build time.
#include "resources/EmbeddedFiles.h"

#include <stdexcept>

namespace fexo {

// An absent key and an embedded empty file both give an empty span here; HasEmbeddedFile is what
// tells the two apart.
std::span<const unsigned char> FindEmbeddedFile(std::string_view key) {
  return LookUpResourceFile(key).value_or(std::span<const unsigned char>());
}

bool HasEmbeddedFile(std::string_view key) { return LookUpResourceFile(key).has_value(); }

void RegisterEmbeddedResource(ResourceStore& store, std::string name, std::string type,
                              std::string_view key) {
  // The check comes first so that a missing file throws with its key instead of being registered
  // as an empty span.
  if (!HasEmbeddedFile(key)) {
    throw std::runtime_error("Resource file \"" + std::string(key) +
                             "\" was not embedded into the program");
  }
  store.Register(std::move(name), std::move(type), FindEmbeddedFile(key));
}

}  // namespace fexo
