// What a HEIF file's meta box says of its primary picture, read without libheif.
#pragma once

#include <string>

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
};

THeifPrimary ReadHeifPrimary(Bytes data);

}  // namespace fexo
