// JPEG reading and writing through libjpeg-turbo: rows decoded straight into the picture,
// truncation and damage reported with the library's own reason, optimised Huffman coding.
#include "engine/JpegCodec.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <QIODevice>
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/JpegLibraryHooks.h"
#include "engine/KeptBuffer.h"
#include "engine/PictureIO.h"
#include "engine/PictureMemory.h"
#include "engine/PictureMetadata.h"

namespace fexo {

namespace {

// Comments kept from a file, and written into one, in all.
constexpr std::size_t kCommentLimit = std::size_t{64} * 1024;

// The library's errors end in a jump back to the call with the message kept; its warnings are
// kept too, and the one that says the data ran out ends the decode at once, so a cut file never
// costs the time of decoding its missing part as grey.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool ranOut = false;
};

void OnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  if (info->err->msg_code == JWRN_JPEG_EOF) {
    manager->ranOut = true;
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
  }
  ++info->err->num_warnings;
}

void Silent(j_common_ptr) {}

void InstallErrors(ErrorManager& manager) {
  jpeg_std_error(&manager.base);
  manager.base.error_exit = OnError;
  manager.base.emit_message = OnMessage;
  manager.base.output_message = Silent;
  manager.message[0] = '\0';
}

int Orientation(jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      return ExifOrientation({m->data + 6, m->data_length - 6});
    }
  }
  return 0;
}

using Texts = std::vector<std::pair<QString, QString>>;

// Comments become text entries: "key: value" pairs as written by common tools, else one
// "Description"; at most kCommentLimit bytes in all.
void ReadComments(jpeg_decompress_struct& info, Texts& texts) {
  std::size_t total = 0;
  QString description;
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker != JPEG_COM || m->data_length == 0) continue;
    if (total + m->data_length > kCommentLimit) break;
    total += m->data_length;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length));
    const qsizetype colon = text.indexOf(QStringLiteral(": "));
    if (colon > 0 && colon < 80 && !text.left(colon).contains(u'\n')) {
      texts.emplace_back(text.left(colon), text.mid(colon + 2));
    } else {
      description += (description.isEmpty() ? QString() : QStringLiteral("\n")) + text;
    }
  }
  if (!description.isEmpty()) texts.emplace_back(QStringLiteral("Description"), description);
}

QByteArray IccBytes(jpeg_decompress_struct& info) {
  JOCTET* data = nullptr;
  unsigned int length = 0;
  if (!jpeg_read_icc_profile(&info, &data, &length) || !data) return {};
  QByteArray profile(reinterpret_cast<const char*>(data), qsizetype(length));
  std::free(data);
  return profile;
}

// A Huffman-coded file spends at least one bit on every 8 x 8 block of its first component, so a
// file smaller than that cannot hold the picture it declares.
bool TooSmallForItsSize(const jpeg_decompress_struct& info, std::size_t fileBytes) {
  if (info.arith_code) return false;
  const std::uint64_t blocks =
      std::uint64_t((info.image_width + 7) / 8) * ((info.image_height + 7) / 8);
  const int h = std::max(1, info.comp_info[0].h_samp_factor);
  const int v = std::max(1, info.comp_info[0].v_samp_factor);
  const int hmax = std::max(1, info.max_h_samp_factor);
  const int vmax = std::max(1, info.max_v_samp_factor);
  const std::uint64_t firstComponentBlocks =
      blocks * std::uint64_t(h * v) / std::uint64_t(hmax * vmax);
  return firstComponentBlocks / 8 > fileBytes;
}

// Scans may go over the picture's blocks this many times in all: a progressive picture needs a
// handful of passes (ten for the usual scripts), while each scan costs a pass however few bytes
// it holds.
constexpr std::uint64_t kMaxScanPasses = 100;

// Blocks of a scan that a legitimate stream may still decode once its coded data has run into the
// next marker: the Huffman decoder reads a few bytes ahead, and a progressive scan's last run of
// empty blocks, up to 32767 of them, follows its last coded bits.
constexpr std::uint64_t kReadAheadBlocks = 64;
constexpr std::uint64_t kLongestEmptyRun = 32767;
// Arithmetic coders drop the zero bytes that end their data, so flat rows at the end of a
// picture cost no bytes at all: there a scan may decode as many blocks after its data as before,
// or 16 megapixels' worth, whichever is more.
constexpr std::uint64_t kFreeArithmeticTail = std::uint64_t{4096} * 4096 / 64;

// Watches the decode as the library goes: scans that would go over the picture's blocks too
// often, or that go on decoding rows after their coded data has run out, end it with a refusal.
struct Watch {
  jpeg_progress_mgr base{};
  int scan = 0;              // the scan counted last
  std::uint64_t blocks = 0;  // blocks of all components
  std::uint64_t visits = 0;  // blocks the scans so far go over
  int ranOutScan = 0;        // the scan whose data ran out, with the rows it had reached
  std::uint64_t rowsReached = 0;
  std::string refusal;
};

