// TIFF samples read strip by strip or tile by tile, unpacked into levels and turned into pixels.
#include "engine/TiffSamples.h"

#include <lcms2.h>

#include <QRgba64>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/PictureIO.h"
#include "engine/PictureMetadata.h"
#include "engine/ReaderSupport.h"

namespace fexo {

namespace {

// The colour models ReadTiffSamples turns samples from; LayoutOf leaves Layout::model at Grey, and
// ReadTiffSamples sets it from ModelOf once Unreadable has passed the directory.
enum class Model { Grey, Rgb, Palette, Cmyk };

// What the directory's tags say of its samples.
struct Layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;  // per pixel, extra samples included
  std::uint16_t bits = 1;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  bool separate = false;  // one plane per sample
  int colours = 1;        // samples of colour, before the extra ones
  bool alpha = false;     // the first extra sample is alpha
  bool premultiplied = false;
  Model model = Model::Grey;
};

// Picks the model from the photometric tag and the count of colour samples, and gives nullopt for
// any other pairing. RGB needs at least three colour samples, grey and palette need one, and CMYK
// needs exactly four with the CMYK ink set, which is also the default when the tag is absent.
std::optional<Model> ModelOf(std::uint16_t photometric, int colours, TIFF* tiff) {
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      return colours >= 1 ? std::optional(Model::Grey) : std::nullopt;
    case PHOTOMETRIC_RGB:
      return colours >= 3 ? std::optional(Model::Rgb) : std::nullopt;
    case PHOTOMETRIC_PALETTE:
      return colours >= 1 ? std::optional(Model::Palette) : std::nullopt;
    case PHOTOMETRIC_SEPARATED: {
      std::uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
      return inkSet == INKSET_CMYK && colours == 4 ? std::optional(Model::Cmyk) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Reads the tags that shape the samples, with libtiff's defaults where a tag may be left out;
// width, height and photometric keep the Layout's own values when absent.
Layout LayoutOf(TIFF* tiff) {
  Layout l;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric);
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  // A lone sample is one plane whichever planar configuration is set, so only several samples
  // count as separate planes.
  l.separate = planar == PLANARCONFIG_SEPARATE && l.samples > 1;
  std::uint16_t extra = 0;
  std::uint16_t* kinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
  // Comes out zero or negative when ExtraSamples names as many samples as there are, or more;
  // every ModelOf case then refuses the directory.
  l.colours = int(l.samples) - int(extra);
  // Only the first extra sample's kind is looked at; associated alpha means the colour samples are
  // already multiplied by it.
  if (extra > 0 && kinds) {
    l.alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
    l.premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  // Some writers leave a fourth RGB sample or a second grey one undeclared: alpha, as readers
  // take it.
  if (extra == 0 &&
      ((l.photometric == PHOTOMETRIC_RGB && l.samples == 4) ||
       ((l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) &&
        l.samples == 2))) {
    l.colours = int(l.samples) - 1;
    l.alpha = true;
  }
  return l;
}

// Names the sample kind for messages: 12 bits with SAMPLEFORMAT_INT gives "12-bit signed samples",
// and any format not named here is called unsigned.
std::string SampleName(const Layout& l) {
  const char* kind = l.sampleFormat == SAMPLEFORMAT_IEEEFP ? "floating-point"
                     : l.sampleFormat == SAMPLEFORMAT_INT  ? "signed"
                                                           : "unsigned";
  return std::to_string(l.bits) + "-bit " + kind + " samples";
}

// The reason the samples cannot be turned into pixels, "" when they can.
std::string Unreadable(const Layout& l, TIFF* tiff) {
  if (!ModelOf(l.photometric, l.colours, tiff)) {
    return "this kind of TIFF picture is not read here: photometric interpretation " +
           std::to_string(l.photometric) + " with " + std::to_string(l.samples) +
           " samples per pixel";
  }
  const bool floating = l.sampleFormat == SAMPLEFORMAT_IEEEFP;
  const bool integer = l.sampleFormat == SAMPLEFORMAT_UINT || l.sampleFormat == SAMPLEFORMAT_INT ||
                       l.sampleFormat == SAMPLEFORMAT_VOID;
  // Integers of 1 to 32 bits and floats of 16, 32 or 64 bits are taken, and any other sample
  // format is refused. 24-bit floats pass this test only to be refused just below with their own
  // message.
  if ((floating && l.bits != 16 && l.bits != 24 && l.bits != 32 && l.bits != 64) ||
      (!floating && !integer) || (integer && (l.bits < 1 || l.bits > 32))) {
    return "this kind of TIFF picture is not read here: " + SampleName(l);
  }
  if (floating && l.bits == 24) {
    return "this kind of TIFF picture is not read here: 24-bit floating-point samples";
  }
  // A palette index must be unsigned and at most 16 bits, since ReadTiffSamples clamps it to
  // 2^bits − 1 and looks it up in the colour map.
  if (l.photometric == PHOTOMETRIC_PALETTE &&
      (l.bits > 16 || l.sampleFormat != SAMPLEFORMAT_UINT)) {
    return "this kind of TIFF picture is not read here: palette indexes of " + SampleName(l);
  }
  return {};
}

// A half-precision float's value.
float HalfToFloat(std::uint16_t h) {
  // Worked: 0x3C00 has exponent 15 and mantissa 0, so the normal branch gives 1024 × 2^(15−25) =
  // 1.0. Exponent 0 is subnormal (mantissa × 2^−24), and exponent 31 is infinity or not-a-number.
  const int exponent = (h >> 10) & 0x1f;
  const int mantissa = h & 0x3ff;
  float value = exponent == 0    ? std::ldexp(float(mantissa), -24)
                : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                 : std::ldexp(float(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) ? -value : value;
}

std::uint32_t FloatLevel(double v) {
  if (!(v > 0)) return 0;  // negative and not-a-number
  // Rounds to the nearest level: 0.5 gives lround(32767.5) = 32768, and anything at or above 1 is
  // full scale.
  return v >= 1 ? 65535u : std::uint32_t(std::lround(v * 65535));
}

// Unpacks count samples of a row into levels: unsigned integers as stored, signed ones moved up
// by half their range, floats clamped to 0..1 and scaled to 0..65535.
void Unpack(const std::uint8_t* in, std::size_t count, const Layout& l, std::uint32_t* out) {
  // Each float is copied out with memcpy, so the row needs no alignment; the last branch takes
  // 64-bit doubles, as Unreadable lets no other width through.
  if (l.sampleFormat == SAMPLEFORMAT_IEEEFP) {
    for (std::size_t i = 0; i < count; ++i) {
      if (l.bits == 16) {
        std::uint16_t h;
        std::memcpy(&h, in + i * 2, 2);
        out[i] = FloatLevel(HalfToFloat(h));
      } else if (l.bits == 32) {
        float f;
        std::memcpy(&f, in + i * 4, 4);
        out[i] = FloatLevel(f);
      } else {
        double d;
        std::memcpy(&d, in + i * 8, 8);
        out[i] = FloatLevel(d);
      }
    }
    return;
  }
  // XOR with the top bit of the sample's width moves two's-complement values up by half the range.
  // For 8-bit signed samples, −128 (0x80) becomes 0, 0 becomes 128 and 127 (0x7f) becomes 255.
  // Unsigned samples get 0 and pass unchanged.
  const std::uint32_t sign =
      l.sampleFormat == SAMPLEFORMAT_INT ? std::uint32_t(1) << (l.bits - 1) : 0;
  switch (l.bits) {
    case 8:
      for (std::size_t i = 0; i < count; ++i) out[i] = in[i] ^ sign;
      return;
    case 16:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, in + i * 2, 2);
        out[i] = v ^ sign;
      }
      return;
    case 24:  // libtiff hands these over in the machine's (little-endian) order
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = in + i * 3;
        out[i] =
            (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16) ^ sign;
      }
      return;
    case 32:
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v;
        std::memcpy(&v, in + i * 4, 4);
        out[i] = v ^ sign;
      }
      return;
    default:  // packed most significant bit first
      // bit counts from the row's first byte and is never reset between samples, so a sample may
      // straddle bytes. With 12 bits, sample 0 is byte 0 followed by the high nibble of byte 1,
      // and sample 1 starts at bit 12.
      std::uint64_t bit = 0;
      for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v = 0;
        for (int b = 0; b < l.bits; ++b, ++bit) {
          v = (v << 1) | ((in[bit >> 3] >> (7 - (bit & 7))) & 1u);
        }
        out[i] = v ^ sign;
      }
  }
}

