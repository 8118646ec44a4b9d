// JPEG 2000 streams (JP2 boxes or a bare codestream) decoded with OpenJPEG, as icons carry them.
#pragma once

#include <QImage>
#include <optional>

#include "engine/ReaderSupport.h"

namespace fexo {

// True when the bytes start a JP2 file or a JPEG 2000 codestream.
bool IsJpeg2000(Bytes data);

// Decodes the stream into an 8-bit picture (grey or colour, with alpha when it has a fourth or
// second component), within the allocation limit; the decoder's own message names a failure.
// When expected is given (the size of the icon element holding it), a stream whose header gives
// another size is refused before it is decoded.
std::optional<QImage> DecodeJpeg2000(Bytes data, TError& error, QSize expected = {});

}  // namespace fexo
