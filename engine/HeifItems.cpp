// Walks a HEIF file's boxes for its primary item's type and transformations.
#include "engine/HeifItems.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace fexo {

namespace {

// Boxes of [begin, end) of the file: calls found(type, payload begin, payload end) for each, in
// order, until it returns false or a box does not fit.
template <typename Found>
void Walk(const ByteView& file, std::size_t begin, std::size_t end, const Found& found) {
  // A box needs at least its 4-byte size and 4-byte type, so 1 to 7 trailing bytes are ignored.
  while (begin + 8 <= end) {
    std::uint64_t size = file.U32BE(begin);
    std::size_t header = 8;
    // Size 1 means a 64-bit size follows the type, so the payload starts 16 bytes in rather than
    // 8.
    if (size == 1) {
      size = std::uint64_t(file.U32BE(begin + 8)) << 32 | file.U32BE(begin + 12);
      header = 16;
    } else if (size == 0) {
      size = end - begin;
    }
    // Stops on a size smaller than its own header, which would put the payload start past its end
    // or fail to move forward, and on a box that overruns the range; the walk never picks up again
    // after such a box.
    if (file.Short() || size < header || size > end - begin) return;
    const std::string type(reinterpret_cast<const char*>(file.data()) + begin + 4, 4);
    // The payload is [begin + header, begin + size): a 24-byte box at offset 100 with a plain
    // header gives 108 to 124.
    if (!found(type, begin + header, begin + std::size_t(size))) return;
    begin += std::size_t(size);
  }
}

// One ipco property, kept in file order so that the 1-based ipma index i names properties[i - 1];
// turns is filled only for irot.
struct TProperty {
  std::string type;
  int turns = 0;
};

// The item ids and types of an iinf box's entries.
void ReadItemInfo(const ByteView& file, std::size_t at, std::size_t end,
                  std::vector<std::pair<std::uint32_t, std::string>>& items) {
  // iinf is a full box: 4 bytes of version and flags, then an entry count of 2 bytes in version 0
  // and 4 otherwise, so the infe children start 6 or 8 bytes in.
  const int version = file.U8(at);
  Walk(file, at + (version == 0 ? 6 : 8), end,
       [&](const std::string& entry, std::size_t e, std::size_t) {
         const int entryVersion = file.U8(e);
         // infe versions 0 and 1 carry no item type; they, and any other child box, are skipped
         // without ending the walk.
         if (entry != "infe" || entryVersion < 2) return true;
         // After version and flags, version 2 has a 16-bit id and version 3 a 32-bit one, each
         // followed by a 2-byte protection index: 4 + 2 + 2 puts the type at 8, and 4 + 4 + 2 puts
         // it at 10.
         const std::uint32_t id = entryVersion == 2 ? file.U16BE(e + 4) : file.U32BE(e + 4);
         const std::size_t typeAt = e + (entryVersion == 2 ? 8 : 10);
         // A type past the end of the file ends the walk, keeping what was read so far.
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
  // Bit 0 of the flags, the low byte of the version-and-flags word, selects 2-byte associations
  // with a 15-bit index instead of 1-byte ones with a 7-bit index.
  const bool wide = (file.U32BE(at) & 1) != 0;
  const std::uint32_t entries = file.U32BE(at + 4);
  std::size_t p = at + 8;
  std::vector<int> found;
  // Every entry is stepped through, even after the item's, because entries have no size to skip
  // by; a repeated id adds its indexes again.
  for (std::uint32_t e = 0; e < entries && p < end && !file.Short(); ++e) {
    const std::uint32_t id = version < 1 ? file.U16BE(p) : file.U32BE(p);
    p += version < 1 ? 2 : 4;
    const int count = file.U8(p++);
    for (int a = 0; a < count && p < end; ++a) {
      // The top bit marks the property essential and is dropped.
      const int index = wide ? (file.U16BE(p) & 0x7fff) : (file.U8(p) & 0x7f);
      p += wide ? 2 : 1;
      // Index 0 names no property.
      if (id == item && index > 0) found.push_back(index);
    }
  }
  return found;
}

// A big-endian number of 0, 4 or 8 bytes.
std::uint64_t Sized(const ByteView& file, std::size_t at, int size) {
  if (size == 4) return file.U32BE(at);
  if (size == 8) return std::uint64_t(file.U32BE(at)) << 32 | file.U32BE(at + 4);
  // A size of 0 reads nothing and counts as 0, so a missing base offset adds nothing.
  return 0;
}

// The extents an iloc box gives the item, when they lie in this file; empty otherwise.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ReadLocation(const ByteView& file,
                                                                  std::size_t at, std::size_t end,
                                                                  std::uint32_t item) {
  const int version = file.U8(at);
  // Byte 4 packs the offset and length sizes, and byte 5 the base offset size and, from version 1,
  // the index size, one per nibble.
  const int offsetSize = file.U8(at + 4) >> 4;
  const int lengthSize = file.U8(at + 4) & 15;
  const int baseSize = file.U8(at + 5) >> 4;
  const int indexSize = version >= 1 ? file.U8(at + 5) & 15 : 0;
  const auto known = [](int size) { return size == 0 || size == 4 || size == 8; };
  // Any other field size or version makes the layout unreadable, so no extents are given.
  if (version > 2 || !known(offsetSize) || !known(lengthSize) || !known(baseSize) ||
      !known(indexSize)) {
    return {};
  }
  std::size_t p = at + 6;
  const std::uint32_t count = version < 2 ? file.U16BE(p) : file.U32BE(p);
  p += version < 2 ? 2 : 4;
  for (std::uint32_t i = 0; i < count && p < end && !file.Short(); ++i) {
    const std::uint32_t id = version < 2 ? file.U16BE(p) : file.U32BE(p);
    p += version < 2 ? 2 : 4;
    int method = 0;
    if (version >= 1) {
      // The construction method is the low 4 bits of a 16-bit field that only versions 1 and 2
      // carry; version 0 stays at method 0.
      method = file.U16BE(p) & 15;
      p += 2;
    }
    const std::uint16_t reference = file.U16BE(p);
    const std::uint64_t base = Sized(file, p + 2, baseSize);
    p += 2 + std::size_t(baseSize);
    const std::uint16_t extents = file.U16BE(p);
    p += 2;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    // Each extent is an optional index, then an offset and a length in their declared sizes; base
    // is added to each offset.
    for (std::uint16_t e = 0; e < extents && p < end; ++e) {
      p += std::size_t(indexSize);
      const std::uint64_t offset = Sized(file, p, offsetSize);
      const std::uint64_t length = Sized(file, p + std::size_t(offsetSize), lengthSize);
      p += std::size_t(offsetSize + lengthSize);
      // An offset that would wrap when base is added empties the whole answer.
      if (offset > std::numeric_limits<std::uint64_t>::max() - base) return {};
      found.emplace_back(base + offset, length);
    }
    // Entries of other items are read only to get past them.
    if (id == item) {
      // Data built from idat or from other items (method not 0), kept in another file (nonzero
      // reference), or read past the box end is not returned.
      if (method != 0 || reference != 0 || file.Short() || p > end) return {};
      return found;
    }
  }
  return {};
}

}  // namespace

THeifPrimary ReadHeifPrimary(Bytes data) {
  const ByteView file(data);
  std::uint32_t primary = 0;
  std::vector<std::pair<std::uint32_t, std::string>> items;
  std::vector<TProperty> properties;
  std::vector<std::pair<std::size_t, std::size_t>> associations;  // the ipma boxes
  std::pair<std::size_t, std::size_t> location{0, 0};             // the iloc box
  // Reads the first top-level meta box and stops there, since that callback returns false.
  Walk(file, 0, file.size(), [&](const std::string& type, std::size_t at, std::size_t end) {
    if (type != "meta") return true;
    // meta is a full box, so its children start after 4 bytes of version and flags.
    Walk(file, at + 4, end, [&](const std::string& inner, std::size_t in, std::size_t innerEnd) {
      const int version = file.U8(in);
      // pitm's item id is 16 bits in version 0 and 32 bits after.
      if (inner == "pitm") primary = version == 0 ? file.U16BE(in + 4) : file.U32BE(in + 4);
      if (inner == "iinf") ReadItemInfo(file, in, innerEnd, items);
      // iloc and ipma are only remembered here and read after the walk, because they need the
      // primary id and the ipco list, which may come later.
      if (inner == "iloc") location = {in, innerEnd};
      if (inner != "iprp") return true;
      // iprp is a plain box, so its children start right at its payload.
      Walk(file, in, innerEnd, [&](const std::string& box, std::size_t b, std::size_t boxEnd) {
        if (box == "ipma") associations.emplace_back(b, boxEnd);
        if (box != "ipco") return true;
        Walk(file, b, boxEnd, [&](const std::string& property, std::size_t p, std::size_t pEnd) {
          // The low two bits of irot's first payload byte are the turn; an empty irot payload
          // counts as no turn.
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
    // With duplicate ids, the last entry wins.
    if (id == primary) result.itemType = type;
  }
  // Decoder configuration properties anywhere in ipco count, not only those of the primary item.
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
  // An hvc1 picture with an hvcC for itself and another for a thumbnail counts as HEVC; the same
  // file with an av1C thumbnail does not.
  result.hevc = (result.itemType == "hvc1" || result.itemType == "grid") &&
                hevcConfigurations > 0 && otherConfigurations == 0;
  result.jpegTables = std::any_of(properties.begin(), properties.end(),
                                  [](const TProperty& p) { return p.type == "jpgC"; });
  if (location.second > location.first) {
    result.extents = ReadLocation(file, location.first, location.second, primary);
  }
  // Zero or several ipma boxes leave turnOnly false and quarterTurns 0.
  if (file.Short() || associations.size() != 1) return result;
  int turns = 0;
  int changes = 0;
  for (const int index :
       ReadAssociations(file, associations[0].first, associations[0].second, primary)) {
    // An index past the ipco list gives up with turnOnly still false.
    if (std::size_t(index) > properties.size()) return result;
    const TProperty& property = properties[std::size_t(index) - 1];
    if (property.type == "imir" || property.type == "clap") return result;
    if (property.type == "irot") {
      turns = property.turns;
      ++changes;
    }
  }
  // Two irot associations also leave turnOnly false. With properties hvcC, ispe and irot(1) at
  // ipma indexes 1, 2 and 3, the result is turnOnly with quarterTurns 1.
  if (file.Short() || changes > 1) return result;
  result.turnOnly = true;
  result.quarterTurns = turns;
  return result;
}

}  // namespace fexo
