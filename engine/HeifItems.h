// What a HEIF file's meta box says of its primary picture, read without libheif.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/ReaderSupport.h"

namespace fexo {

struct THeifPrimary {
  // The item type ("hvc1", "av01", "unci", ...); "" when the boxes do not say.
  std::string itemType;
  // True when the picture (or each tile of its grid) is HEVC-coded: the file's only decoder
  // configurations are hvcC.
  bool hevc = false;
  // True when the only geometric change the picture asks for is one turn (irot) or none, named
  // by one property association box: no mirror, no crop. quarterTurns then holds the turn.
  bool turnOnly = false;
  // Quarter turns anticlockwise, 0 to 3.
  int quarterTurns = 0;
  // Where the primary item's coded data lies in the file, extent by extent, when its iloc entry
  // places it in this file (construction method 0); empty otherwise.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  // True when the file has a jpgC property: JPEG tables kept apart from the item's data.
  bool jpegTables = false;
};

THeifPrimary ReadHeifPrimary(Bytes data);

}  // namespace fexo