// The rows of a strip or of a band of tiles, one plane at a time, read as they are needed.
class SampleRows {
 public:
  // Keeps a reference to the Layout, so the Layout must outlive this object, as the local in
  // ReadTiffSamples does. Tiles take their band height from the tile length, strips from
  // RowsPerStrip.
  SampleRows(TIFF* tiff, const Layout& l) : tiff_(tiff), l_(l) {
    tiled_ = TIFFIsTiled(tiff) != 0;
    if (tiled_) {
      TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band_);
    } else {
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band_);
    }
    // An oversized RowsPerStrip reads as one band of the whole height, and zero reads as bands of
    // one row.
    band_ = std::clamp<std::uint32_t>(band_, 1, l.height);
    const std::size_t planes = l.separate ? l.samples : 1;
    pieces_.resize(planes);
  }

  // Makes the room for one row's levels, once BufferBytes is known to be within the limit.
  void MakeRoom() {
    // One level run per plane: the whole row's interleaved samples for contiguous data, or one
    // sample a pixel for each separate plane. Row and Sample index into these runs, so MakeRoom
    // must come before the first Row.
    levels_.resize(pieces_.size());
    const std::size_t perPixel = l_.separate ? 1 : l_.samples;
    for (auto& level : levels_) level.resize(std::size_t(l_.width) * perPixel + 8);
  }

  // The bytes the rows hold at once, for the limit check before reading.
  std::uint64_t BufferBytes() const {
    // Worked: a contiguous strip of 65,536 bytes with width 1,000 and 3 samples needs (65,536 +
    // 1,000 × 3 × 4) × 1 = 77,536 bytes. Tiled data counts every tile across the width, and the
    // sum is multiplied by the number of planes.
    const std::uint64_t piece = tiled_
                                    ? std::uint64_t(TIFFTileSize64(tiff_)) *
                                          ((l_.width + tileWidth_ - 1) / std::max(tileWidth_, 1u))
                                    : std::uint64_t(TIFFStripSize64(tiff_));
    return (piece + std::uint64_t(l_.width) * l_.samples * 4) * pieces_.size();
  }

  // A zero tile width would stall Row's column loop (x += 0) and divide by zero in ReadBand, so it
  // is refused along with widths that are not multiples of 16.
  bool Valid() const { return !tiled_ || (tileWidth_ > 0 && tileWidth_ % 16 == 0); }

  // The levels of row y: one interleaved run, or one run per plane. False when a read failed.
  bool Row(std::uint32_t y, std::string& reason) {
    // The band holding row y: with bands of 16 rows, row 37 lies in the band starting at 32, at
    // offset 5.
    const std::uint32_t top = y - y % band_;
    // bandTop_ starts at 0xffffffff, so the first call reads its band. Because rows come in order,
    // each band is then read once for every plane.
    if (top != bandTop_) {
      for (std::size_t p = 0; p < pieces_.size(); ++p) {
        if (!ReadBand(top, std::uint16_t(p), reason)) return false;
      }
      bandTop_ = top;
    }
    const std::size_t perPixel = l_.separate ? 1 : l_.samples;
    for (std::size_t p = 0; p < pieces_.size(); ++p) {
      const std::uint8_t* rows = pieces_[p].data();
      if (!tiled_) {
        Unpack(rows + std::size_t(y - top) * rowBytes_, std::size_t(l_.width) * perPixel, l_,
               levels_[p].data());
        continue;
      }
      // Tiles lie side by side in the piece, each tileBytes long. A row is gathered tile by tile,
      // and the last tile gives only the columns left within the picture's width, dropping its
      // padding.
      const std::size_t tileBytes = std::size_t(TIFFTileSize64(tiff_));
      for (std::uint32_t x = 0, t = 0; x < l_.width; x += tileWidth_, ++t) {
        const std::uint32_t span = std::min(tileWidth_, l_.width - x);
        Unpack(rows + t * tileBytes + std::size_t(y - top) * rowBytes_, span * perPixel, l_,
               levels_[p].data() + std::size_t(x) * perPixel);
      }
    }
    return true;
  }

  std::uint32_t Sample(std::uint32_t x, int s) const {
    // Contiguous levels are interleaved, so sample s of pixel x sits at x × samples + s; separate
    // planes each have their own run.
    return l_.separate ? levels_[std::size_t(s)][x] : levels_[0][std::size_t(x) * l_.samples + s];
  }

 private:
  // Fills the piece for one plane of the band starting at top. A strip is zeroed before reading,
  // so rows that a short final strip does not hold read as zeros. rowBytes_ is the distance
  // between rows within a strip or within one tile.
  bool ReadBand(std::uint32_t top, std::uint16_t plane, std::string& reason) {
    std::vector<std::uint8_t>& piece = pieces_[plane];
    if (!tiled_) {
      rowBytes_ = std::size_t(TIFFScanlineSize64(tiff_));
      piece.assign(std::size_t(TIFFStripSize64(tiff_)), 0);
      // TIFFReadEncodedStrip returns −1 on failure, and the || lets Failed set the reason and give
      // false.
      return TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, top, plane), piece.data(),
                                  tmsize_t(piece.size())) >= 0 ||
             Failed(reason);
    }
    rowBytes_ = std::size_t(TIFFTileRowSize64(tiff_));
    const std::size_t tileBytes = std::size_t(TIFFTileSize64(tiff_));
    const std::size_t across = (l_.width + tileWidth_ - 1) / tileWidth_;
    piece.assign(tileBytes * across, 0);
    for (std::size_t t = 0; t < across; ++t) {
      if (TIFFReadTile(tiff_, piece.data() + t * tileBytes, std::uint32_t(t * tileWidth_), top, 0,
                       plane) < 0) {
        return Failed(reason);
      }
    }
    return true;
  }

  // One reason serves every failed read; ReadTiffSamples adds libtiff's first message to it.
  static bool Failed(std::string& reason) {
    reason = "the TIFF picture data is damaged or cut short";
    return false;
  }

  TIFF* tiff_;
  const Layout& l_;
  bool tiled_ = false;
  std::uint32_t tileWidth_ = 0;
  std::uint32_t band_ = 1;
  std::uint32_t bandTop_ = 0xffffffffu;
  std::size_t rowBytes_ = 0;
  std::vector<std::vector<std::uint8_t>> pieces_;
  std::vector<std::vector<std::uint32_t>> levels_;
};

