// One file's conversion up to its turn: the source read and the new picture encoded into a
// temporary file in the target folder.
#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>

#include "engine/OutputNaming.h"
#include "engine/TargetFile.h"

namespace fexo {

// Encodes the picture in the format into a new temporary file in the folder. On failure nothing
// is left behind and error reads "Cannot write "<target>": <reason>", with the system's reason
// when the file system refused ("No space left on device").
bool EncodeToTemporary(const QImage& image, TargetFormat format, const std::string& folder,
                       const std::string& target, TTargetFile* file, std::string* error);

using TLoadPicture = std::function<std::optional<QImage>(const std::string& path, std::string*)>;

struct TEncodedFile {
  TTargetFile file;   // finished, waiting for its turn; empty on failure
  std::string error;  // why it failed, naming the file
  bool readFailed = false;
  std::string notice;  // what the reader left out of the picture ("text left out: ..."), if any
};

// Reads the source and encodes it for the target name in the folder.
TEncodedFile ReadAndEncode(const std::string& source, const std::string& folder,
                           const std::string& name, TargetFormat format, const TLoadPicture& load);

}  // namespace fexo