std::uint64_t BlocksPerRowOfScan(const jpeg_decompress_struct& info) {
  if (info.comps_in_scan == 1) {
    const jpeg_component_info& c = *info.cur_comp_info[0];
    return std::uint64_t(c.width_in_blocks) * std::uint64_t(std::max(1, c.v_samp_factor));
  }
  return std::uint64_t(info.MCUs_per_row) * std::uint64_t(std::max(1, info.blocks_in_MCU));
}

// True when the scan's coded data has ended at a marker (not a restart marker) with more of the
// scan left to decode than a legitimate stream leaves.
bool RanOut(const jpeg_decompress_struct& info) {
  const int marker = info.unread_marker;
  if (marker == 0 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7)) return false;
  if (info.input_iMCU_row >= info.total_iMCU_rows) return false;
  const std::uint64_t perRow = BlocksPerRowOfScan(info);
  const std::uint64_t decoded = std::uint64_t(info.input_iMCU_row) * perRow;
  const std::uint64_t left = std::uint64_t(info.total_iMCU_rows - info.input_iMCU_row) * perRow;
  std::uint64_t allowed = kReadAheadBlocks + (info.progressive_mode ? kLongestEmptyRun : 0);
  if (info.arith_code) allowed = std::max({allowed, decoded, kFreeArithmeticTail});
  return left > allowed;
}

void OnProgress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* watch = reinterpret_cast<Watch*>(info->progress);
  if (watch->blocks == 0) {
    for (int ci = 0; ci < info->num_components; ++ci) {
      const jpeg_component_info& c = info->comp_info[ci];
      watch->blocks += std::uint64_t(c.width_in_blocks) * c.height_in_blocks;
    }
  }
  if (info->input_scan_number != watch->scan && info->comps_in_scan > 0) {
    watch->scan = info->input_scan_number;
    for (int ci = 0; ci < info->comps_in_scan; ++ci) {
      const jpeg_component_info& c = *info->cur_comp_info[ci];
      watch->visits += std::uint64_t(c.width_in_blocks) * c.height_in_blocks;
    }
    if (watch->visits > kMaxScanPasses * watch->blocks) {
      watch->refusal = "too many scans: by scan " + std::to_string(watch->scan) +
                       " they go over the picture's blocks more than " +
                       std::to_string(kMaxScanPasses) + " times";
    }
  }
  if (watch->refusal.empty() && RanOut(*info)) {
    watch->ranOutScan = info->input_scan_number;
    watch->rowsReached = std::uint64_t(info->input_iMCU_row) * info->max_v_samp_factor * DCTSIZE;
    watch->refusal = "ran out";  // worded by the caller, which knows the picture
  }
  if (!watch->refusal.empty()) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
  }
}

// What the markers say beside the pixels; read before the decode ends, which frees them.
struct Metadata {
  QByteArray profile;
  int orientation = 0;
  Texts texts;
};

struct Decoder {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  Watch watch;
  JpegLibraryHooks hooks;
  bool created = false;
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Where the decoded rows go: the whole picture's memory, or a band handed on as it fills.
class RowTarget {
 public:
  enum class Start { Go, Declined, NoMemory };

