// WebP reading and writing through libwebp: the first frame of animations, alpha and the ICC
// profile kept, sizes and memory checked before any pixel is made.
#include "engine/WebpCodec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <QIODevice>
#include <QPainter>
#include <memory>
#include <string>

#include "engine/JpegCodec.h"
#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"

namespace fexo {

namespace {

// The largest side a WebP file can hold.
constexpr int kMaxSide = 16383;

// Releases the demuxer on every return from ReadWebp.
struct DemuxDeleter {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// Decodes one bitstream (a still picture or an animation frame's) into a new picture.
std::optional<QImage> DecodeBitstream(Bytes data, TError& error) {
  // The header alone gives the size and whether there is alpha, so the picture can be made at its
  // size before any decoding.
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) {
    error.reason = "the WebP picture data is damaged or cut short";
    return std::nullopt;
  }
  auto image =
      NewPicture(features.width, features.height,
                 features.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888, error);
  if (!image) return std::nullopt;
  // Little-endian 32-bit pixels hold blue, green, red, alpha in memory: libwebp's BGRA. Opaque
  // pictures take three bytes a pixel, as the encoders read them.
  const auto decode = features.has_alpha ? WebPDecodeBGRAInto : WebPDecodeRGBInto;
  // The decoder writes straight into the picture's memory using its stride, so padded Qt lines are
  // respected; it returns null when the data fails to decode.
  if (!decode(data.data(), data.size(), image->bits(), std::size_t(image->sizeInBytes()),
              int(image->bytesPerLine()))) {
    error.reason = "the WebP picture data is damaged or cut short";
    return std::nullopt;
  }
  return image;
}

}  // namespace

std::optional<QImage> ReadWebp(Bytes data, TError& error) {
  const WebPData whole{data.data(), data.size()};
  // The demuxer works over data in place, so data must stay alive while the demuxer and the
  // frame's bytes are used.
  const Demuxer demuxer(WebPDemux(&whole));
  if (!demuxer) {
    error.reason = NotThisKind(data, "WebP", "the WebP file's structure is damaged or cut short");
    return std::nullopt;
  }
  const int frames = int(WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT));
  WebPIterator frame;
  // libwebp numbers frames from 1, so frame 1 is the first.
  if (frames < 1 || !WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
    error.reason = "the WebP file holds no picture";
    return std::nullopt;
  }
  // The fragment points into data, not into the iterator, so it stays valid once the iterator is
  // released; the offsets are copied before that release too.
  const Bytes bitstream(frame.fragment.bytes, frame.fragment.size);
  const int x = frame.x_offset;
  const int y = frame.y_offset;
  WebPDemuxReleaseIterator(&frame);
  std::optional<QImage> image = DecodeBitstream(bitstream, error);
  if (!image) return std::nullopt;
  if (frames > 1) {
    // The first frame on the animation's canvas, which is transparent where the frame is not.
    const int width = int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH));
    const int height = int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT));
    // A frame that already fills the whole canvas from the top-left corner is kept as decoded.
    if (width != image->width() || height != image->height() || x != 0 || y != 0) {
      auto canvas = NewPicture(width, height, QImage::Format_ARGB32, error);
      if (!canvas) return std::nullopt;
      QPainter painter(&*canvas);
      // Source mode copies the frame's pixels, alpha included, instead of blending them over the
      // canvas.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(x, y, *image);
      painter.end();
      image = std::move(canvas);
    }
    AddLoadNotice(*image, "animation: first of " + std::to_string(frames) + " frames");
  }
  WebPChunkIterator icc;
  // Chunk numbers also start at 1; without an ICCP chunk the picture is given no profile.
  if (WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &icc)) {
    SetIccProfile(*image, QByteArray(reinterpret_cast<const char*>(icc.chunk.bytes),
                                     qsizetype(icc.chunk.size)));
    WebPDemuxReleaseChunkIterator(&icc);
  }
  return image;
}

