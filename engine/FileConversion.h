// One file's conversion up to its turn: the source read and the new picture encoded into a
// temporary file in the target folder.
#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>

#include "engine/ConversionSettings.h"
#include "engine/Error.h"
#include "engine/PictureIO.h"
#include "engine/TargetFile.h"

namespace fexo {

// Encodes the picture in the settings' format into a new temporary file in the folder, with the
// source's metadata where the format holds it and the settings keep it (when it cannot be put in,
// notice, if given, says so). On failure nothing is left behind and error names the target with
// the system's reason when the file system refused ("No space left on device"), else the
// encoder's.
bool EncodeToTemporary(const QImage& image, const TConversionSettings& settings,
                       const std::string& folder, const std::string& target, TTargetFile& file,
                       TError& error, std::string* notice = nullptr);

// Writes a new temporary file in the folder through encode, which writes the file into the device
// and may leave a notice; failures are told as EncodeToTemporary tells them.
using TEncodeInto = std::function<bool(QIODevice& out, TError& error, std::string& notice)>;
bool WriteTemporary(const std::string& folder, const std::string& target, TTargetFile& file,
                    TError& error, std::string* notice, const TEncodeInto& encode);

struct TEncodedFile {
  TTargetFile file;             // finished, waiting for its turn; empty on failure
  std::optional<TError> error;  // why it failed
  std::string notice;           // what the new file leaves out of the source, if anything
  std::string runNotice;        // what files of the format leave out, told once a run
};

// Reads the source and encodes it for the target name in the folder. With the engine's own loader,
// a source and format that go row by row (ConvertInBands) never have their whole picture held.
TEncodedFile ReadAndEncode(const std::string& source, const std::string& folder,
                           const std::string& name, const TConversionSettings& settings,
                           const TLoadPicture& load);

}  // namespace fexo
