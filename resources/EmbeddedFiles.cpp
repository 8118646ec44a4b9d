// Look-up of the files embedded at build time.
#include "resources/EmbeddedFiles.h"

#include <stdexcept>

namespace fexo {

namespace {

const EmbeddedFile* FindEntry(std::string_view key) {
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    if (key == kEmbeddedFiles[i].key) return &kEmbeddedFiles[i];
  }
  return nullptr;
}

}  // namespace

std::span<const unsigned char> FindEmbeddedFile(std::string_view key) {
  const EmbeddedFile* entry = FindEntry(key);
  if (!entry) return {};
  return {entry->begin, static_cast<std::size_t>(entry->end - entry->begin)};
}

bool HasEmbeddedFile(std::string_view key) { return FindEntry(key) != nullptr; }

void RegisterEmbeddedResource(ResourceStore& store, std::string name, std::string type,
                              std::string_view key) {
  if (!HasEmbeddedFile(key)) {
    throw std::runtime_error("Resource file \"" + std::string(key) +
                             "\" was not embedded into the program");
  }
  store.Register(std::move(name), std::move(type), FindEmbeddedFile(key));
}

}  // namespace fexo