std::optional<TAnnouncedPicture> WebpAnnounced(Bytes head) {
  WebPBitstreamFeatures features;
  // Works from the first bytes only, and fails when they do not hold the header.
  if (WebPGetFeatures(head.data(), head.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  const auto width = std::uint64_t(features.width);
  const auto height = std::uint64_t(features.height);
  // Memory is counted at four bytes a pixel: 1,000 × 500 gives 2,000,000 bytes.
  return TAnnouncedPicture{width * height * 4, width, height, true};
}

namespace {

struct PictureDeleter {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

struct MuxDeleter {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// The encoded file with the profile added as its ICCP chunk.
bool WithProfile(const WebPMemoryWriter& encoded, const QByteArray& profile, WebPData& out) {
  const WebPData bitstream{encoded.mem, encoded.size};
  // The 1 arguments tell the mux to copy the bitstream and the chunk, so it holds no pointer into
  // encoded or profile. Assembling writes a new buffer to out, which the caller frees with
  // WebPFree.
  const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&bitstream, 1));
  if (!mux) return false;
  const WebPData icc{reinterpret_cast<const uint8_t*>(profile.constData()),
                     std::size_t(profile.size())};
  return WebPMuxSetChunk(mux.get(), "ICCP", &icc, 1) == WEBP_MUX_OK &&
         WebPMuxAssemble(mux.get(), &out) == WEBP_MUX_OK;
}

}  // namespace

// Both sides are measured against kMaxSide, 16,383.
std::string WebpTooLarge(const TAnnouncedPicture& picture) {
  return SidesTooLarge(picture, "a WebP file", kMaxSide);
}

bool EncodeAsWebp(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                  TError& error) {
  // Refused before a copy of the picture is prepared for a file that cannot hold it.
  error.reason = WebpTooLarge(
      {0, std::uint64_t(image.width()), std::uint64_t(image.height()), !image.isGrayscale()});
  // An empty reason means both sides fit.
  if (!error.reason.empty()) return false;
  // Both formats hold four bytes a pixel, in blue, green, red, then alpha or padding order on
  // little-endian machines, which is what the BGRA and BGRX imports below read.
  const QImage prepared =
      PrepareForFormat(image, kCarriesAlpha | kCarriesColourProfile)
          .convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (prepared.isNull()) {
    error.reason = "not enough memory to prepare the picture";
    return false;
  }
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    error.reason = "the WebP encoder cannot be set up";
    return false;
  }
  // Lossless WebP reads the quality as how hard it works for a smaller file.
  config.quality = float(settings.quality);
  config.lossless = settings.lossless ? 1 : 0;
  picture.width = prepared.width();
  picture.height = prepared.height();
  picture.use_argb = 1;
  // Holds the stack picture; its deleter frees only the buffers the import allocates inside it, on
  // every return from here on.
  const std::unique_ptr<WebPPicture, PictureDeleter> owned(&picture);
  const auto* pixels = prepared.constBits();
  const int stride = int(prepared.bytesPerLine());
  const bool imported = prepared.hasAlphaChannel()
                            ? WebPPictureImportBGRA(&picture, pixels, stride)
                            : WebPPictureImportBGRX(&picture, pixels, stride);
  if (!imported) {
    error.reason = "not enough memory to encode the picture";
    return false;
  }
  WebPMemoryWriter encoded;
  WebPMemoryWriterInit(&encoded);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &encoded;
  const bool done = WebPEncode(&config, &picture) != 0;
  // Taken only after encoding, because the writer grows and moves encoded.mem while WebPEncode
  // runs.
  const std::unique_ptr<uint8_t, void (*)(void*)> memory(encoded.mem, WebPFree);
  if (!done) {
    error.reason = "the WebP encoder failed (error " + std::to_string(picture.error_code) + ")";
    return false;
  }
  const QByteArray profile = IccProfile(image);
  WebPData assembled{nullptr, 0};
  // If any mux step fails, the file is written without its profile.
  const bool withProfile = !profile.isEmpty() && WithProfile(encoded, profile, assembled);
  const std::unique_ptr<uint8_t, void (*)(void*)> assembledMemory(
      const_cast<uint8_t*>(assembled.bytes), WebPFree);
  const char* bytes = reinterpret_cast<const char*>(withProfile ? assembled.bytes : encoded.mem);
  const qint64 size = qint64(withProfile ? assembled.size : encoded.size);
  // A short or failed write reports the device's own error.
  if (out.write(bytes, size) != size) {
    error.reason = out.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace fexo