  virtual ~RowTarget() = default;
  // Once the header and the output size are known.
  virtual Start Begin(const jpeg_decompress_struct& info, const Metadata& meta, bool grey) = 0;
  // Memory for output row y, of BytesPerLine() bytes; rows are asked for in order, a few at once.
  virtual uchar* Row(std::uint32_t y) = 0;
  virtual std::size_t BytesPerLine() const = 0;
  // Rows first to first + count - 1 are decoded.
  virtual void Decoded(std::uint32_t first, std::uint32_t count) = 0;
};

// Rows decoded into the whole picture, on kept picture memory.
class WholePicture final : public RowTarget {
 public:
  Start Begin(const jpeg_decompress_struct& info, const Metadata&, bool grey) override {
    image = NewPicture(int(info.output_width), int(info.output_height),
                       grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    return image.isNull() ? Start::NoMemory : Start::Go;
  }
  uchar* Row(std::uint32_t y) override { return image.scanLine(int(y)); }
  std::size_t BytesPerLine() const override { return std::size_t(image.bytesPerLine()); }
  void Decoded(std::uint32_t, std::uint32_t) override {}

  QImage image;
};

// Rows decoded at most this many at a time.
constexpr std::uint32_t kRowsPerRead = 4;

// The decode itself, apart from every object with a destructor: a jump out of the library
// passes only through this function's plain data.
bool Decode(Decoder& d, Bytes data, RowTarget& target, Metadata& meta, std::string& reason,
            std::uint32_t& rowsDone, bool& declined) {
  jpeg_decompress_struct& info = d.info;
  if (setjmp(d.errors.jump)) {
    reason = d.errors.message;
    return false;
  }
  jpeg_create_decompress(&info);
  d.created = true;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);
  jpeg_save_markers(&info, JPEG_COM, 0xffff);
  info.mem->max_memory_to_use = long(kAllocationLimitMiB) * 1024 * 1024;
  jpeg_read_header(&info, TRUE);
  meta.profile = IccBytes(info);
  meta.orientation = Orientation(info);
  ReadComments(info, meta.texts);
  const std::uint64_t bytes = std::uint64_t(info.image_width) * info.image_height * 4;
  if (bytes >= std::uint64_t(kAllocationLimitMiB) * 1024 * 1024) {
    reason = "the picture of " + std::to_string(info.image_width) + " x " +
             std::to_string(info.image_height) + " pixels needs " + std::to_string(bytes >> 20) +
             " MiB, more than the limit of " + DecodeLimitText();
    return false;
  }
  if (TooSmallForItsSize(info, data.size())) {
    reason = "truncated: a file of " + std::to_string(data.size()) +
             " bytes cannot hold the picture of " + std::to_string(info.image_width) + " x " +
             std::to_string(info.image_height) + " pixels it declares";
    return false;
  }
  d.hooks.InstallMemory(&info);
  d.watch.base.progress_monitor = OnProgress;
  info.progress = &d.watch.base;
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  // The target is asked before the decode starts, which for a picture in several scans already
  // decodes them all.
  jpeg_calc_output_dimensions(&info);
  switch (target.Begin(info, meta, grey)) {
    case RowTarget::Start::Go:
      break;
    case RowTarget::Start::Declined:
      declined = true;
      return false;
    case RowTarget::Start::NoMemory:
      reason = "not enough memory for a picture of " + std::to_string(info.output_width) + " x " +
               std::to_string(info.output_height) + " pixels";
      return false;
  }
  jpeg_start_decompress(&info);
  const std::size_t used = std::size_t(info.output_width) * (grey ? 1 : 4);
  const std::size_t bytesPerLine = target.BytesPerLine();
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[kRowsPerRead];
    const std::uint32_t first = info.output_scanline;
    const int count = int(std::min<std::uint32_t>(kRowsPerRead, info.output_height - first));
    for (int i = 0; i < count; ++i) rows[i] = target.Row(first + std::uint32_t(i));
    const std::uint32_t got = jpeg_read_scanlines(&info, rows, JDIMENSION(count));
    for (std::uint32_t i = 0; i < got; ++i) {
      uchar* row = rows[i];
      if (cmyk) {
        // Stored inverted, as Adobe writes it: each channel times black.
        for (std::uint32_t x = 0; x < info.output_width; ++x) {
          uchar* p = row + 4 * std::size_t(x);
          const int k = p[3];
          const QRgb rgb = qRgb(k * p[0] / 255, k * p[1] / 255, k * p[2] / 255);
          std::memcpy(p, &rgb, 4);
        }
      }
      if (bytesPerLine > used) std::memset(row + used, 0, bytesPerLine - used);
    }
    target.Decoded(first, got);
    rowsDone = info.output_scanline;
    if (got == 0) break;
  }
  jpeg_finish_decompress(&info);
  return true;
}

// What the picture carries beside its pixels, from the markers read.
void PutProperties(const Metadata& meta, const jpeg_decompress_struct& info, QImage& image) {
  SetIccProfile(image, meta.profile);
  if (info.density_unit == 1 || info.density_unit == 2) {
    const double perMetre = info.density_unit == 1 ? 100.0 / 2.54 : 100.0;
    image.setDotsPerMeterX(int(std::lround(info.X_density * perMetre)));
    image.setDotsPerMeterY(int(std::lround(info.Y_density * perMetre)));
  }
  for (const auto& [key, value] : meta.texts) image.setText(key, value);
}

// Why a decode failed, in the words a reader's refusal uses.
void Refusal(const Decoder& d, std::uint32_t rows, std::string reason, TError& error) {
  if (d.watch.ranOutScan > 0) {
    error.reason = TruncatedRows(
        std::int64_t(std::min<std::uint64_t>(d.watch.rowsReached, d.info.image_height)),
        d.info.image_height);
    if (d.info.progressive_mode || d.watch.ranOutScan > 1) {
      error.reason += " in scan " + std::to_string(d.watch.ranOutScan);
    }
    return;
  }
  if (!d.watch.refusal.empty()) {
    error.kind = TErrorKind::Limit;
    error.reason = d.watch.refusal;
    return;
  }
  if (d.errors.ranOut) {
    reason = d.info.image_height == 0  ? "truncated: the file ends inside its headers"
             : d.info.progressive_mode ? "truncated: the data ends before the picture's last scan"
                                       : TruncatedRows(rows, d.info.image_height);
  }
  error.reason = std::move(reason);
}