// Lets unique_ptr end an lcms transform; unique_ptr never calls it for a null handle, so an empty
// Transform needs no check.
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// CMYK to sRGB through the file's profile, when it has a CMYK one lcms can read.
Transform CmykTransform(TIFF* tiff) {
  std::uint32_t size = 0;
  void* bytes = nullptr;
  // No profile, an unreadable one or one that is not CMYK all give an empty Transform, and the
  // caller then falls back to the plain inversion.
  if (!TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &bytes) || !bytes || size == 0) return {};
  cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes, size);
  if (!cmyk) return {};
  Transform transform;
  if (cmsGetColorSpace(cmyk) == cmsSigCmykData) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    transform.reset(
        cmsCreateTransform(cmyk, TYPE_CMYK_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0));
    // lcms keeps what it needs inside the transform, so both profiles are closed once it is made,
    // whether or not that succeeded.
    cmsCloseProfile(srgb);
  }
  cmsCloseProfile(cmyk);
  return transform;
}

std::uint16_t To16(std::uint32_t level, std::uint64_t max) {
  // Scales a level from 0..max to 0..65535, rounding to nearest: with 4-bit samples (max 15),
  // level 1 gives (65,535 + 7) / 15 = 4,369 and level 15 gives 65,535.
  return std::uint16_t((std::uint64_t(level) * 65535 + max / 2) / max);
}

