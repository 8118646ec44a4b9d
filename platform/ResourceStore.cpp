// The named resource store.
#include "platform/ResourceStore.h"

#include <algorithm>

namespace fexo {

namespace {

// Only a to z are upper-cased and other bytes must match exactly; lengths must be equal too.
bool SameUpper(std::string_view a, std::string_view b) {
  auto upper = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace

ResourceStore& ResourceStore::Instance() {
  // A function-local static: it is created on first use, and its initialisation is thread-safe
  // under C++11.
  static ResourceStore store;
  return store;
}

void ResourceStore::Register(std::string name, std::string type,
                             std::span<const unsigned char> bytes) {
  // Duplicates are kept; the look-ups return the earliest one.
  resources_.push_back({std::move(name), std::move(type), bytes});
}

const NamedResource* ResourceStore::Find(std::string_view name, std::string_view type) const {
  for (const NamedResource& r : resources_) {
    if (SameUpper(r.name, name) && SameUpper(r.type, type)) return &r;
  }
  return nullptr;
}

// This matches by name only, so the first resource with that name is returned, whatever its type.
const NamedResource* ResourceStore::FindByName(std::string_view name) const {
  for (const NamedResource& r : resources_) {
    if (SameUpper(r.name, name)) return &r;
  }
  return nullptr;
}

}  // namespace fexo
