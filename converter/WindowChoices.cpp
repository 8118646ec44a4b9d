// The window's remembered choices: their settings file, written and read.
#include "converter/WindowChoices.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "engine/PictureFormat.h"
#include "platform/FileOps.h"
#include "platform/Path.h"
#include "platform/ShellFolders.h"

namespace fexo {

namespace {

// Pairs a name as it is written in the settings file with the value it stands for; the tables
// below keep one such pair per value.
template <class T>
struct TNamed {
  std::string_view name;
  T value;
};

constexpr std::array<TNamed<TNamePolicy>, 2> kNamePolicies{
    {{"index", TNamePolicy::Index}, {"overwrite", TNamePolicy::Overwrite}}};
constexpr std::array<TNamed<TOutputPlace>, 2> kPlaces{
    {{"beside-source", TOutputPlace::BesideSource}, {"folder", TOutputPlace::Folder}}};
constexpr std::array<TNamed<TPngCompression>, 3> kPngCompressions{
    {{"fast", TPngCompression::Fast},
     {"default", TPngCompression::Default},
     {"smallest", TPngCompression::Smallest}}};
constexpr std::array<TNamed<TResizeMode>, 6> kResizeModes{{{"none", TResizeMode::None},
                                                           {"long-edge", TResizeMode::LongEdge},
                                                           {"fit", TResizeMode::Fit},
                                                           {"width", TResizeMode::Width},
                                                           {"height", TResizeMode::Height},
                                                           {"percent", TResizeMode::Percent}}};

// Finds the written name of a value by a linear search; a value missing from the table gets the
// table's first name, so writing never fails.
template <class T, std::size_t N>
std::string_view NameOf(const std::array<TNamed<T>, N>& names, T value) {
  for (const auto& named : names) {
    if (named.value == value) return named.name;
  }
  return names.front().name;
}

// The reverse lookup: an exact, case-sensitive match of the whole name, or nullopt, which
// TakeValue turns into a refused choice.
template <class T, std::size_t N>
std::optional<T> ValueOf(const std::array<TNamed<T>, N>& names, std::string_view name) {
  for (const auto& named : names) {
    if (named.name == name) return named.value;
  }
  return std::nullopt;
}

// The name a format is remembered by: the extension its files get, without the dot.
std::string FormatName(const TPictureFormat& format) {
  // ExtensionList().front() is taken as the format's main extension, so a format is both written
  // and matched back by that one name.
  return std::string(format.ExtensionList().front());
}

// Searches only the writable formats, so a remembered format that can no longer be written gives
// nullptr and the "format" value is refused.
const TPictureFormat* WritableFormatNamed(std::string_view name) {
  for (const TPictureFormat* format : WritableFormats()) {
    if (FormatName(*format) == name) return format;
  }
  return nullptr;
}

// The length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // Bytes below 0x80 are ASCII and stand alone; lead bytes 0x80 to 0xC1 and above 0xF4 fall to the
  // final else and give 0.
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // low and high bound only the second byte; the narrowed ranges below apply to it alone, while
  // any later bytes must be plain continuation bytes 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed rather than reading past it.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// Walks the text sequence by sequence; for example "é" (C3 A9) advances i by 2, while a lone A9
// stops the walk with false.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // length is worked out for every byte, but the escapes below are tested first, so a backslash or
  // tab never reaches the copy branch.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8SequenceAt(text, i);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || length == 0) {
      // Control characters would break the line; bytes that are no UTF-8 would make the whole
      // file unreadable.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      i += 1;
      continue;
    } else {
      // A well-formed multi-byte sequence is copied whole, so readable non-ASCII text stays as it
      // is in the file.
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses Escaped; a backslash at the end of the text, an unknown escape letter or a bad hex
// digit makes the whole value unreadable.
std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // For "\x4F" i is on 'x' and needs i+1 and i+2 inside the text, so fewer than two
        // characters after it is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // The limit is on the decoded value, matching the raw-size test FormatWindowChoices makes before
  // escaping.
  if (out.size() > kMaxChoiceValueBytes) return std::nullopt;
  return out;
}

std::optional<int> NumberIn(std::string_view text, int lowest, int highest) {
  // Nine digits at most keeps from_chars from ever overflowing an int, whatever the range asked
  // for.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a leading minus, so "-0" would parse as 0; the explicit check refuses any
  // sign, and trailing characters such as "12x" are refused by the end test.
  if (error != std::errc() || end != text.data() + text.size() || text.front() == '-') {
    return std::nullopt;
  }
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

std::optional<bool> Flag(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// The largest number a resize field may hold; whether it fits its kind is checked with the rest
// of the resize.
constexpr int kLargestResizeField = 65535;

// Takes one value into the choices; false when it is refused (the choice keeps its default).
// Names this version does not know are passed over.
bool TakeValue(TWindowChoices& choices, std::string_view name, std::string_view value) {
  TConversionSettings& s = choices.settings;
  // Each helper writes its target only when the value is good and returns whether it was, so a
  // refused value leaves the default already in choices.
  const auto flag = [&](bool& target) {
    const std::optional<bool> v = Flag(value);
    if (v) target = *v;
    return v.has_value();
  };
  const auto number = [&](int& target, int lowest, int highest) {
    const std::optional<int> v = NumberIn(value, lowest, highest);
    if (v) target = *v;
    return v.has_value();
  };
  const auto named = [&](auto& target, const auto& names) {
    const auto v = ValueOf(names, value);
    if (v) target = *v;
    return v.has_value();
  };
  // noSeparator is true for prefix and suffix and false for the output folder, which must be
  // allowed to hold separators.
  const auto text = [&](std::string& target, bool noSeparator) {
    std::optional<std::string> v = Unescaped(value);
    // A prefix or suffix holding "/" would send the new files into another folder.
    if (!v || (noSeparator && v->find('/') != std::string::npos)) return false;
    target = std::move(*v);
    return true;
  };
  if (name == "format") {
    const TPictureFormat* format = WritableFormatNamed(value);
    if (format) s.format = format;
    return format != nullptr;
  }
  if (name == "namePolicy") return named(s.namePolicy, kNamePolicies);
  if (name == "skipExisting") return flag(choices.skipExisting);
  if (name == "prefix") return text(s.prefix, true);
  if (name == "suffix") return text(s.suffix, true);
  if (name == "place") return named(s.place, kPlaces);
  if (name == "outputFolder") return text(s.outputFolder, false);
  if (name == "quality") return number(s.quality, 1, 100);
  if (name == "lossless") return flag(s.lossless);
  if (name == "pngCompression") return named(s.pngCompression, kPngCompressions);
  if (name == "resize") return named(s.resize.mode, kResizeModes);
  if (name == "resizeWidth") return number(s.resize.width, 0, kLargestResizeField);
  if (name == "resizeHeight") return number(s.resize.height, 0, kLargestResizeField);
  if (name == "enlarge") return flag(s.resize.enlarge);
  if (name == "includeSubFolders") return flag(choices.includeSubFolders);
  if (name == "keepTree") return flag(s.keepTree);
  if (name == "keepDates") return flag(s.keepDates);
  if (name == "stripMetadata") return flag(s.stripMetadata);
  // Unknown names return true, so they are neither refused nor treated as damage.
  return true;
}

// Callers pass i + 1 because index 0 of lines is the header, making the number the file's
// one-based line.
std::string LineName(std::size_t number) { return "line " + std::to_string(number); }

}  // namespace

TConversionSettings EffectiveSettings(const TWindowChoices& choices) {
  TConversionSettings settings = choices.settings;
  // skipExisting wins over the stored policy; with it false the window's Index or Overwrite is
  // used as it stands.
  if (choices.skipExisting) settings.namePolicy = TNamePolicy::Skip;
  return settings;
}

std::string FormatWindowChoices(const TWindowChoices& choices) {
  const TConversionSettings& s = choices.settings;
  std::string out(kChoicesFileHeader);
  out += '\n';
  const auto put = [&out](std::string_view name, std::string_view value) {
    out.append(name).append("=").append(value).append("\n");
  };
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  // A text too long to be read back is left out: it comes back as its default.
  const auto text = [&put](std::string_view name, const std::string& value) {
    if (value.size() <= kMaxChoiceValueBytes) put(name, Escaped(value));
  };
  put("format", FormatName(*s.format));
  // The file keeps the overwrite-or-index choice; skipping is remembered on its own.
  put("namePolicy",
      NameOf(kNamePolicies,
             s.namePolicy == TNamePolicy::Overwrite ? TNamePolicy::Overwrite : TNamePolicy::Index));
  // A Skip policy is stored as namePolicy "index" plus skipExisting "true"; read back,
  // EffectiveSettings turns that into Skip again.
  put("skipExisting", flag(choices.skipExisting || s.namePolicy == TNamePolicy::Skip));
  text("prefix", s.prefix);
  text("suffix", s.suffix);
  put("place", NameOf(kPlaces, s.place));
  text("outputFolder", s.outputFolder);
  put("quality", std::to_string(s.quality));
  put("lossless", flag(s.lossless));
  put("pngCompression", NameOf(kPngCompressions, s.pngCompression));
  put("resize", NameOf(kResizeModes, s.resize.mode));
  put("resizeWidth", std::to_string(s.resize.width));
  put("resizeHeight", std::to_string(s.resize.height));
  put("enlarge", flag(s.resize.enlarge));
  put("includeSubFolders", flag(choices.includeSubFolders));
  put("keepTree", flag(s.keepTree));
  put("keepDates", flag(s.keepDates));
  put("stripMetadata", flag(s.stripMetadata));
  return out;
}

TChoicesRead ParseWindowChoices(std::string_view text) {
  TChoicesRead read;
  // Resetting read throws away every value taken so far, so a damaged file gives nothing but
  // defaults and the reason.
  const auto damaged = [&read](std::string why) {
    read = TChoicesRead{};
    read.damage = std::move(why);
    return read;
  };
  // The cheap whole-file checks come before any line is split, and a non-UTF-8 file is refused
  // before any of its values is looked at.
  if (text.size() > kMaxChoicesFileBytes) return damaged("it is larger than 64 KiB");
  if (text.find('\0') != std::string_view::npos) return damaged("it holds a NUL byte");
  if (!IsUtf8(text)) return damaged("it is not UTF-8 text");

  std::vector<std::string_view> lines;
  // Using <= on the size means an empty text still yields one empty line for the header test, and
  // a final newline yields a trailing empty line that is skipped.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CRLF line ending is accepted by dropping its carriage return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  // A first line that starts "tovFeXo settings " but differs from the header gets the
  // other-version message; any other first line is "not a tovFeXo settings file".
  if (lines.front() != kChoicesFileHeader) {
    return damaged(lines.front().starts_with("tovFeXo settings ")
                       ? "it was written by another version of tovFeXo"
                       : "it is not a tovFeXo settings file");
  }

  // The views point into text, which outlives the loop; a repeated name, even one this version
  // does not know, damages the whole file.
  std::set<std::string_view> seen;
  std::vector<std::string> refused;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    // An empty value, as in "prefix=", is allowed; only a missing "=" or an empty name is damage.
    if (equals == std::string_view::npos || equals == 0) {
      return damaged(LineName(i + 1) + " is not \"name=value\"");
    }
    const std::string_view name = line.substr(0, equals);
    if (!seen.insert(name).second) {
      return damaged(LineName(i + 1) + " repeats \"" + std::string(name) + "\"");
    }
    if (!TakeValue(read.choices, name, line.substr(equals + 1))) refused.emplace_back(name);
  }

  // A resize is used whole: sizes that do not fit its kind refuse it.
  TConversionSettings resizeOnly;
  // The resize is checked alone so that other settings cannot cause it to be refused.
  resizeOnly.resize = read.choices.settings.resize;
  // A result that tests true is taken as a problem: the four resize choices go back to TResize's
  // defaults together and each is listed as refused once.
  if (CheckSettings(resizeOnly)) {
    read.choices.settings.resize = TResize{};
    for (const char* name : {"resize", "resizeWidth", "resizeHeight", "enlarge"}) {
      if (std::find(refused.begin(), refused.end(), name) == refused.end()) {
        refused.emplace_back(name);
      }
    }
  }
  // The refused names are joined in the order their lines appeared, with the resize names added
  // last when the resize was refused.
  for (const std::string& name : refused) {
    if (!read.refused.empty()) read.refused += ", ";
    read.refused += name;
  }
  return read;
}

std::string ChoicesFilePath() {
  const std::string config = platform::UserConfigFolder();
  // Without a config folder the empty path reaches WriteWindowChoices, which reports that there is
  // no home folder.
  if (config.empty()) return {};
  return path::Join(path::Join(config, "tovarel"), "tovFeXo.conf");
}

TChoicesRead ReadWindowChoices(const std::string& path) {
  std::string text;
  // The read stops at kMaxChoicesFileBytes; a file past it comes back as file_too_large and gets
  // the same message ParseWindowChoices would give.
  const std::error_code error = platform::ReadFile(path, kMaxChoicesFileBytes, text);
  // A missing file is the first start, so it gives defaults with an empty damage and nothing is
  // reported.
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error == std::errc::file_too_large) return {TWindowChoices{}, "it is larger than 64 KiB", {}};
  if (error == std::errc::invalid_argument) {
    return {TWindowChoices{}, "it is not a regular file", {}};
  }
  if (error) return {TWindowChoices{}, "it cannot be read: " + error.message(), {}};
  return ParseWindowChoices(text);
}

