// The named resource store: (name, type label) -> bytes, in registration order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fexo {

struct NamedResource {
  std::string name;
  std::string type;
  std::span<const unsigned char> bytes;
};

// Names and types are compared after ASCII upper-casing, as the platform's resource
// functions compare them. Look-ups take the first registered match.
class ResourceStore {
 public:
  static ResourceStore& Instance();

  // Adds a resource after the ones registered before. The bytes are not copied: they must
  // outlive the store (embedded data does).
  void Register(std::string name, std::string type, std::span<const unsigned char> bytes);

  const NamedResource* Find(std::string_view name, std::string_view type) const;
  const NamedResource* FindByName(std::string_view name) const;
  const std::vector<NamedResource>& Resources() const { return resources_; }

  void Clear() { resources_.clear(); }

 private:
  std::vector<NamedResource> resources_;
};

}  // namespace fexo
