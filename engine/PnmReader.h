// The engine's own reader of portable any-maps: PBM, PGM and PPM, plain and raw.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/ReaderSupport.h"

namespace fexo {

// Decodes a PBM, PGM or PPM file held in memory; any of the three kinds is read whichever the
// extension names, and kind ("PBM", "PGM" or "PPM") only words the refusal of other content.
// Samples above the file's maximum are taken as the maximum; 16-bit files stay 16-bit; a plain
// bitmap may give its pixels without separators. A file whose pixels end early is refused as
// truncated before any picture memory is taken.
std::optional<QImage> ReadPnm(Bytes data, std::string_view kind, TError& error);

// Reads a raw PBM, PGM or PPM row by row, handing each row on as ReadPnm's picture holds it; a
// plain one is declined (read whole), and every refusal is ReadPnm's.
TBandRead ReadPnmRows(Bytes data, std::string_view kind, const TBandStart& start,
                      const TBandRow& row, TError& error);

// The picture an any-map whose file starts with head holds, from its header alone; no memory when
// the header is unreadable.
std::optional<TAnnouncedPicture> PnmAnnounced(Bytes head);

}  // namespace fexo
