// Reading a source and encoding it into a temporary file beside its target.
#include "engine/FileConversion.h"

#include <algorithm>
#include <cstdint>

#include "engine/BandConversion.h"
#include "engine/MetadataBlocks.h"
#include "engine/PictureMetadata.h"
#include "engine/Resize.h"
#include "engine/TargetChoice.h"

namespace fexo {

bool WriteTemporary(const std::string& folder, const std::string& target, TTargetFile& file,
                    TError& error, std::string* notice, const TEncodeInto& encode) {
  error = WriteFailure(target, {});
  bool ok = file.Create(folder, error);
  std::string metadataNotice;
  if (ok && !encode(file.Device(), error, metadataNotice)) {
    // The encoders word a refused write in their own way; the system's reason says more.
    if (file.WriteError() != 0) error.reason = SystemErrorText(file.WriteError());
    ok = false;
  }
  if (ok) ok = file.Finish(error);
  if (ok && notice) *notice = std::move(metadataNotice);
  if (!ok) {
    file.Discard();
    // A reader's limit never reaches here; whatever the encoder said, the write failed.
    error.kind = TErrorKind::Write;
    error.path = target;
  }
  return ok;
}

bool EncodeToTemporary(const QImage& image, const TConversionSettings& settings,
                       const std::string& folder, const std::string& target, TTargetFile& file,
                       TError& error, std::string* notice) {
  return WriteTemporary(folder, target, file, error, notice,
                        [&](QIODevice& out, TError& failure, std::string& metadataNotice) {
                          return EncodeWithMetadata(image, settings, out, failure, metadataNotice);
                        });
}

TEncodedFile ReadAndEncode(const std::string& source, const std::string& folder,
                           const std::string& name, const TConversionSettings& settings,
                           const TLoadPicture& load) {
  // Read by the engine's own loader, a pair that goes row by row never holds the whole picture.
  const auto* loader = load.target<std::optional<QImage> (*)(const std::string&, TError&)>();
  if (loader && *loader == &LoadPicture) {
    if (std::optional<TEncodedFile> done = ConvertInBands(source, folder, name, settings)) {
      return std::move(*done);
    }
  }
  TEncodedFile out;
  TError error;
  std::optional<QImage> image = load(source, error);
  if (!image) {
    error.path = source;
    out.error = std::move(error);
    return out;
  }
  out.notice = LoadNotice(*image);
  // The size is measured on the picture as it is shown, its orientation already applied.
  if (const QSize size = ResizedSize(image->size(), settings.resize); size != image->size()) {
    const std::uint64_t bytes = std::uint64_t(size.width()) * std::uint64_t(size.height()) *
                                std::uint64_t(std::max(4, image->depth() / 8));
    if (bytes >= std::uint64_t(kAllocationLimitMiB) << 20) {
      out.error = LimitFailure(source, "the picture resized to " + std::to_string(size.width()) +
                                           " x " + std::to_string(size.height()) +
                                           " pixels would be larger than the limit of " +
                                           DecodeLimitText());
      return out;
    }
    QImage resized = ResizePicture(*image, size);
    if (resized.isNull()) {
      out.error = LimitFailure(source, "not enough memory to resize the picture");
      return out;
    }
    image = std::move(resized);
  }
  if (settings.format->leftOut) {
    const std::string leftOut = settings.format->leftOut(*image);
    if (!leftOut.empty()) out.notice += (out.notice.empty() ? "" : "; ") + leftOut;
  }
  out.runNotice = MetadataLeftOut(*image, settings);
  std::string metadataNotice;
  if (!EncodeToTemporary(*image, settings, folder, PlainTarget(folder, name), out.file, error,
                         &metadataNotice)) {
    out.error = std::move(error);
  } else if (!metadataNotice.empty()) {
    out.notice += (out.notice.empty() ? "" : "; ") + metadataNotice;
  }
  return out;
}

}  // namespace fexo
