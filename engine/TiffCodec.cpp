// TIFF through libtiff, reading from and writing to memory; libtiff's messages are captured into
// the reason, never printed.
#include "engine/TiffCodec.h"

#include <tiffio.h>

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"
#include "engine/TiffSamples.h"

namespace fexo {

namespace {

// The bytes libtiff reads or writes, and where it stands in them.
struct MemoryFile {
  // Reading uses data and size and leaves out null; writing sets out, and the other callbacks
  // check out first to tell the two modes apart.
  const std::uint8_t* data = nullptr;  // reading
  std::size_t size = 0;
  std::vector<std::uint8_t>* out = nullptr;  // writing
  std::uint64_t position = 0;
  std::string firstError;
};

MemoryFile& FileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

// While writing, reads come from the bytes written so far, so libtiff can read back what it has
// already written.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  const std::size_t length = file.out ? file.out->size() : file.size;
  const std::uint8_t* data = file.out ? file.out->data() : file.data;
  // Reading at or past the end gives 0 bytes, which libtiff takes as end of data.
  if (size < 0 || file.position >= length) return 0;
  const std::size_t n = std::min<std::size_t>(std::size_t(size), length - file.position);
  std::memcpy(buffer, data + file.position, n);
  file.position += n;
  return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& file = FileOf(handle);
  if (!file.out || size < 0) return 0;
  const std::uint64_t end = file.position + std::uint64_t(size);
  // Growing to the end of the write fills any gap left by a seek past the end with zero bytes.
  if (end > file.out->size()) file.out->resize(std::size_t(end));
  std::memcpy(file.out->data() + file.position, buffer, std::size_t(size));
  file.position = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = FileOf(handle);
  const std::uint64_t length = file.out ? file.out->size() : file.size;
  const std::uint64_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? length : 0;
  file.position = base + offset;
  return file.position;
}

// The bytes belong to the caller, so there is nothing to close.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
  const MemoryFile& file = FileOf(handle);
  return file.out ? file.out->size() : file.size;
}

// The bytes being read are already in memory: libtiff reads them in place (it never writes to
// them), and takes strips and tiles whose stated byte count exceeds what they need, as it does
// for files on disk.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  MemoryFile& file = FileOf(handle);
  // Only reading maps, because writing grows the vector and could move its storage.
  if (file.out || !file.data) return 0;
  *base = const_cast<std::uint8_t*>(file.data);
  *size = file.size;
  return 1;
}
// The mapping is the caller's own memory, so nothing is freed.
void UnmapProc(thandle_t, void*, toff_t) {}

int KeepFirstError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto& file = *static_cast<MemoryFile*>(user);
  // Only the first error is kept; vsnprintf cuts longer messages to 511 characters.
  if (file.firstError.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    file.firstError = text;
  }
  return 1;
}

// Warnings are dropped so that they never reach the reason.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffDeleter {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffDeleter>;

