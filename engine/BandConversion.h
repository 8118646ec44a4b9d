// Converting a source whose reader and writer both go row by row, so that its whole picture is
// never held: only the writer's own buffers are.
#pragma once

#include <optional>
#include <string>

#include "engine/ConversionSettings.h"
#include "engine/FileConversion.h"

namespace fexo {

// True when a source of this extension goes to the settings' format row by row, as far as the
// names tell: a JPEG, PNG, BMP or PNM source to PNG, JPEG or BMP. The file itself may still be read
// whole: when its orientation turns the picture, the settings resize it, or its layout is one the
// writer does not take row by row (an interlaced PNG, a grey JPEG to BMP, ...).
bool GoesInBands(const std::string& source, const TConversionSettings& settings);

// Reads the source and encodes it for the target name in the folder row by row, writing what
// ReadAndEncode writes for it byte for byte, with the same notices and the same errors. Nothing
// when the pair does not go row by row; the whole picture must then be read.
std::optional<TEncodedFile> ConvertInBands(const std::string& source, const std::string& folder,
                                           const std::string& name,
                                           const TConversionSettings& settings);

}  // namespace fexo