bool StartsAsJpeg(Bytes data, TError& error) {
  if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8) return true;
  error.reason = NotThisKind(data, "JPEG",
                             "not a JPEG file: it starts with bytes " + HexBytes(data) +
                                 " instead of the JPEG start marker ff d8");
  return false;
}

// Rows decoded into a band of a few rows and handed on as they come; the picture's properties
// and size go first.
class Band final : public RowTarget {
 public:
  Band(const TBandStart& start, const TBandRow& row) : start_(start), row_(row) {}

  Start Begin(const jpeg_decompress_struct& info, const Metadata& meta, bool grey) override {
    const QImage::Format format = grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    QImage properties(1, 1, format);
    band_ = QImage(int(info.output_width), int(kRowsPerRead), format);
    if (properties.isNull() || band_.isNull()) return Start::NoMemory;
    PutProperties(meta, info, properties);
    const QSize size(int(info.output_width), int(info.output_height));
    return meta.orientation <= 1 && start_(properties, size) ? Start::Go : Start::Declined;
  }
  uchar* Row(std::uint32_t y) override { return band_.scanLine(int(y % kRowsPerRead)); }
  std::size_t BytesPerLine() const override { return std::size_t(band_.bytesPerLine()); }
  void Decoded(std::uint32_t first, std::uint32_t count) override {
    for (std::uint32_t y = first; y < first + count; ++y) row_(Row(y));
  }

 private:
  const TBandStart& start_;
  const TBandRow& row_;
  QImage band_;
};

}  // namespace

std::optional<QImage> ReadJpeg(Bytes data, TError& error) {
  if (!StartsAsJpeg(data, error)) return std::nullopt;
  Decoder d;
  InstallErrors(d.errors);
  d.info.err = &d.errors.base;
  WholePicture target;
  Metadata meta;
  std::string reason;
  std::uint32_t rows = 0;
  bool declined = false;
  if (!Decode(d, data, target, meta, reason, rows, declined)) {
    Refusal(d, rows, std::move(reason), error);
    return std::nullopt;
  }
  QImage& image = target.image;
  PutProperties(meta, d.info, image);
  return meta.orientation > 1 ? Oriented(image, meta.orientation) : image;
}

TBandRead ReadJpegRows(Bytes data, const TBandStart& start, const TBandRow& row, TError& error) {
  if (!StartsAsJpeg(data, error)) return TBandRead::Failed;
  Decoder d;
  InstallErrors(d.errors);
  d.info.err = &d.errors.base;
  Band target(start, row);
  Metadata meta;
  std::string reason;
  std::uint32_t rows = 0;
  bool declined = false;
  if (Decode(d, data, target, meta, reason, rows, declined)) return TBandRead::Done;
  if (declined) return TBandRead::Declined;
  Refusal(d, rows, std::move(reason), error);
  return TBandRead::Failed;
}

namespace {

// Compressed bytes go to the device through a buffer of 64 KiB.
struct DeviceDestination {
  jpeg_destination_mgr base;
  QIODevice* device;
  bool failed = false;
  JOCTET buffer[64 * 1024];
};

void InitDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<DeviceDestination*>(info->dest);
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = sizeof(d->buffer);
}

boolean EmptyBuffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<DeviceDestination*>(info->dest);
  if (d->device->write(reinterpret_cast<const char*>(d->buffer), sizeof(d->buffer)) !=
      qint64(sizeof(d->buffer))) {
    d->failed = true;
  }
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = sizeof(d->buffer);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<DeviceDestination*>(info->dest);
  const qint64 n = qint64(sizeof(d->buffer) - d->base.free_in_buffer);
  if (n > 0 && d->device->write(reinterpret_cast<const char*>(d->buffer), n) != n) d->failed = true;
}

struct Encoder {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  JpegLibraryHooks hooks;
  bool created = false;
  ~Encoder() {
    if (created) jpeg_destroy_compress(&info);
  }
};

// Rows handed to the encoder per call: a group of 16 is what 2 x 2 subsampling consumes at once.
constexpr int kRowsPerCall = 16;

// How the encoder's rows come from the picture's: its own rows as they are, 8-bit alpha flattened
// over white, or palette indexes looked up.
enum class RowSource { Direct, Flatten, Palette, GreyPalette };

struct RowPlan {
  RowSource source = RowSource::Direct;
  J_COLOR_SPACE space = JCS_EXT_BGRX;
  int components = 4;
  std::array<QRgb, 256> colours{};  // Palette: each index's RGB32 pixel
  std::array<uchar, 256> greys{};   // GreyPalette: each index's grey
  bool ready = true;                // false when there was no memory for the palette's tables
};

// Over white, as painting the picture on white does: each channel premultiplied and rounded,
// plus the white that shows through. Byte 3 of each pixel is its alpha, whichever the channel
// order; it comes out as an unused filler byte.
inline uchar Over(int c, int a) {
  const int t = c * a + 128;
  return uchar(((t + (t >> 8)) >> 8) + 255 - a);
}

