// Walks a HEIF file's boxes for its primary item's type and transformations.
#include "engine/HeifItems.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace fexo {

namespace {

// Boxes of [begin, end) of the file: calls found(type, payload begin, payload end) for each, in
// order, until it returns false or a box does not fit.
template <typename Found>
void Walk(const ByteView& file, std::size_t begin, std::size_t end, const Found& found) {
  while (begin + 8 <= end) {
    std::uint64_t size = file.U32BE(begin);
    std::size_t header = 8;
    if (size == 1) {
      size = std::uint64_t(file.U32BE(begin + 8)) << 32 | file.U32BE(begin + 12);
      header = 16;
    } else if (size == 0) {
      size = end - begin;
    }
    if (file.Short() || size < header || size > end - begin) return;
    const std::string type(reinterpret_cast<const char*>(file.data()) + begin + 4, 4);
    if (!found(type, begin + header, begin + std::size_t(size))) return;
    begin += std::size_t(size);
  }
}

struct TProperty {
  std::string type;
  int turns = 0;
};

// The item ids and types of an iinf box's entries.
void ReadItemInfo(const ByteView& file, std::size_t at, std::size_t end,
                  std::vector<std::pair<std::uint32_t, std::string>>& items) {
  const int version = file.U8(at);
  Walk(file, at + (version == 0 ? 6 : 8), end,
       [&](const std::string& entry, std::size_t e, std::size_t) {
         const int entryVersion = file.U8(e);
         if (entry != "infe" || entryVersion < 2) return true;
         const std::uint32_t id = entryVersion == 2 ? file.U16BE(e + 4) : file.U32BE(e + 4);
         const std::size_t typeAt = e + (entryVersion == 2 ? 8 : 10);
         if (!file.Has(typeAt, 4)) return false;
         items.emplace_back(id,
                            std::string(reinterpret_cast<const char*>(file.data()) + typeAt, 4));
         return true;
       });
}

// The property indexes (1-based into ipco) an ipma box gives the item, in order.
std::vector<int> ReadAssociations(const ByteView& file, std::size_t at, std::size_t end,
                                  std::uint32_t item) {
  const int version = file.U8(at);
  const bool wide = (file.U32BE(at) & 1) != 0;
  const std::uint32_t entries = file.U32BE(at + 4);
  std::size_t p = at + 8;
  std::vector<int> found;
  for (std::uint32_t e = 0; e < entries && p < end && !file.Short(); ++e) {
    const std::uint32_t id = version < 1 ? file.U16BE(p) : file.U32BE(p);
    p += version < 1 ? 2 : 4;
    const int count = file.U8(p++);
    for (int a = 0; a < count && p < end; ++a) {
      const int index = wide ? (file.U16BE(p) & 0x7fff) : (file.U8(p) & 0x7f);
      p += wide ? 2 : 1;
      if (id == item && index > 0) found.push_back(index);
    }
  }
  return found;
}

}  // namespace

THeifPrimary ReadHeifPrimary(Bytes data) {
  const ByteView file(data);
  std::uint32_t primary = 0;
  std::vector<std::pair<std::uint32_t, std::string>> items;
  std::vector<TProperty> properties;
  std::vector<std::pair<std::size_t, std::size_t>> associations;  // the ipma boxes
  Walk(file, 0, file.size(), [&](const std::string& type, std::size_t at, std::size_t end) {
    if (type != "meta") return true;
    Walk(file, at + 4, end, [&](const std::string& inner, std::size_t in, std::size_t innerEnd) {
      const int version = file.U8(in);
      if (inner == "pitm") primary = version == 0 ? file.U16BE(in + 4) : file.U32BE(in + 4);
      if (inner == "iinf") ReadItemInfo(file, in, innerEnd, items);
      if (inner != "iprp") return true;
      Walk(file, in, innerEnd, [&](const std::string& box, std::size_t b, std::size_t boxEnd) {
        if (box == "ipma") associations.emplace_back(b, boxEnd);
        if (box != "ipco") return true;
        Walk(file, b, boxEnd, [&](const std::string& property, std::size_t p, std::size_t pEnd) {
          properties.push_back({property, property == "irot" && p < pEnd ? file.U8(p) & 3 : 0});
          return true;
        });
        return true;
      });
      return true;
    });
    return false;
  });
  THeifPrimary result;
  for (const auto& [id, type] : items) {
    if (id == primary) result.itemType = type;
  }
  static constexpr std::array<std::string_view, 8> kConfigurations = {
      "hvcC", "av1C", "avcC", "vvcC", "evcC", "j2kH", "jpgC", "uncC"};
  int hevcConfigurations = 0;
  int otherConfigurations = 0;
  for (const TProperty& property : properties) {
    if (std::find(kConfigurations.begin(), kConfigurations.end(), property.type) ==
        kConfigurations.end()) {
      continue;
    }
    ++(property.type == "hvcC" ? hevcConfigurations : otherConfigurations);
  }
  result.hevc = (result.itemType == "hvc1" || result.itemType == "grid") &&
                hevcConfigurations > 0 && otherConfigurations == 0;
  if (file.Short() || associations.size() != 1) return result;
  int turns = 0;
  int changes = 0;
  for (const int index :
       ReadAssociations(file, associations[0].first, associations[0].second, primary)) {
    if (std::size_t(index) > properties.size()) return result;
    const TProperty& property = properties[std::size_t(index) - 1];
    if (property.type == "imir" || property.type == "clap") return result;
    if (property.type == "irot") {
      turns = property.turns;
      ++changes;
    }
  }
  if (file.Short() || changes > 1) return result;
  result.turnOnly = true;
  result.quarterTurns = turns;
  return result;
}

}  // namespace fexo