// The handlers get &file as their user data, so file must outlive the TIFF handle. Callers declare
// file before the handle, so the handle closes first.
Tiff Open(MemoryFile& file, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepFirstError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, &file);
  // No single allocation beyond what a picture the engine accepts needs.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kAllocationLimitMiB) << 20);
  Tiff tiff(TIFFClientOpenExt("picture", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                              SizeProc, MapProc, UnmapProc, options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

std::string Reason(const MemoryFile& file, const std::string& what) {
  // For example, "the TIFF encoder failed" becomes "the TIFF encoder failed (<first libtiff
  // message>)".
  return file.firstError.empty() ? what : what + " (" + file.firstError + ")";
}

// Grey, palette, RGB of 8 bits and below, YCbCr, LogLuv and the rest libtiff turns into RGBA.
std::optional<QImage> ReadThroughRgba(TIFF* tiff, MemoryFile& file, TError& error) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  char refusal[1024] = {};
  // TIFFRGBAImageOK writes its reason for refusing into refusal.
  if (!TIFFRGBAImageOK(tiff, refusal)) {
    error.reason = std::string("this kind of TIFF picture is not read here: ") + refusal;
    return std::nullopt;
  }
  std::uint16_t extra = 0;
  std::uint16_t* extraKinds = nullptr;
  // The defaulted getter gives 0 extra samples when the tag is absent, so such pictures get the
  // opaque format.
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &extraKinds);
  // The interface gives alpha multiplied in; without alpha it gives opaque pixels.
  auto image = NewPicture(
      int(width), int(height),
      extra > 0 ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888, error);
  if (!image) return std::nullopt;
  // Packed red, green, blue, alpha bytes: the picture's own layout, rows of exactly width pixels.
  if (!TIFFReadRGBAImageOriented(tiff, width, height,
                                 reinterpret_cast<std::uint32_t*>(image->bits()),
                                 ORIENTATION_TOPLEFT, 0)) {
    // libtiff words what its interface does not take as an apology.
    error.reason = file.firstError.rfind("Sorry", 0) == 0
                       ? "this kind of TIFF picture is not read here: " + file.firstError
                       : Reason(file, "the TIFF picture data is damaged or cut short");
    return std::nullopt;
  }
  std::uint32_t profileSize = 0;
  void* profile = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile) {
    // The profile is copied into a QByteArray, because libtiff's pointer goes away when the handle
    // closes.
    SetIccProfile(*image, QByteArray(static_cast<const char*>(profile), qsizetype(profileSize)));
  }
  return image;
}

}  // namespace

std::optional<QImage> ReadTiff(Bytes data, TError& error) {
  MemoryFile file;
  file.data = data.data();
  file.size = data.size();
  const Tiff tiff = Open(file, "r");
  if (!tiff) {
    // When the header does not open, the reason is handed to NotThisKind along with the bytes.
    error.reason = NotThisKind(data, "TIFF", Reason(file, "the TIFF file's header is damaged"));
    return std::nullopt;
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  // QImage sizes are int, so a width or height above 0x7fffffff would turn negative.
  if (width > 0x7fffffff || height > 0x7fffffff) {
    error.reason = "the TIFF picture's size is out of range";
    return std::nullopt;
  }
  auto image = ReadFromSamples(tiff.get()) ? ReadTiffSamples(tiff.get(), file.firstError, error)
                                           : ReadThroughRgba(tiff.get(), file, error);
  if (!image) return std::nullopt;
  // Only the first directory is read; a three-page file gets the notice "first of 3 pages".
  const int pages = TIFFNumberOfDirectories(tiff.get());
  if (pages > 1) AddLoadNotice(*image, "first of " + std::to_string(pages) + " pages");
  return image;
}

std::optional<TAnnouncedPicture> TiffAnnounced(Bytes head) {
  MemoryFile file;
  file.data = head.data();
  file.size = head.size();
  const Tiff tiff = Open(file, "r");
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The bytes may hold only the head of the file; when the size tags are not within them, nothing
  // is announced.
  if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
    return std::nullopt;
  }
  std::uint16_t bits = 1;
  // BITSPERSAMPLE defaults to 1 when it is missing, which counts as 8 bits or fewer.
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  // Samples deeper than 8 bits are kept at 16.
  const std::uint64_t bytes = bits > 8 ? 8 : 4;
  // For example, a 16-bit 4000×3000 picture announces 4000 × 3000 × 8 = 96,000,000 bytes.
  return TAnnouncedPicture{std::uint64_t(width) * std::uint64_t(height) * bytes, width, height};
}