#ifdef __SSE2__
// Over() on eight 16-bit channels, two pixels, each alpha in its pixel's fourth lane.
inline __m128i OverWhite(__m128i v) {
  const __m128i alpha =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, alpha), _mm_set1_epi16(128));
  const __m128i scaled = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  return _mm_add_epi16(scaled, _mm_sub_epi16(_mm_set1_epi16(255), alpha));
}
#endif

void FlattenRow(const uchar* in, uchar* out, int width) {
  std::ptrdiff_t x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; x + 4 <= width; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    const __m128i lo = OverWhite(_mm_unpacklo_epi8(p, zero));
    const __m128i hi = OverWhite(_mm_unpackhi_epi8(p, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < width; ++x) {
    const uchar* p = in + 4 * x;
    uchar* q = out + 4 * x;
    for (int k = 0; k < 3; ++k) q[k] = Over(p[k], p[3]);
    q[3] = 255;
  }
}

// What each palette index becomes, taken from the picture library's own conversion of all 256
// indexes, so a looked-up row is exactly the row a converted picture would hold.
void PaletteTables(const QImage& image, bool grey, RowPlan& plan) {
  QImage indexes(256, 1, QImage::Format_Indexed8);
  indexes.setColorTable(image.colorTable());
  for (int i = 0; i < 256; ++i) indexes.scanLine(0)[i] = uchar(i);
  const QImage converted =
      indexes.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  if (converted.isNull()) {
    plan.ready = false;
  } else if (grey) {
    std::memcpy(plan.greys.data(), converted.constScanLine(0), 256);
  } else {
    std::memcpy(plan.colours.data(), converted.constScanLine(0), 256 * sizeof(QRgb));
  }
}

RowPlan PlanRows(const QImage& image) {
  RowPlan plan;
  switch (image.format()) {
    case QImage::Format_Grayscale8:
      plan.space = JCS_GRAYSCALE;
      plan.components = 1;
      break;
    case QImage::Format_RGB888:
      plan.space = JCS_EXT_RGB;
      plan.components = 3;
      break;
    case QImage::Format_ARGB32:
      plan.source = RowSource::Flatten;
      break;
    case QImage::Format_RGBA8888:
      plan.source = RowSource::Flatten;
      plan.space = JCS_EXT_RGBX;
      break;
    case QImage::Format_Indexed8:
      if (image.isGrayscale()) {
        plan.source = RowSource::GreyPalette;
        plan.space = JCS_GRAYSCALE;
        plan.components = 1;
      } else {
        plan.source = RowSource::Palette;
      }
      PaletteTables(image, plan.source == RowSource::GreyPalette, plan);
      break;
    default:  // RGB32
      break;
  }
  return plan;
}

// The encoder's row: the source's own, or made in out from the source's row in.
JSAMPROW MakeRow(const uchar* in, int width, const RowPlan& plan, uchar* out) {
  switch (plan.source) {
    case RowSource::Direct:
      return const_cast<uchar*>(in);
    case RowSource::Flatten:
      FlattenRow(in, out, width);
      return out;
    case RowSource::Palette: {
      auto* pixels = reinterpret_cast<QRgb*>(out);
      for (int x = 0; x < width; ++x) pixels[x] = plan.colours[in[x]];
      return out;
    }
    case RowSource::GreyPalette:
      for (int x = 0; x < width; ++x) out[x] = plan.greys[in[x]];
      return out;
  }
  return out;
}

// What a file holds beside its rows, from the picture it is written of.
struct FileParts {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int dotsPerMeterX = 0;
  int dotsPerMeterY = 0;
  QByteArray profile;  // only when its colour model fits the file's
  std::vector<QByteArray> comments;
};

FileParts PartsOf(const QImage& source, const RowPlan& plan, int width, int height) {
  FileParts parts{JDIMENSION(width),      JDIMENSION(height), source.dotsPerMeterX(),
                  source.dotsPerMeterY(), IccProfile(source), JpegComments(source)};
  const bool grey = plan.space == JCS_GRAYSCALE;
  if (parts.profile.size() < 20 || parts.profile.mid(16, 4) != (grey ? "GRAY" : "RGB ")) {
    parts.profile.clear();
  }
  return parts;
}

std::unique_ptr<DeviceDestination> DestinationFor(QIODevice& out) {
  auto dest = std::make_unique<DeviceDestination>();
  dest->base.init_destination = InitDestination;
  dest->base.empty_output_buffer = EmptyBuffer;
  dest->base.term_destination = TermDestination;
  dest->device = &out;
  return dest;
}

// Sets the encoder up as every JPEG file here is written (the quality, optimised Huffman tables,
// the resolution) and writes what goes before the rows: the profile and the comments. Runs under
// the caller's setjmp, and holds nothing a jump out of the library would skip.
void StartEncoder(Encoder& e, const FileParts& parts, const RowPlan& plan, int quality,
                  HuffmanCounting counting, DeviceDestination& dest) {
  jpeg_compress_struct& info = e.info;
  jpeg_create_compress(&info);
  e.created = true;
  e.hooks.InstallMemory(&info);
  info.dest = &dest.base;
  info.image_width = parts.width;
  info.image_height = parts.height;
  info.input_components = plan.components;
  info.in_color_space = plan.space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = TRUE;
  if (parts.dotsPerMeterX > 0 && parts.dotsPerMeterY > 0) {
    info.density_unit = 1;
    info.X_density = UINT16(std::min(65535L, std::lround(parts.dotsPerMeterX * 0.0254)));
    info.Y_density = UINT16(std::min(65535L, std::lround(parts.dotsPerMeterY * 0.0254)));
  }
  jpeg_start_compress(&info, TRUE);
  if (counting == HuffmanCounting::Engine) e.hooks.InstallCounting(&info);
  if (!parts.profile.isEmpty()) {
    jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(parts.profile.constData()),
                           unsigned(parts.profile.size()));
  }
  for (const QByteArray& c : parts.comments) {
    jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(c.constData()),
                      unsigned(c.size()));
  }
}