// The colour map, when the picture has one of the size its bits need.
bool ColourMap(TIFF* tiff, const Layout& l, std::uint16_t* (&map)[3]) {
  // Pictures that are not palette pictures need no map. libtiff hands back pointers into its own
  // copy of the map, which has three arrays of 2^bits 16-bit entries.
  return l.model != Model::Palette ||
         TIFFGetField(tiff, TIFFTAG_COLORMAP, &map[0], &map[1], &map[2]) != 0;
}

// Grey without alpha keeps one channel. Everything else, palette and CMYK included, becomes RGB
// with alpha or padding, at 16 bits a channel when deep.
QImage::Format FormatFor(const Layout& l, bool deep) {
  if (l.model == Model::Grey && !l.alpha) {
    return deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
  }
  if (l.alpha) {
    return deep ? (l.premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64)
                : (l.premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                   : QImage::Format_RGBA8888);
  }
  return deep ? QImage::Format_RGBX64 : QImage::Format_RGBX8888;
}

}  // namespace

bool ReadFromSamples(TIFF* tiff) {
  // Only ModelOf's test is made here; sample kinds that pass it but cannot be read go on to
  // ReadTiffSamples, which names them. For example, 16-bit grey gives true, while 8-bit palette
  // and 8-bit RGB give false.
  const Layout l = LayoutOf(tiff);
  if (!ModelOf(l.photometric, l.colours, tiff)) return false;
  if (l.model == Model::Cmyk || l.photometric == PHOTOMETRIC_SEPARATED) return true;
  // Signed, floating-point and any other format that is not unsigned always goes by samples.
  if (l.sampleFormat != SAMPLEFORMAT_UINT && l.sampleFormat != SAMPLEFORMAT_VOID) return true;
  const bool small = l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8;
  if (l.photometric == PHOTOMETRIC_RGB) return l.bits != 8;
  return !small;
}

