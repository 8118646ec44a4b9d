// The artwork generator's registry: each group of pictures registers the function that draws it.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>

namespace fexo::artwork {

// Draws a group's pictures into the resources folder `resourcesDir`; returns false on a failed
// write.
using DrawGroup = std::function<bool(const QString& resourcesDir)>;

inline std::map<std::string, DrawGroup>& Groups() {
  static std::map<std::string, DrawGroup> groups;
  return groups;
}

// A static object of this type in a group's file adds the group to the generator.
struct GroupRegistrar {
  GroupRegistrar(const std::string& name, DrawGroup draw) { Groups()[name] = std::move(draw); }
};

}  // namespace fexo::artwork
