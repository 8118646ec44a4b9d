// The singleton registry and its acquire/release rules.
#include "singleton/Singleton.h"

namespace fexo {

namespace {

// Built on first use whichever static object asks first; every access goes through here, so the
// registry exists before it is read.
TSingletonReferences& References() {
  static TSingletonReferences registry;
  return registry;
}

void AddReference(const std::type_info& classRef, TtovSingleton* object, std::int32_t count) {
  References().push_back({std::type_index(classRef), object, count});
}

void RemoveReference(const std::type_info& classRef) {
  const int i = TtovSingleton::IndexOfClass(classRef);
  if (i >= 0) References().erase(References().begin() + i);
}

// Releases whatever is left once the program's own code has finished.
// Touching the registry first makes it outlive this object.
struct RegistryReleaser {
  RegistryReleaser() { References(); }
  ~RegistryReleaser() { TtovSingleton::ReleaseAll(); }
} registryReleaser;

}  // namespace

// A linear search that returns the first match or -1. NewInstance adds an entry only when none is
// found, so each class has at most one entry.
int TtovSingleton::IndexOfClass(const std::type_info& classRef) {
  const TSingletonReferences& refs = References();
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (refs[i].ClassRef == std::type_index(classRef)) return static_cast<int>(i);
  }
  return -1;
}

const TSingletonReferences& TtovSingleton::Registry() { return References(); }

// Only the first creation calls make. Later ones raise the count and return the living object, so
// two Create<T>() calls give one object with count 2.
TtovSingleton* TtovSingleton::NewInstance(const std::type_info& classRef, Factory make) {
  const int i = IndexOfClass(classRef);
  if (i >= 0) {
    ++References()[i].RefCount;
    return References()[i].Instance;
  }
  TtovSingleton* object = make();
  AddReference(classRef, object, 1);
  return object;
}

// typeid on the dereferenced pointer yields the dynamic class, so a pointer typed as a base still
// finds its own entry. Count 2 drops to 1 and returns; count 1 drops to 0, and the entry goes
// before the delete.
void TtovSingleton::Release(TtovSingleton* object) {
  if (!object) return;
  const std::type_info& classRef = typeid(*object);
  const int i = IndexOfClass(classRef);
  if (i < 0 || References()[i].Instance != object) return;
  if (--References()[i].RefCount > 0) return;
  RemoveReference(classRef);
  delete object;
}

// Each pass gives back one reference of the front entry, so an entry with count 3 takes three
// passes before the next entry is reached.
void TtovSingleton::ReleaseAll() {
  while (!References().empty()) Release(References().front().Instance);
}

}  // namespace fexo