std::string WriteWindowChoices(const std::string& path, const TWindowChoices& choices,
                               const std::string& keepOldAs) {
  if (path.empty()) return "there is no home folder to keep them in";
  // The folder is made before the old file is moved aside, so a failure here leaves everything
  // where it was.
  const std::string folder = path::FolderWithoutSeparator(path);
  if (std::error_code error = platform::CreateFolders(folder)) {
    return "the folder \"" + folder + "\" cannot be made: " + error.message();
  }
  if (!keepOldAs.empty()) {
    // A missing old file is not an error here; there is then simply nothing to keep.
    const std::error_code error = platform::Rename(path, keepOldAs);
    if (error && error != std::errc::no_such_file_or_directory) {
      return "the old file cannot be kept as \"" + keepOldAs + "\": " + error.message();
    }
  }
  // The file names the user's folders: it is the user's alone.
  if (std::error_code error =
          platform::WriteFileAtomically(path, FormatWindowChoices(choices), 0600)) {
    return "\"" + path + "\" cannot be written: " + error.message();
  }
  // Syncing the folder makes the rename that replaced the file last across a crash; a failure here
  // is reported even though the new file was written.
  if (std::error_code error = platform::SyncFolder(folder)) {
    return "\"" + path + "\" may not be on the disk: " + error.message();
  }
  return {};
}

}  // namespace fexo
