// The product's own pictures embedded in the program: logo, decoration, faces, tool bar, icon.
#include "converter/ProductPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <stdexcept>
#include <string>

#include "platform/ResourceStore.h"
#include "resources/EmbeddedFiles.h"

namespace fexo {

namespace {

// The array points at the span's bytes without copying them, so those bytes must stay alive for as
// long as the array or anything reading from it.
QByteArray WrapBytes(std::span<const unsigned char> bytes) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QImage ProductPicture(std::string_view key) {
  if (!HasEmbeddedFile(key)) {
    throw std::runtime_error("Picture \"" + std::string(key) +
                             "\" was not embedded into the program");
  }
  QImage picture;
  // loadFromData picks the decoder from the data itself, so the key's extension plays no part in
  // decoding.
  if (!picture.loadFromData(WrapBytes(FindEmbeddedFile(key)))) {
    throw std::runtime_error("Picture \"" + std::string(key) + "\" cannot be decoded");
  }
  return picture;
}

QIcon MainIcon() {
  const NamedResource* resource = ResourceStore::Instance().Find("MAINICON", "ICO");
  if (!resource) return {};
  // The buffer and the reader read through `bytes`, which lives until the function returns, so
  // neither of them outlives the wrapped data.
  QByteArray bytes = WrapBytes(resource->bytes);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  QIcon icon;
  // The loop reads the first image, then each further one that jumpToNextImage reaches, and stops
  // at the first image that fails to decode while keeping the sizes already added.
  do {
    const QImage image = reader.read();
    if (image.isNull()) break;
    icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  // It throws only when no size was decoded at all; an icon missing some of its sizes is still
  // returned.
  if (icon.isNull()) {
    throw std::runtime_error("The application icon cannot be decoded: " +
                             reader.errorString().toStdString());
  }
  return icon;
}

void RegisterMainIcon() {
  RegisterEmbeddedResource(ResourceStore::Instance(), "MAINICON", "ICO", "product/tovFeXo.ico");
}

}  // namespace fexo