bool Encode(Encoder& e, const QImage& image, const RowPlan& plan, const FileParts& parts,
            int quality, HuffmanCounting counting, DeviceDestination& dest, uchar* made,
            std::string& reason) {
  jpeg_compress_struct& info = e.info;
  if (setjmp(e.errors.jump)) {
    reason = e.errors.message;
    return false;
  }
  StartEncoder(e, parts, plan, quality, counting, dest);
  const std::size_t madeBytes = std::size_t(image.width()) * std::size_t(plan.components);
  while (info.next_scanline < info.image_height) {
    const int first = int(info.next_scanline);
    const int count = std::min(kRowsPerCall, int(info.image_height) - first);
    JSAMPROW rows[kRowsPerCall];
    for (int i = 0; i < count; ++i) {
      // Rows taken straight from the picture have no made row (and no buffer to point into).
      uchar* madeRow = made ? made + std::size_t(i) * madeBytes : nullptr;
      rows[i] = MakeRow(image.constScanLine(first + i), image.width(), plan, madeRow);
    }
    jpeg_write_scanlines(&info, rows, JDIMENSION(count));
  }
  jpeg_finish_compress(&info);
  return true;
}

// The steps of a file written row by row, each under its own setjmp.
bool BeginRows(Encoder& e, const FileParts& parts, const RowPlan& plan, int quality,
               DeviceDestination& dest, std::string& reason) {
  if (setjmp(e.errors.jump)) {
    reason = e.errors.message;
    return false;
  }
  StartEncoder(e, parts, plan, quality, HuffmanCounting::Engine, dest);
  return true;
}

bool WriteRow(Encoder& e, JSAMPROW row, std::string& reason) {
  if (setjmp(e.errors.jump)) {
    reason = e.errors.message;
    return false;
  }
  jpeg_write_scanlines(&e.info, &row, 1);
  return true;
}

bool FinishRows(Encoder& e, std::string& reason) {
  if (setjmp(e.errors.jump)) {
    reason = e.errors.message;
    return false;
  }
  jpeg_finish_compress(&e.info);
  return true;
}

}  // namespace

bool CanWriteJpegDirectly(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_RGB888 ||
         format == QImage::Format_Grayscale8 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_RGBA8888;
}

std::vector<QByteArray> JpegComments(const QImage& image, int* leftOut) {
  std::vector<QByteArray> comments;
  std::size_t total = 0;
  int left = 0;
  for (const QString& key : image.textKeys()) {
    if (IsInternalKey(key)) continue;
    const QByteArray comment = (key + QStringLiteral(": ") + image.text(key)).toUtf8();
    if (total + std::size_t(comment.size()) > kCommentLimit || comment.size() > 65533) {
      ++left;
      continue;
    }
    total += std::size_t(comment.size());
    comments.push_back(comment);
  }
  if (leftOut) *leftOut = left;
  return comments;
}

std::string JpegTextNotice(const QImage& image) {
  int leftOut = 0;
  if (!image.textKeys().isEmpty()) JpegComments(image, &leftOut);
  if (leftOut == 0) return {};
  return "text left out of the JPEG file: " + std::to_string(leftOut) +
         (leftOut == 1 ? " text entry" : " text entries") + " beyond its " +
         std::to_string(kCommentLimit >> 10) + " KiB of comments";
}

