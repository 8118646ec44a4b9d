// Reading a source and encoding it into a temporary file beside its target.
#include "engine/FileConversion.h"

#include "engine/JpegCodec.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"
#include "engine/TargetChoice.h"

namespace fexo {

bool EncodeToTemporary(const QImage& image, TargetFormat format, const std::string& folder,
                       const std::string& target, TTargetFile* file, std::string* error) {
  std::string reason;
  bool ok = file->Create(folder, &reason);
  if (ok && !EncodePicture(image, format, file->Device(), &reason)) {
    // The encoders word a refused write in their own way; the system's reason says more.
    if (file->WriteError() != 0) reason = SystemErrorText(file->WriteError());
    ok = false;
  }
  if (ok) ok = file->Finish(&reason);
  if (!ok) {
    file->Discard();
    if (error) *error = "Cannot write \"" + target + "\": " + reason;
  }
  return ok;
}

TEncodedFile ReadAndEncode(const std::string& source, const std::string& folder,
                           const std::string& name, TargetFormat format, const TLoadPicture& load) {
  TEncodedFile out;
  std::optional<QImage> image = load(source, &out.error);
  if (!image) {
    out.readFailed = true;
    return out;
  }
  out.notice = LoadNotice(*image);
  if (format == TargetFormat::Jpeg) {
    const std::string textNotice = JpegTextNotice(*image);
    if (!textNotice.empty()) out.notice += (out.notice.empty() ? "" : "; ") + textNotice;
  }
  EncodeToTemporary(*image, format, folder, PlainTarget(folder, name), &out.file, &out.error);
  return out;
}

}  // namespace fexo