namespace {

// The layout a picture is written in: grey or RGB, with or without alpha, 8 or 16 bits.
struct Layout {
  QImage::Format format;  // what the rows are turned into first
  int samples;            // per pixel, in the file
  int bits;               // per sample
  bool alpha;
  bool grey;
};

Layout LayoutFor(const QImage& image) {
  const bool alpha = image.hasAlphaChannel();
  // "Deep" covers 16-bit grey, formats of 48 bits or more, and the 30-bit formats.
  const bool deep = image.depth() >= 48 || image.format() == QImage::Format_Grayscale16 ||
                    image.format() == QImage::Format_BGR30 ||
                    image.format() == QImage::Format_RGB30 ||
                    image.format() == QImage::Format_A2BGR30_Premultiplied ||
                    image.format() == QImage::Format_A2RGB30_Premultiplied;
  // Grey with alpha has no grey layout here and falls through to RGBA.
  if (image.isGrayscale() && !alpha) {
    return deep ? Layout{QImage::Format_Grayscale16, 1, 16, false, true}
                : Layout{QImage::Format_Grayscale8, 1, 8, false, true};
  }
  if (deep) {
    // Deep RGB without alpha is converted to RGBX64, and its fourth sample is dropped per row
    // below.
    return alpha ? Layout{QImage::Format_RGBA64, 4, 16, true, false}
                 : Layout{QImage::Format_RGBX64, 3, 16, false, false};
  }
  return alpha ? Layout{QImage::Format_RGBA8888, 4, 8, true, false}
               : Layout{QImage::Format_RGB888, 3, 8, false, false};
}

}  // namespace

// The whole file is built in memory and then given to out in one write.
bool EncodeAsTiff(const QImage& source, const TConversionSettings&, QIODevice& out, TError& error) {
  const QImage image =
      PrepareForFormat(source, kCarriesAlpha | kCarriesDeepSamples | kCarriesColourProfile);
  const Layout layout = LayoutFor(image);
  const QImage rows = image.convertToFormat(layout.format);
  // convertToFormat gives a null image when it cannot allocate the rows.
  if (rows.isNull()) {
    error.reason = "not enough memory to prepare the picture";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  MemoryFile file;
  file.out = &bytes;
  // BigTIFF where the classic layout's 4 GiB could be too small.
  const bool big = std::uint64_t(rows.sizeInBytes()) > (std::uint64_t(3) << 30);
  Tiff tiff = Open(file, big ? "w8" : "w");
  if (!tiff) {
    error.reason = Reason(file, "the TIFF writer cannot be set up");
    return false;
  }
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(rows.width()));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(rows.height()));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(layout.bits));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(layout.samples));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // A first argument of 0 lets libtiff choose its own default number of rows per strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  if (layout.alpha) {
    // Unassociated alpha matches the rows, which are RGBA8888 or RGBA64 and not premultiplied.
    const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), &kind);
  }
  if (rows.dotsPerMeterX() > 0 && rows.dotsPerMeterY() > 0) {
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Dots per metre times 0.0254 gives dots per inch: 11811 gives about 300.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(rows.dotsPerMeterX() * 0.0254));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(rows.dotsPerMeterY() * 0.0254));
  }
  const QByteArray profile = IccProfile(source);
  if (!profile.isEmpty()) {
    TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(profile.size()), profile.constData());
  }
  // Each row is copied first: the predictor works in the buffer it is given. RGBX64 rows drop
  // their fourth sample.
  const std::size_t rowBytes =
      std::size_t(rows.width()) * std::size_t(layout.samples) * std::size_t(layout.bits / 8);
  std::vector<std::uint8_t> row(rowBytes);
  for (int y = 0; y < rows.height(); ++y) {
    const uchar* line = rows.constScanLine(y);
    if (layout.format == QImage::Format_RGBX64) {
      const auto* in = reinterpret_cast<const std::uint16_t*>(line);
      auto* outRow = reinterpret_cast<std::uint16_t*>(row.data());
      for (int x = 0; x < rows.width(); ++x) {
        // 6 bytes are the three 16-bit samples of red, green and blue.
        std::memcpy(outRow + std::size_t(x) * 3, in + std::size_t(x) * 4, 6);
      }
    } else {
      std::memcpy(row.data(), line, rowBytes);
    }
    // Rows are written in increasing y, in the order the strips are filled.
    if (TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0) < 0) {
      error.reason = Reason(file, "the TIFF encoder failed");
      return false;
    }
  }
  tiff.reset();  // closing writes the directory
  // Errors raised while closing reach only the handler, so firstError is checked after the reset.
  if (!file.firstError.empty()) {
    error.reason = Reason(file, "the TIFF encoder failed");
    return false;
  }
  const qint64 size = qint64(bytes.size());
  // A short write counts as a failure, and the device's own error text becomes the reason.
  if (out.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
    error.reason = out.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace fexo