bool WriteJpeg(const QImage& source, int quality, QIODevice& out, TError& error,
               HuffmanCounting counting) {
  QImage image = source;
  const bool palette = image.format() == QImage::Format_Indexed8 && !image.hasAlphaChannel();
  if (!palette && !CanWriteJpegDirectly(image.format())) {
    image = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32
                                   : source.isGrayscale()   ? QImage::Format_Grayscale8
                                                            : QImage::Format_RGB32);
    if (image.isNull()) {
      error.reason = "not enough memory to prepare the picture";
      return false;
    }
  }
  const RowPlan plan = PlanRows(image);
  if (!plan.ready) {
    error.reason = "not enough memory to prepare the picture";
    return false;
  }
  const FileParts parts = PartsOf(source, plan, image.width(), image.height());
  const std::unique_ptr<DeviceDestination> dest = DestinationFor(out);
  // Rows that are made, not taken from the picture, go to a per-thread buffer kept between
  // pictures.
  thread_local KeptBuffer madeRows;
  uchar* made = plan.source == RowSource::Direct
                    ? nullptr
                    : madeRows.Reserve(kRowsPerCall * std::size_t(image.width()) * 4);
  Encoder e;
  InstallErrors(e.errors);
  e.info.err = &e.errors.base;
  std::string reason;
  const bool encoded = Encode(e, image, plan, parts, quality, counting, *dest, made, reason);
  madeRows.Trim();
  if (!encoded) {
    error.reason = "the JPEG encoder failed: " + reason;
    return false;
  }
  if (dest->failed) {
    error.reason = out.errorString().toStdString();
    return false;
  }
  return true;
}

namespace {

// The lookup of a palette picture with alpha: each index's colour over white, as the whole picture
// flattened over white shows it.
RowPlan FlattenedPalette(const QImage& table) {
  RowPlan plan;
  plan.source = RowSource::Palette;
  QImage indexes(256, 1, QImage::Format_Indexed8);
  if (indexes.isNull()) {
    plan.ready = false;
    return plan;
  }
  indexes.setColorTable(table.colorTable());
  for (int i = 0; i < 256; ++i) indexes.scanLine(0)[i] = uchar(i);
  const QImage flat = FlattenOverWhite(indexes);
  if (flat.isNull() || flat.format() != QImage::Format_RGB32) {
    plan.ready = false;
  } else {
    std::memcpy(plan.colours.data(), flat.constScanLine(0), 256 * sizeof(QRgb));
  }
  return plan;
}

}  // namespace

struct JpegBandWriter::Work {
  RowPlan plan;
  FileParts parts;
  int quality = kJpegQuality;
  std::vector<uchar> made;  // the row made for the encoder, when it is not the source's own
  QIODevice* out = nullptr;
  std::unique_ptr<DeviceDestination> dest;
  Encoder encoder;
  std::string reason;  // the library's, once it failed
  bool failed = false;
  JDIMENSION rows = 0;
};

bool JpegBandWriter::Takes(const QImage& properties, QSize size) {
  const QImage::Format format = properties.format();
  if (!CanWriteJpegDirectly(format) && format != QImage::Format_Indexed8) return false;
  return !size.isEmpty() &&
         JpegTooLarge({0, std::uint64_t(size.width()), std::uint64_t(size.height()), true}).empty();
}

JpegBandWriter::JpegBandWriter(const QImage& properties, int width, int height, int quality)
    : work_(std::make_unique<Work>()) {
  if (!Takes(properties, QSize(width, height))) {
    throw std::invalid_argument("the JPEG row writer does not take this picture");
  }
  Work& w = *work_;
  QImage table = properties;
  if (table.format() == QImage::Format_Indexed8) {
    // Indexes beyond a damaged picture's table show opaque black, as in the whole picture
    // prepared for the encoder; indexes no pixel uses are never looked up.
    QList<QRgb> colours = table.colorTable();
    colours.resize(256, qRgb(0, 0, 0));
    table.setColorTable(colours);
  }
  w.plan = table.format() == QImage::Format_Indexed8 && table.hasAlphaChannel()
               ? FlattenedPalette(table)
               : PlanRows(table);
  if (!w.plan.ready) throw std::bad_alloc();
  w.parts = PartsOf(properties, w.plan, width, height);
  w.quality = quality;
  if (w.plan.source != RowSource::Direct) w.made.resize(std::size_t(width) * 4);
}

JpegBandWriter::~JpegBandWriter() = default;

bool JpegBandWriter::Begin(QIODevice& out, TError& error) {
  Work& w = *work_;
  w.out = &out;
  w.dest = DestinationFor(out);
  InstallErrors(w.encoder.errors);
  w.encoder.info.err = &w.encoder.errors.base;
  if (!BeginRows(w.encoder, w.parts, w.plan, w.quality, *w.dest, w.reason)) {
    w.failed = true;
    error.reason = "the JPEG encoder failed: " + w.reason;
    return false;
  }
  return true;
}

void JpegBandWriter::AddRow(const uchar* line) {
  Work& w = *work_;
  if (w.failed || !w.dest || w.rows >= w.parts.height) return;
  ++w.rows;
  JSAMPROW row = MakeRow(line, int(w.parts.width), w.plan, w.made.data());
  if (!WriteRow(w.encoder, row, w.reason)) w.failed = true;
}

