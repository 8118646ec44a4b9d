// The one table of picture formats: what each is called, which extensions and MIME types name it,
// how its content is recognised, read, announced and written. Every list of formats in the program
// (the reader choice, the dialogs' and the folder walk's filters, the format choice, the command
// line, the package's MIME types) is derived from it.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Error.h"
#include "engine/ReaderSupport.h"

class QIODevice;

namespace fexo {

struct TConversionSettings;

// What a file of the format can hold besides 8-bit opaque pixels.
enum TCarries : unsigned {
  kCarriesNothing = 0,
  kCarriesAlpha = 1u << 0,          // transparency
  kCarriesDeepSamples = 1u << 1,    // more than 8 bits per sample
  kCarriesColourProfile = 1u << 2,  // an ICC profile
  kCarriesText = 1u << 3,           // text entries
  kCarriesMetadata = 1u << 4,       // EXIF and XMP
  kCarriesIptc = 1u << 5,           // IPTC
};

struct TPictureFormat {
  // The format's name: in messages, and the kind a signature shows ("PNG", "JPEG").
  std::string_view name;
  // The item of the window's format choice; empty for a format that is only read.
  std::string_view choice;
  // Extensions that name the format, lower case, without the dot, separated by spaces; the first
  // is the one a written file gets.
  std::string_view extensions;
  // Its MIME types, separated by spaces.
  std::string_view mimeTypes;
  // True when the first bytes of a file are this format's.
  bool (*signature)(Bytes head) = nullptr;
  // Decodes a whole file held in memory; on failure fills in the reason.
  std::optional<QImage> (*read)(Bytes data, TError& error) = nullptr;
  // The picture a file starting with head (its first kAnnounceHeadBytes bytes, or fewer when the
  // file is shorter) holds, and the memory its decode will take; nothing when only the whole file
  // can tell. Empty for formats whose size is known only after decoding.
  std::optional<TAnnouncedPicture> (*announce)(Bytes head) = nullptr;
  // Encodes a picture into a file of the format; empty for formats that are only read.
  bool (*encode)(const QImage& image, const TConversionSettings& settings, QIODevice& out,
                 TError& error) = nullptr;
  // What a file of the format leaves out of the picture ("text left out of the JPEG file: ..."),
  // for the file's line; empty when nothing. Empty function: it leaves out nothing worth telling.
  std::string (*leftOut)(const QImage& image) = nullptr;
  // What a written file can hold (TCarries flags).
  unsigned carries = kCarriesNothing;
  // Why a file of the format cannot hold the picture a source announces (its size, turned either
  // way, as EXIF may turn it), "" when it may: checked before the source is decoded. Empty for
  // formats without such a bound.
  std::string (*tooLarge)(const TAnnouncedPicture& picture) = nullptr;

  bool Writable() const { return encode != nullptr; }
  // The extension a written file gets, dot included: ".jpg".
  std::string WrittenExtension() const;
  std::vector<std::string_view> ExtensionList() const;
  std::vector<std::string_view> MimeTypeList() const;
};

inline constexpr std::size_t kAnnounceHeadBytes = std::size_t{64} * 1024;

// Every format, in the table's order.
std::span<const TPictureFormat> PictureFormats();

// The formats that can be written, in the table's order: the window's format choice.
std::vector<const TPictureFormat*> WritableFormats();

// The format written when nothing else is chosen: the first writable one (BMP).
const TPictureFormat& DefaultTargetFormat();

// The format an extension names (dot included, any case: ".JPG"); nullptr for any other.
const TPictureFormat* FormatForExtension(std::string_view extension);

// The writable format a name given by the user means: any of its extensions, or its name, in any
// case ("jpg", "JPEG"); nullptr for any other.
const TPictureFormat* WritableFormatNamed(std::string_view text);

// The extensions every reader takes, in the table's order, lower case, without the dot.
std::vector<std::string> ReadableExtensions();

// The MIME types of every readable format, in the table's order, each once.
std::vector<std::string> ReadableMimeTypes();

// The format whose signature the first bytes show, or nullptr.
const TPictureFormat* FormatOfContent(Bytes head);

}  // namespace fexo