std::optional<QImage> ReadTiffSamples(TIFF* tiff, const std::string& firstError, TError& error) {
  // Not const, because model is filled in below once Unreadable has made sure ModelOf has a model
  // to give.
  Layout l = LayoutOf(tiff);
  if (std::string reason = Unreadable(l, tiff); !reason.empty()) {
    error.reason = reason;
    return std::nullopt;
  }
  l.model = *ModelOf(l.photometric, l.colours, tiff);
  std::uint16_t* map[3] = {};
  if (!ColourMap(tiff, l, map)) {
    error.reason = "the TIFF palette picture has no colour map";
    return std::nullopt;
  }
  // Palette pictures stay 8-bit whatever their index width, as their colours come from the map.
  // 16-bit output is used for deeper integer samples and for floats.
  const bool deep =
      (l.bits > 8 || l.sampleFormat == SAMPLEFORMAT_IEEEFP) && l.model != Model::Palette;
  SampleRows rows(tiff, l);
  if (!rows.Valid()) {
    error.reason = "the TIFF file's tile width is not a multiple of 16";
    return std::nullopt;
  }
  // The MiB limit is shifted by 20 into bytes. The check comes before MakeRoom, so no row buffers
  // are allocated for a file over the limit.
  if (rows.BufferBytes() >= std::uint64_t(kAllocationLimitMiB) << 20) {
    error.kind = TErrorKind::Limit;
    error.reason =
        "the TIFF file's strips or tiles need more than the limit of " + DecodeLimitText();
    return std::nullopt;
  }
  rows.MakeRoom();
  auto image = NewPicture(int(l.width), int(l.height), FormatFor(l, deep), error);
  if (!image) return std::nullopt;
  // Float levels are already 0..65535 after Unpack, so max is 65535 for them and 2^bits − 1 for
  // integers, e.g. 4,095 for 12-bit.
  const std::uint64_t max =
      l.sampleFormat == SAMPLEFORMAT_IEEEFP ? 65535 : (std::uint64_t(1) << l.bits) - 1;
  const bool whiteIsZero = l.photometric == PHOTOMETRIC_MINISWHITE;
  const Transform cmyk = l.model == Model::Cmyk ? CmykTransform(tiff) : Transform();
  // ink holds a row of CMYK at four 16-bit values a pixel for lcms; rgba holds the row in R, G, B,
  // A order before it is written to the scan line.
  std::vector<std::uint16_t> ink(std::size_t(l.width) * 4);
  std::vector<std::uint16_t> rgba(std::size_t(l.width) * 4);
  for (std::uint32_t y = 0; y < l.height; ++y) {
    // Rows are asked for in order, so each band is read once, and a failed read stops the whole
    // picture.
    if (!rows.Row(y, error.reason)) {
      if (!firstError.empty()) error.reason += " (" + firstError + ")";
      return std::nullopt;
    }
    for (std::uint32_t x = 0; x < l.width; ++x) {
      std::uint16_t* px = &rgba[std::size_t(x) * 4];
      // The alpha sample comes right after the colour samples, so its index is the colour count;
      // without alpha the pixel is opaque.
      px[3] = l.alpha ? To16(rows.Sample(x, l.colours), max) : 65535;
      switch (l.model) {
        case Model::Grey: {
          std::uint16_t v = To16(rows.Sample(x, 0), max);
          if (whiteIsZero) v = std::uint16_t(65535 - v);
          px[0] = px[1] = px[2] = v;
          break;
        }
        case Model::Rgb:
          for (int c = 0; c < 3; ++c) px[c] = To16(rows.Sample(x, c), max);
          break;
        case Model::Palette: {
          // An index past the map is clamped to the map's last entry, max = 2^bits − 1.
          const std::uint32_t index =
              std::min<std::uint32_t>(rows.Sample(x, 0), std::uint32_t(max));
          for (int c = 0; c < 3; ++c) px[c] = map[c][index];
          break;
        }
        case Model::Cmyk:
          for (int c = 0; c < 4; ++c) ink[std::size_t(x) * 4 + c] = To16(rows.Sample(x, c), max);
          if (!cmyk) {  // no ink is white; black ink darkens every colour
            // Worked: ink C = 0 and K = 32,768 give k = 32,767, so red = 65,535 × 32,767 / 65,535
            // = 32,767. The product stays below 2^32, so the uint32 arithmetic does not overflow.
            const std::uint32_t k = 65535u - ink[std::size_t(x) * 4 + 3];
            for (int c = 0; c < 3; ++c) {
              px[c] = std::uint16_t((65535u - ink[std::size_t(x) * 4 + c]) * k / 65535u);
            }
          }
          break;
      }
    }
    if (cmyk) {
      // lcms writes three samples a pixel; spread them into the four-sample row from the end.
      std::vector<std::uint16_t> rgb(std::size_t(l.width) * 3);
      cmsDoTransform(cmyk.get(), ink.data(), rgb.data(), l.width);
      for (std::uint32_t x = 0; x < l.width; ++x) {
        // Each pixel's three 16-bit values (six bytes) fill the first three of its four slots, and
        // the alpha set above is kept.
        std::memcpy(&rgba[std::size_t(x) * 4], &rgb[std::size_t(x) * 3], 6);
      }
    }
    uchar* line = image->scanLine(int(y));
    const QImage::Format format = image->format();
    // Grey formats take only the first channel, since all three grey channels were set equal.
    if (format == QImage::Format_Grayscale16) {
      auto* out = reinterpret_cast<std::uint16_t*>(line);
      for (std::uint32_t x = 0; x < l.width; ++x) out[x] = rgba[std::size_t(x) * 4];
    } else if (format == QImage::Format_Grayscale8) {
      for (std::uint32_t x = 0; x < l.width; ++x) {
        // (v + 128) / 257 rounds 16-bit to 8-bit: 65,535 gives 255 and 32,896 gives 128.
        line[x] = uchar((rgba[std::size_t(x) * 4] + 128) / 257);
      }
    } else if (deep) {
      // rgba is already R, G, B, A at 16 bits, the memory order of the 64-bit formats; without
      // alpha its fourth value is 65,535, which fills the padding.
      std::memcpy(line, rgba.data(), rgba.size() * 2);
    } else {
      for (std::size_t i = 0; i < rgba.size(); ++i) line[i] = uchar((rgba[i] + 128) / 257);
    }
  }
  // CMYK pixels have already been turned into RGB by the transform or the plain inversion, so the
  // file's CMYK profile no longer describes them and is not attached.
  if (l.model != Model::Cmyk) {
    std::uint32_t size = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &profile) && profile) {
      SetIccProfile(*image, QByteArray(static_cast<const char*>(profile), qsizetype(size)));
    }
  }
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  if (orientation != ORIENTATION_TOPLEFT) *image = Oriented(*image, orientation);
  return image;
}

}  // namespace fexo