bool JpegBandWriter::Finish(TError& error) {
  Work& w = *work_;
  if (!w.dest) {
    error.reason = "the JPEG encoder was not started";
    return false;
  }
  if (!w.failed && w.rows < w.parts.height) {
    error.reason = "the JPEG encoder got " + std::to_string(w.rows) + " of " +
                   std::to_string(w.parts.height) + " rows";
    return false;
  }
  if (!w.failed && !FinishRows(w.encoder, w.reason)) w.failed = true;
  if (w.failed) {
    error.reason = "the JPEG encoder failed: " + w.reason;
    return false;
  }
  if (w.dest->failed) {
    error.reason = w.out->errorString().toStdString();
    return false;
  }
  return true;
}

namespace {

// The whole-picture coefficient arrays a decode keeps when the picture comes in several scans:
// per component, its blocks rounded up to whole MCUs, 128 bytes each.
std::uint64_t CoefficientBytes(const ByteView& view, std::size_t frame) {
  const std::uint64_t height = view.U16BE(frame + 5);
  const std::uint64_t width = view.U16BE(frame + 7);
  const int components = view.U8(frame + 9);
  int maxH = 1;
  int maxV = 1;
  for (int i = 0; i < components; ++i) {
    const std::uint8_t factors = view.U8(frame + 11 + 3 * std::size_t(i));
    maxH = std::max(maxH, factors >> 4);
    maxV = std::max(maxV, factors & 15);
  }
  const auto blocks = [](std::uint64_t size, int factor, int most) {
    const std::uint64_t f = std::uint64_t(std::max(1, factor));
    const std::uint64_t n = (size * f + 8 * std::uint64_t(most) - 1) / (8 * std::uint64_t(most));
    return (n + f - 1) / f * f;
  };
  std::uint64_t total = 0;
  for (int i = 0; i < components; ++i) {
    const std::uint8_t factors = view.U8(frame + 11 + 3 * std::size_t(i));
    total +=
        blocks(width, factors >> 4, maxH) * blocks(height, factors & 15, maxV) * sizeof(JBLOCK);
  }
  return total;
}

}  // namespace

std::optional<TAnnouncedPicture> JpegAnnounced(Bytes head) {
  ByteView view(head);
  if (view.U8(0) != 0xff || view.U8(1) != 0xd8) return std::nullopt;
  std::size_t at = 2;
  std::size_t frame = 0;
  bool progressive = false;
  while (view.Has(at, 4)) {
    if (view.U8(at) != 0xff) return std::nullopt;
    const std::uint8_t marker = view.U8(at + 1);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    const bool isFrame =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (isFrame && frame == 0) {
      if (!view.Has(at + 9, 1 + 3 * std::size_t(view.U8(at + 9)))) return std::nullopt;
      frame = at;
      progressive = (marker & 3) == 2;  // SOF2, SOF6, SOF10, SOF14
    }
    if (marker == 0xd9) return std::nullopt;
    if (marker == 0xda || (frame != 0 && progressive)) break;
    at += 2 + view.U16BE(at + 2);
  }
  if (frame == 0) return std::nullopt;
  const std::uint64_t height = view.U16BE(frame + 5);
  const std::uint64_t width = view.U16BE(frame + 7);
  const int components = view.U8(frame + 9);
  std::uint64_t bytes = width * height * (components == 1 ? 1 : 4);
  // A progressive picture, or one whose first scan holds only some of its components, is decoded
  // through coefficient arrays of the whole picture, held beside it.
  const bool firstScanShort =
      view.Has(at, 5) && view.U8(at + 1) == 0xda && view.U8(at + 4) < components;
  if (progressive || firstScanShort) bytes += CoefficientBytes(view, frame);
  return TAnnouncedPicture{bytes, width, height, components >= 3};
}

std::string JpegTooLarge(const TAnnouncedPicture& picture) {
  return SidesTooLarge(picture, "a JPEG file", JPEG_MAX_DIMENSION);
}

bool EncodeAsJpeg(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                  TError& error) {
  // Refused before a copy of the picture is prepared for a file that cannot hold it.
  error.reason = JpegTooLarge(
      {0, std::uint64_t(image.width()), std::uint64_t(image.height()), !image.isGrayscale()});
  if (!error.reason.empty()) return false;
  if (CanWriteJpegDirectly(image.format())) return WriteJpeg(image, settings.quality, out, error);
  if (image.format() == QImage::Format_Indexed8 && !image.hasAlphaChannel()) {
    return WriteJpeg(WithCompleteColorTable(image), settings.quality, out, error);
  }
  const QImage prepared = PrepareForFormat(image, kCarriesColourProfile | kCarriesText);
  if (prepared.isNull()) {
    error.reason = "not enough memory to prepare the picture";
    return false;
  }
  return WriteJpeg(prepared, settings.quality, out, error);
}

}  // namespace fexo
