// The source's EXIF, XMP and IPTC blocks: read through libexiv2, carried with the picture, adjusted
// to the written picture and put into the new file.
#include "engine/MetadataBlocks.h"

#include <zlib.h>

#include <QBuffer>
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

// libexiv2 0.27 hands its images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include "engine/ConversionSettings.h"
#include "engine/PictureFormat.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"
#include "engine/PngWriter.h"

namespace fexo {

namespace {

const QString& ExifKey() {
  static const QString key = QStringLiteral("\x01metadata-exif");
  return key;
}
const QString& XmpKey() {
  static const QString key = QStringLiteral("\x01metadata-xmp");
  return key;
}
const QString& IptcKey() {
  static const QString key = QStringLiteral("\x01metadata-iptc");
  return key;
}

// Far more EXIF entries than any camera writes (maker notes included); a block with more is taken
// for damaged.
constexpr long kExifEntryLimit = 65536;

// libexiv2 keeps global state (its log handler, the XMP toolkit's namespace registry) that is not
// safe to use from several threads at once: every call into it holds this lock. Metadata is small
// beside the pixels, so the workers hardly wait for it.
std::mutex gLibraryLock;
std::mutex gToolkitLock;  // what the XMP toolkit locks itself, when it registers a namespace
// The errors libexiv2 reports while this thread works with it: it skips what it cannot read and
// says so only through its log.
thread_local std::vector<std::string>* tReported = nullptr;

void Report(int level, const char* message) {
  if (tReported == nullptr || level < Exiv2::LogMsg::error || tReported->size() >= 16) return;
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  tReported->push_back(text.empty() ? "damaged" : text);
}

// The first error about the EXIF: the XMP toolkit's own are told when the packet is read again.
std::string ExifError(const std::vector<std::string>& reported) {
  for (const std::string& text : reported) {
    if (text.rfind("XMP Toolkit error", 0) != 0) return text;
  }
  return {};
}

void ToolkitLock(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  lock ? mutex->lock() : mutex->unlock();
}

// The library's lock, with its log pointed at reported for as long as it is held.
class TLibraryCall {
 public:
  explicit TLibraryCall(std::vector<std::string>& reported) : lock_(gLibraryLock) {
    static std::once_flag once;
    std::call_once(once, [] {
      Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
      Exiv2::LogMsg::setHandler(Report);
      Exiv2::XmpParser::initialize(ToolkitLock, &gToolkitLock);
      Exiv2::enableBMFF(true);
    });
    tReported = &reported;
  }
  ~TLibraryCall() { tReported = nullptr; }
  TLibraryCall(const TLibraryCall&) = delete;
  TLibraryCall& operator=(const TLibraryCall&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

const Exiv2::byte* Data(const QByteArray& bytes) {
  return reinterpret_cast<const Exiv2::byte*>(bytes.constData());
}

QByteArray ToBytes(const Exiv2::byte* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), qsizetype(size)};
}

// Tags of IFD0 that describe a file's own pixels (its strips, tiles, samples and compression),
// the profile the writers put in their own way, and blocks the other two kinds carry.
bool IsStructureTag(const std::string& key) {
  static constexpr std::array<const char*, 27> kKeys = {"Exif.Image.NewSubfileType",
                                                        "Exif.Image.SubfileType",
                                                        "Exif.Image.BitsPerSample",
                                                        "Exif.Image.Compression",
                                                        "Exif.Image.PhotometricInterpretation",
                                                        "Exif.Image.FillOrder",
                                                        "Exif.Image.StripOffsets",
                                                        "Exif.Image.SamplesPerPixel",
                                                        "Exif.Image.RowsPerStrip",
                                                        "Exif.Image.StripByteCounts",
                                                        "Exif.Image.PlanarConfiguration",
                                                        "Exif.Image.Predictor",
                                                        "Exif.Image.ColorMap",
                                                        "Exif.Image.TileWidth",
                                                        "Exif.Image.TileLength",
                                                        "Exif.Image.TileOffsets",
                                                        "Exif.Image.TileByteCounts",
                                                        "Exif.Image.SubIFDs",
                                                        "Exif.Image.ExtraSamples",
                                                        "Exif.Image.SampleFormat",
                                                        "Exif.Image.JPEGTables",
                                                        "Exif.Image.JPEGInterchangeFormat",
                                                        "Exif.Image.JPEGInterchangeFormatLength",
                                                        "Exif.Image.InterColorProfile",
                                                        "Exif.Image.XMLPacket",
                                                        "Exif.Image.IPTCNAA",
                                                        "Exif.Image.ImageResources"};
  return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

// IFD0, the Exif, GPS and interoperability directories and the maker notes stay; the thumbnail
// (IFD1) and the sub-images of raw files go.
bool IsKeptGroup(const std::string& group) {
  return group == "Image" || group == "Photo" || group == "GPSInfo" || group == "Iop" ||
         Exiv2::ExifTags::isMakerGroup(group);
}

// Stored as LONG, which every such tag allows, so that any size fits.
void SetIfPresent(Exiv2::ExifData& exif, const char* key, std::uint32_t value) {
  const auto at = exif.findKey(Exiv2::ExifKey(key));
  if (at != exif.end()) *at = value;
}

void SetIfPresent(Exiv2::XmpData& xmp, const char* key, const std::string& value) {
  const auto at = xmp.findKey(Exiv2::XmpKey(key));
  if (at != xmp.end()) at->setValue(value);
}

// The EXIF a source's file held, as it is kept: see KeepSourceMetadata.
std::optional<QByteArray> KeptExif(const Exiv2::Image& source, bool turned, std::string& why) {
  Exiv2::ExifData exif;
  for (const Exiv2::Exifdatum& datum : source.exifData()) {
    if (IsKeptGroup(datum.groupName()) && !IsStructureTag(datum.key())) exif.add(datum);
  }
  if (exif.empty()) return QByteArray();
  if (exif.count() > kExifEntryLimit) {
    why = "the EXIF block holds more than " + std::to_string(kExifEntryLimit) + " entries";
    return std::nullopt;
  }
  if (const auto at = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
      turned && at != exif.end()) {
    at->setValue("1");
  }
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(
      blob, source.byteOrder() == Exiv2::bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian, exif);
  if (qsizetype(blob.size()) > kExifBlockLimit) {
    why =
        "the EXIF block is larger than " + std::to_string((kExifBlockLimit + 1023) >> 10) + " KiB";
    return std::nullopt;
  }
  // To fit one JPEG segment, libexiv2 leaves out large previews and entries on its own: those are
  // told.
  Exiv2::ExifData written;
  if (!blob.empty()) Exiv2::ExifParser::decode(written, blob.data(), std::uint32_t(blob.size()));
  std::set<std::string> writtenKeys;
  for (const Exiv2::Exifdatum& datum : written) writtenKeys.insert(datum.key());
  std::vector<std::string> dropped;
  for (const Exiv2::Exifdatum& datum : exif) {
    if (writtenKeys.insert(datum.key()).second) dropped.push_back(datum.key());
  }
  if (!dropped.empty()) {
    why = std::to_string(dropped.size()) + (dropped.size() == 1 ? " entry" : " entries") +
          " beyond the " + std::to_string((kExifBlockLimit + 1023) >> 10) + " KiB it may fill (" +
          dropped.front() + (dropped.size() > 1 ? ", ..." : "") + ")";
  }
  return blob.empty() ? QByteArray() : ToBytes(blob.data(), blob.size());
}

// The XMP packet with the orientation and the dimensions set and the thumbnails gone; nothing
// when the toolkit cannot read or write it.
std::optional<QByteArray> AdjustedXmp(const std::string& packet, std::optional<QSize> size,
                                      bool turned) {
  Exiv2::XmpData xmp;
  if (Exiv2::XmpParser::decode(xmp, packet) != 0) return std::nullopt;
  if (turned) SetIfPresent(xmp, "Xmp.tiff.Orientation", "1");
  if (size) {
    SetIfPresent(xmp, "Xmp.exif.PixelXDimension", std::to_string(size->width()));
    SetIfPresent(xmp, "Xmp.exif.PixelYDimension", std::to_string(size->height()));
    SetIfPresent(xmp, "Xmp.tiff.ImageWidth", std::to_string(size->width()));
    SetIfPresent(xmp, "Xmp.tiff.ImageLength", std::to_string(size->height()));
  }
  for (auto at = xmp.begin(); at != xmp.end();) {
    at = at->key().rfind("Xmp.xmp.Thumbnails", 0) == 0 ? xmp.erase(at) : std::next(at);
  }
  std::string out;
  if (Exiv2::XmpParser::encode(out, xmp, Exiv2::XmpParser::useCompactFormat) != 0) {
    return std::nullopt;
  }
  return QByteArray::fromStdString(out);
}

// The source's EXIF decoded, with the written picture's dimensions.
Exiv2::ExifData ExifForSize(const QByteArray& block, QSize size, Exiv2::ByteOrder& order) {
  Exiv2::ExifData exif;
  order = Exiv2::ExifParser::decode(exif, Data(block), std::uint32_t(block.size()));
  const bool hasExifDirectory = std::any_of(
      exif.begin(), exif.end(), [](const auto& datum) { return datum.groupName() == "Photo"; });
  if (hasExifDirectory) {
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(size.width());
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(size.height());
  }
  SetIfPresent(exif, "Exif.Image.ImageWidth", std::uint32_t(size.width()));
  SetIfPresent(exif, "Exif.Image.ImageLength", std::uint32_t(size.height()));
  return exif;
}

// Blocks made to fit the size; call with the library's lock held.
TMetadataBlocks Fitted(const TMetadataBlocks& blocks, QSize size) {
  TMetadataBlocks out;
  if (!blocks.exif.isEmpty()) {
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    const Exiv2::ExifData exif = ExifForSize(blocks.exif, size, order);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    out.exif = ToBytes(blob.data(), blob.size());
  }
  if (!blocks.xmp.isEmpty()) {
    out.xmp = AdjustedXmp(blocks.xmp.toStdString(), size, false).value_or(QByteArray());
  }
  out.iptc = blocks.iptc;
  return out;
}

// --- PNG: the blocks as chunks before the first IDAT -----------------------------------------

void PutBig32(QByteArray& out, std::uint32_t value) {
  const std::array<char, 4> bytes = {char(value >> 24), char(value >> 16), char(value >> 8),
                                     char(value)};
  out.append(bytes.data(), 4);
}

void AppendChunk(QByteArray& out, const char* type, const QByteArray& body) {
  PutBig32(out, std::uint32_t(body.size()));
  const qsizetype start = out.size();
  out.append(type, 4);
  out.append(body);
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
  PutBig32(out, std::uint32_t(crc));
}

// IPTC as the text profile common tools write: "\niptc\n<length>\n" and the bytes in hex, 36 a
// line, deflated.
std::optional<QByteArray> IptcProfileChunk(const QByteArray& iptc) {
  QByteArray text = "\niptc\n" + QByteArray::number(iptc.size()).rightJustified(8, ' ') + "\n";
  const QByteArray hex = iptc.toHex();
  for (qsizetype at = 0; at < hex.size(); at += 72) text += hex.mid(at, 72) + "\n";
  uLongf packedSize = compressBound(uLong(text.size()));
  QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(text.constData()), uLong(text.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  packed.truncate(qsizetype(packedSize));
  return QByteArray("Raw profile type iptc\0\0", 23) + packed;
}

// The chunks that carry the blocks in a PNG file whose picture has the size, in the order they go
// before its picture data.
std::optional<QByteArray> PngChunksOf(const TMetadataBlocks& source, QSize size,
                                      std::string& reason) {
  TMetadataBlocks blocks;
  {
    std::vector<std::string> reported;
    const TLibraryCall call(reported);
    blocks = Fitted(source, size);
  }
  QByteArray chunks;
  if (!blocks.exif.isEmpty()) AppendChunk(chunks, "eXIf", blocks.exif);
  if (!blocks.xmp.isEmpty()) {
    AppendChunk(chunks, "iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + blocks.xmp);
  }
  if (!blocks.iptc.isEmpty()) {
    const std::optional<QByteArray> body = IptcProfileChunk(blocks.iptc);
    if (!body) {
      reason = "the IPTC block could not be compressed";
      return std::nullopt;
    }
    AppendChunk(chunks, "zTXt", *body);
  }
  return chunks;
}

// --- JPEG, WebP and TIFF: through libexiv2 ------------------------------------------------

std::optional<QByteArray> LibraryWithBlocks(const QByteArray& file, const TMetadataBlocks& blocks,
                                            bool iptc, std::string& reason) {
  std::vector<std::string> reported;
  const TLibraryCall call(reported);
  try {
    auto target = Exiv2::ImageFactory::open(Data(file), long(file.size()));
    target->readMetadata();
    const QSize size(target->pixelWidth(), target->pixelHeight());
    if (!blocks.exif.isEmpty()) {
      // The target's own entries (a TIFF's structure) stay unless the source has them too.
      Exiv2::ByteOrder order = Exiv2::littleEndian;
      const Exiv2::ExifData source = ExifForSize(blocks.exif, size, order);
      std::set<std::string> sourceKeys;
      for (const Exiv2::Exifdatum& datum : source) sourceKeys.insert(datum.key());
      Exiv2::ExifData exif;
      for (const Exiv2::Exifdatum& datum : target->exifData()) {
        if (sourceKeys.count(datum.key()) == 0) exif.add(datum);
      }
      for (const Exiv2::Exifdatum& datum : source) exif.add(datum);
      target->setExifData(exif);
    }
    if (!blocks.xmp.isEmpty()) {
      if (std::optional<QByteArray> xmp = AdjustedXmp(blocks.xmp.toStdString(), size, false)) {
        target->setXmpPacket(xmp->toStdString());
        target->writeXmpFromPacket(true);
      }
    }
    if (iptc && !blocks.iptc.isEmpty()) {
      Exiv2::IptcData data;
      if (Exiv2::IptcParser::decode(data, Data(blocks.iptc), std::uint32_t(blocks.iptc.size())) ==
          0) {
        target->setIptcData(data);
      }
    }
    target->writeMetadata();
    Exiv2::BasicIo& io = target->io();
    if (io.open() != 0) throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, "memory");
    QByteArray out(qsizetype(io.size()), Qt::Uninitialized);
    const long read = io.read(reinterpret_cast<Exiv2::byte*>(out.data()), long(out.size()));
    io.close();
    if (read != long(out.size())) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
    return out;
  } catch (const Exiv2::AnyError& e) {
    reason = e.what();
    return std::nullopt;
  }
}

// The formats whose files get the blocks once they are encoded. Any other format that holds them
// (AVIF) has its encoder put them in, from BlocksForWrittenPicture.
bool PutInAfterEncoding(const TPictureFormat& format) {
  return format.name == "JPEG" || format.name == "PNG" || format.name == "WebP" ||
         format.name == "TIFF";
}

bool WriteAll(QIODevice& out, const QByteArray& bytes, TError& error) {
  if (out.write(bytes) == bytes.size()) return true;
  error.reason = out.errorString().toStdString();
  return false;
}

// A PNG of the source's header and only those of its chunks that hold metadata, each within its
// block's limit: what libexiv2 reads of a PNG. It inflates every text chunk, whatever its keyword,
// and gives up on the whole file at one beyond 128 KiB.
QByteArray PngMetadataChunks(Bytes file, std::vector<std::string>& leftOut) {
  QByteArray out(reinterpret_cast<const char*>(file.data()), 8);
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint8_t* p = file.data() + at;
    const std::size_t length =
        (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
    if (length > file.size() - at - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(p + 4), 4);
    const std::string_view body(reinterpret_cast<const char*>(p + 8), length);
    const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
    const std::string_view keyword = body.substr(0, body.find('\0'));
    const bool metadataText =
        text && (keyword == "XML:com.adobe.xmp" || keyword.rfind("Raw profile type ", 0) == 0);
    if (type == "IEND") break;
    if (type == "eXIf" && qsizetype(length) > kExifBlockLimit) {
      leftOut.push_back("EXIF (the EXIF block is larger than " +
                        std::to_string((kExifBlockLimit + 1023) >> 10) + " KiB)");
    } else if (metadataText && qsizetype(length) > kXmpBlockLimit) {
      leftOut.push_back(std::string(keyword) + " (the text chunk is larger than " +
                        std::to_string(kXmpBlockLimit >> 10) + " KiB)");
    } else if (type == "IHDR" || type == "eXIf" || metadataText) {
      out.append(reinterpret_cast<const char*>(p), qsizetype(length) + 12);
    }
    at += length + 12;
  }
  out.append("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  return out;
}

}  // namespace

void KeepSourceMetadata(Bytes file, QImage& image) {
  std::vector<std::string> reported;
  const TLibraryCall call(reported);
  TMetadataBlocks blocks;
  std::vector<std::string> leftOut;
  try {
    const int type = Exiv2::ImageFactory::getType(file.data(), long(file.size()));
    if (type != Exiv2::ImageType::jpeg && type != Exiv2::ImageType::png &&
        type != Exiv2::ImageType::webp && type != Exiv2::ImageType::tiff &&
        type != Exiv2::ImageType::bmff) {
      return;
    }
    // WebP's reader shows the pixels as stored; the others turn them by the orientation.
    const bool turned = type != Exiv2::ImageType::webp;
    const QByteArray chunks =
        type == Exiv2::ImageType::png ? PngMetadataChunks(file, leftOut) : QByteArray();
    auto source = type == Exiv2::ImageType::png
                      ? Exiv2::ImageFactory::open(Data(chunks), long(chunks.size()))
                      : Exiv2::ImageFactory::open(file.data(), long(file.size()));
    source->readMetadata();
    std::string why;
    if (const std::string damage = ExifError(reported); !damage.empty()) {
      leftOut.push_back("EXIF (" + damage + ")");
    } else if (std::optional<QByteArray> exif = KeptExif(*source, turned, why)) {
      blocks.exif = *exif;
      if (!why.empty()) leftOut.push_back("EXIF " + why);
    } else {
      leftOut.push_back("EXIF (" + why + ")");
    }
    const std::string& packet = source->xmpPacket();
    if (qsizetype(packet.size()) > kXmpBlockLimit) {
      leftOut.push_back("XMP (the packet is larger than " + std::to_string(kXmpBlockLimit >> 10) +
                        " KiB)");
    } else if (!packet.empty()) {
      if (std::optional<QByteArray> xmp = AdjustedXmp(packet, std::nullopt, turned)) {
        blocks.xmp = *xmp;
      } else {
        leftOut.push_back("XMP (the packet cannot be read)");
      }
    }
    if (!source->iptcData().empty()) {
      const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(source->iptcData());
      if (iptc.size_ > kIptcBlockLimit) {
        leftOut.push_back("IPTC (the block is larger than " +
                          std::to_string(kIptcBlockLimit >> 10) + " KiB)");
      } else if (iptc.size_ > 0) {
        blocks.iptc = ToBytes(iptc.pData_, std::size_t(iptc.size_));
      }
    }
  } catch (const Exiv2::AnyError& e) {
    blocks = {};
    leftOut = {std::string("EXIF, XMP and IPTC (") + e.what() + ")"};
  }
  if (!blocks.exif.isEmpty()) image.setText(ExifKey(), QString::fromLatin1(blocks.exif.toBase64()));
  if (!blocks.xmp.isEmpty()) image.setText(XmpKey(), QString::fromLatin1(blocks.xmp.toBase64()));
  if (!blocks.iptc.isEmpty()) image.setText(IptcKey(), QString::fromLatin1(blocks.iptc.toBase64()));
  for (const std::string& what : leftOut) {
    AddLoadNotice(image, "metadata left out: the source's " + what);
  }
}

TMetadataBlocks SourceMetadata(const QImage& image) {
  return {QByteArray::fromBase64(image.text(ExifKey()).toLatin1()),
          QByteArray::fromBase64(image.text(XmpKey()).toLatin1()),
          QByteArray::fromBase64(image.text(IptcKey()).toLatin1())};
}

TMetadataBlocks BlocksForWrittenPicture(const TMetadataBlocks& blocks, QSize size) {
  std::vector<std::string> reported;
  const TLibraryCall call(reported);
  try {
    return Fitted(blocks, size);
  } catch (const Exiv2::AnyError&) {
    return {};
  }
}

TMetadataBlocks BlocksToPutIn(const QImage& image, const TConversionSettings& settings) {
  const unsigned carries = settings.format->carries;
  TMetadataBlocks blocks;
  if (!settings.stripMetadata && (carries & kCarriesMetadata) &&
      PutInAfterEncoding(*settings.format)) {
    blocks = SourceMetadata(image);
  }
  if (!(carries & kCarriesIptc)) blocks.iptc.clear();
  return blocks;
}

QByteArray PngMetadataChunks(const QImage& image, const TConversionSettings& settings, QSize size,
                             std::string& notice) {
  const TMetadataBlocks blocks = BlocksToPutIn(image, settings);
  if (blocks.Empty()) return {};
  std::string reason;
  std::optional<QByteArray> chunks;
  try {
    chunks = PngChunksOf(blocks, size, reason);
  } catch (const Exiv2::AnyError& e) {
    reason = e.what();
  }
  if (!chunks) notice = "metadata left out: " + reason;
  return chunks.value_or(QByteArray());
}

bool EncodeWithMetadata(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                        TError& error, std::string& notice) {
  // A PNG's blocks are chunks of its own, written with the picture rather than put into a copy
  // of the whole file afterwards.
  if (settings.format->encode == EncodeAsPng && !image.isNull()) {
    return EncodeAsPngWithChunks(image, settings, out, error,
                                 PngMetadataChunks(image, settings, image.size(), notice));
  }
  const TMetadataBlocks blocks = BlocksToPutIn(image, settings);
  if (blocks.Empty()) return EncodePicture(image, settings, out, error);

  QBuffer encoded;
  encoded.open(QIODevice::WriteOnly);
  if (!EncodePicture(image, settings, encoded, error)) return false;
  return WriteWithBlocks(encoded.data(), blocks, settings, out, error, notice);
}

bool WriteWithBlocks(const QByteArray& bytes, const TMetadataBlocks& blocks,
                     const TConversionSettings& settings, QIODevice& out, TError& error,
                     std::string& notice) {
  std::string reason;
  std::optional<QByteArray> with;
  try {
    with = LibraryWithBlocks(bytes, blocks, settings.format->carries & kCarriesIptc, reason);
  } catch (const Exiv2::AnyError& e) {
    reason = e.what();
  }
  if (with) return WriteAll(out, *with, error);
  notice = "metadata left out: " + reason;
  return WriteAll(out, bytes, error);
}

std::string MetadataLeftOut(const QImage& image, const TConversionSettings& settings) {
  if (settings.stripMetadata) return {};
  const TMetadataBlocks blocks = SourceMetadata(image);
  const unsigned carries = settings.format->carries;
  const std::string name(settings.format->name);
  // "an AVIF file", "a BMP file"
  const std::string file =
      std::string(name.find_first_of("AEIO") == 0 ? "an " : "a ") + name + " file";
  if (!(carries & kCarriesMetadata) && !blocks.Empty()) {
    return "metadata left out: " + file + " cannot hold EXIF, XMP or IPTC";
  }
  if ((carries & kCarriesMetadata) && !(carries & kCarriesIptc) && !blocks.iptc.isEmpty()) {
    return "IPTC left out: " + file + " cannot hold it (its XMP can)";
  }
  return {};
}

}  // namespace fexo

#pragma GCC diagnostic pop
