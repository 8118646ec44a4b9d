// Files embedded into the executable at build time, found by their path under resources/.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ResourceStore.h"

namespace fexo {

// The program's embedded files, defined by the code that fexo_embed_files() generates; nullopt
// when no file was embedded under `key`.
std::optional<std::span<const unsigned char>> LookUpResourceFile(std::string_view key);

// The bytes of the embedded file at `key` (for example "EULA.html"); an empty span when absent.
std::span<const unsigned char> FindEmbeddedFile(std::string_view key);

// True when a file with this key was embedded, even an empty one.
bool HasEmbeddedFile(std::string_view key);

// Registers the embedded file `key` in the store under (name, type); throws std::runtime_error
// naming the file when it was not embedded.
void RegisterEmbeddedResource(ResourceStore& store, std::string name, std::string type,
                              std::string_view key);

}  // namespace fexo
