// Parsing and checking the batch converter's command line.
#include "cli/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <thread>

namespace fexo::cli {

namespace {

// "a, b or c" with the separators given.
std::string Join(const std::vector<std::string>& words, std::string_view separator,
                 std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Only the last gap uses the second separator: for {"png", "jpg", "webp"} with ", " and " or "
    // the loop gives "png, jpg or webp"; a single word comes back alone and an empty list gives
    // "".
    if (i > 0) out += i + 1 == words.size() ? last : separator;
    out += words[i];
  }
  return out;
}

// The names --format takes for the writable formats: the extensions their files get.
std::vector<std::string> WritableNames() {
  std::vector<std::string> out;
  for (const TPictureFormat* format : WritableFormats()) {
    // substr(1) drops the written extension's first character, so ".png" becomes the word "png"
    // that --format accepts.
    out.push_back(format->WrittenExtension().substr(1));
  }
  return out;
}

// A whole number of digits only (no sign, no blanks) that fits an int.
std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // The leading-digit test refuses the empty text and a sign, which std::from_chars would
  // otherwise take for "-5"; from_chars itself already refuses blanks and "+".
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // ec is set when the digits do not fit an int (e.g. "99999999999"), and ptr != end catches
  // trailing text such as "12a", so only a whole run of digits passes.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<unsigned> JobsFromText(std::string_view text) {
  const auto value = WholeNumber(text);
  // The lower bound is checked before the cast, so a negative value never wraps to a large
  // unsigned; on 8 cores the limit is 32, so "32" passes and "33" fails.
  if (!value || *value < 1 || unsigned(*value) > MaxJobCount()) return std::nullopt;
  return unsigned(*value);
}

// The options that take a value, by long and short name.
enum class ValueOption {
  // None marks a name that takes no value; ParseCommandLine uses it to tell flags and unknown
  // names from value options.
  None,
  Format,
  Prefix,
  Suffix,
  Output,
  Jobs,
  Quality,
  PngCompression,
  Resize,
  FilesFrom
};

ValueOption ValueOptionNamed(std::string_view name) {
  // Every short name is two characters long, which ParseCommandLine relies on when it splits "-j8"
  // into "-j" and "8".
  if (name == "--format" || name == "-f") return ValueOption::Format;
  if (name == "--prefix") return ValueOption::Prefix;
  if (name == "--suffix") return ValueOption::Suffix;
  if (name == "--output" || name == "-o") return ValueOption::Output;
  if (name == "--jobs" || name == "-j") return ValueOption::Jobs;
  if (name == "--quality" || name == "-q") return ValueOption::Quality;
  if (name == "--png-compression") return ValueOption::PngCompression;
  if (name == "--resize") return ValueOption::Resize;
  if (name == "--files-from") return ValueOption::FilesFrom;
  return ValueOption::None;
}

// Sets the flag an option without a value names; false when it names none.
bool ApplyFlag(std::string_view name, CliOptions& o) {
  TConversionSettings& s = o.settings;
  // The clash between --overwrite and --skip-existing is checked by ParseCommandLine before this
  // call, so the second of the two is refused rather than silently replacing the first.
  if (name == "--overwrite") {
    s.namePolicy = TNamePolicy::Overwrite;
  } else if (name == "--skip-existing") {
    s.namePolicy = TNamePolicy::Skip;
  } else if (name == "--recursive" || name == "-r") {
    o.recursive = true;
  } else if (name == "--lossless") {
    s.lossless = true;
  } else if (name == "--enlarge") {
    s.resize.enlarge = true;
  } else if (name == "--keep-tree") {
    s.keepTree = true;
  } else if (name == "--keep-dates") {
    s.keepDates = true;
  } else if (name == "--strip") {
    s.stripMetadata = true;
  } else if (name == "--json") {
    o.json = true;
  } else if (name == "-0" || name == "--null") {
    o.nulSeparated = true;
  } else {
    // Returning false without touching o also lets ParseCommandLine call this on a scratch object,
    // only to learn whether a name is a flag.
    return false;
  }
  return true;
}

// Stores the value of one option; returns an error text, empty when the value is accepted.
std::string ApplyValue(ValueOption option, std::string_view name, const std::string& value,
                       CliOptions& out) {
  // Every case returns an empty string on success; errors quote name as the user spelled it, "-j"
  // or "--jobs".
  switch (option) {
    case ValueOption::Format: {
      const TPictureFormat* format = WritableFormatNamed(value);
      if (!format)
        return "unknown format '" + value + "' (use " + Join(WritableNames(), ", ", " or ") + ")";
      out.settings.format = format;
      return {};
    }
    case ValueOption::Prefix:
      out.settings.prefix = value;
      return {};
    case ValueOption::Suffix:
      out.settings.suffix = value;
      return {};
    case ValueOption::Output:
      // An empty value, as from "--output=", is refused; the folder is kept as typed, and PlanJobs
      // makes it absolute later.
      if (value.empty()) return std::string(name) + " needs a folder";
      out.settings.place = TOutputPlace::Folder;
      out.settings.outputFolder = value;
      return {};
    case ValueOption::Jobs: {
      const auto jobs = JobsFromText(value);
      if (!jobs) {
        // The message gives both the limit and the per-core factor; on 4 cores it reads "from 1 to
        // 16 (4 per core ...)".
        return std::string(name) + " needs a whole number from 1 to " +
               std::to_string(MaxJobCount()) + " (" + std::to_string(kMaxJobsPerCore) +
               " per core on this machine), not '" + value + "'";
      }
      out.jobs = *jobs;
      return {};
    }
    case ValueOption::Quality: {
      const auto quality = WholeNumber(value);
      if (!quality || *quality < 1 || *quality > 100) {
        return std::string(name) + " needs a whole number from 1 to 100, not '" + value + "'";
      }
      out.settings.quality = *quality;
      return {};
    }
    case ValueOption::PngCompression:
      // "best" and "smallest" both map to Smallest; any other spelling, including another case
      // such as "Fast", is refused.
      if (value == "fast") {
        out.settings.pngCompression = TPngCompression::Fast;
      } else if (value == "default") {
        out.settings.pngCompression = TPngCompression::Default;
      } else if (value == "best" || value == "smallest") {
        out.settings.pngCompression = TPngCompression::Smallest;
      } else {
        return std::string(name) + " needs fast, default or best, not '" + value + "'";
      }
      return {};
    case ValueOption::Resize: {
      // ResizeFromText builds a fresh TResize, so the enlarge flag set by an earlier --enlarge is
      // saved here and put back; otherwise "--enlarge --resize 800" would lose it.
      const bool enlarge = out.settings.resize.enlarge;
      const auto resize = ResizeFromText(value);
      if (!resize) {
        return std::string(name) +
               " needs N (the long edge), WxH (fit within), Wx (the width), xH (the height) or "
               "N% in whole numbers, not '" +
               value + "'";
      }
      out.settings.resize = *resize;
      out.settings.resize.enlarge = enlarge;
      return {};
    }
    case ValueOption::FilesFrom:
      // An empty value is refused; "-" is stored as it stands.
      if (value.empty()) return std::string(name) + " needs a file, or - for standard input";
      out.filesFrom = value;
      return {};
    case ValueOption::None:
      break;
  }
  // Reached only for ValueOption::None, which ParseCommandLine never passes here, because it fails
  // on None first.
  return "internal error: no value expected for " + std::string(name);
}

ParsedCommandLine Fail(std::string error) {
  ParsedCommandLine r;
  // The error result keeps default options; only action and error carry meaning.
  r.action = CliAction::Error;
  r.error = std::move(error);
  return r;
}

}  // namespace

unsigned DefaultJobCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; one worker is used then.
  return cores == 0 ? 1 : cores;
}

// With 8 cores this gives 4 * 8 = 32.
unsigned MaxJobCount() { return kMaxJobsPerCore * DefaultJobCount(); }

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine r;
  // action stays Run unless --help or --version returns early or Fail replaces the whole result.
  r.action = CliAction::Run;
  CliOptions& o = r.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument, anything after "--", and anything not starting with '-' is an input; a
    // lone "-" is not, and ends in "unknown option '-'".
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help and version stop the parse at once, so arguments after them go unchecked; an error
    // earlier in the list has already returned.
    if (arg == "--help" || arg == "-h") return ParsedCommandLine{CliAction::Help, {}, {}};
    if (arg == "--version") return ParsedCommandLine{CliAction::Version, {}, {}};
    // This check runs before ApplyFlag, while the earlier policy is still in place:
    // "--skip-existing --overwrite" finds Skip already set and fails, whereas repeating the same
    // flag is accepted.
    if (arg == "--overwrite" || arg == "--skip-existing") {
      const TNamePolicy other = arg == "--overwrite" ? TNamePolicy::Skip : TNamePolicy::Overwrite;
      if (o.settings.namePolicy == other) {
        return Fail("--overwrite and --skip-existing cannot be used together");
      }
    }
    if (ApplyFlag(arg, o)) continue;
    // "--name=value" (long names only), "-nvalue" (short names only) or "--name value".
    const bool longName = arg.rfind("--", 0) == 0;
    // Only long names are split at '='.
    auto eq = longName ? arg.find('=') : std::string::npos;
    std::string name = arg.substr(0, eq);
    std::string attached;
    // A short value option may carry its value attached: "-j8" gives name "-j" and value "8".
    // Flags cannot be bundled, so "-rq" is left whole and fails as unknown.
    if (!longName && arg.size() > 2 && ValueOptionNamed(arg.substr(0, 2)) != ValueOption::None) {
      name = arg.substr(0, 2);
      attached = arg.substr(2);
    }
    const ValueOption option = ValueOptionNamed(name);
    CliOptions scratch;
    // The scratch object keeps the real options unchanged while finding out whether name is a
    // flag, so "--strip=yes" reports "takes no value" and not "unknown option".
    if (option == ValueOption::None && ApplyFlag(name, scratch)) {
      return Fail(name + " takes no value");
    }
    if (option == ValueOption::None) return Fail("unknown option '" + name + "'");
    std::string value;
    // Order of sources: text after '=', then attached text, then the next argument. "--prefix="
    // gives an empty prefix, while "--prefix" as the last argument fails.
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (!attached.empty()) {
      value = attached;
    } else if (i + 1 < args.size()) {
      // The next argument is taken even when it starts with '-' ("--prefix -x" sets the prefix
      // "-x"); ++i keeps the loop from reading it again as an input.
      value = args[++i];
    } else {
      return Fail(name + " needs a value");
    }
    std::string error = ApplyValue(option, name, value, o);
    if (!error.empty()) return Fail(std::move(error));
  }
  // The checks that involve several settings run only after every argument, so the order of the
  // options does not matter to them.
  if (const auto fault = CheckSettings(o.settings)) return Fail(fault->message);
  if (o.inputs.empty() && o.filesFrom.empty()) return Fail("no files or folders given");
  if (o.nulSeparated && o.filesFrom.empty()) return Fail("-0 goes with --files-from");
  // 0 can only mean that --jobs was not given, because JobsFromText never accepts 0.
  if (o.jobs == 0) o.jobs = DefaultJobCount();
  return r;
}

std::optional<TResize> ResizeFromText(std::string_view text) {
  TResize resize;
  // 'x' or 'X' splits width from height, e.g. "800x600".
  const std::size_t x = text.find_first_of("xX");
  // '%' is tested before 'x', so "50%" is a percentage; its number goes in width.
  if (!text.empty() && text.back() == '%') {
    const auto percent = WholeNumber(text.substr(0, text.size() - 1));
    if (!percent) return std::nullopt;
    resize.mode = TResizeMode::Percent;
    resize.width = *percent;
  } else if (x == std::string_view::npos) {
    const auto edge = WholeNumber(text);
    if (!edge) return std::nullopt;
    // Without an 'x' the single number is the long edge, kept in width.
    resize.mode = TResizeMode::LongEdge;
    resize.width = *edge;
  } else {
    const std::string_view w = text.substr(0, x);
    const std::string_view h = text.substr(x + 1);
    const auto width = WholeNumber(w);
    const auto height = WholeNumber(h);
    // Refused: "x" alone, and a non-empty side that is not a whole number ("abcx600"). Zero sizes
    // pass here; their range is left to CheckSettings.
    if ((!w.empty() && !width) || (!h.empty() && !height) || (w.empty() && h.empty())) {
      return std::nullopt;
    }
    // "800x" gives Width, "x600" gives Height, and "800x600" gives Fit.
    resize.mode = w.empty()   ? TResizeMode::Height
                  : h.empty() ? TResizeMode::Width
                              : TResizeMode::Fit;
    // The side that was not given stays 0.
    resize.width = width.value_or(0);
    resize.height = height.value_or(0);
  }
  return resize;
}

std::vector<std::string> SplitFileList(std::string_view list, bool nulSeparated) {
  const char separator = nulSeparated ? '\0' : '\n';
  std::vector<std::string> out;
  std::size_t from = 0;
  // Empty entries are skipped, so "a\n\nb\n" gives {"a", "b"}; a last entry without a separator
  // still counts, and a "\r" before "\n" stays part of the name ("a\r\nb" gives "a\r" and "b").
  while (from < list.size()) {
    std::size_t end = list.find(separator, from);
    if (end == std::string_view::npos) end = list.size();
    if (end > from) out.emplace_back(list.substr(from, end - from));
    // from may step one past the end after the last entry, which ends the loop.
    from = end + 1;
  }
  return out;
}

std::string UsageText() {
  // writable holds the formats' display names for the opening sentence, while WritableNames gives
  // the words --format takes.
  std::vector<std::string> writable;
  for (const TPictureFormat* format : WritableFormats()) writable.emplace_back(format->name);
  std::string formatOption = "  -f, --format " + Join(WritableNames(), "|", "|");
  // Pads the first column to 28 characters, the column where the other option lines start their
  // text; a longer list keeps two spaces before the description.
  formatOption.resize(std::max<std::size_t>(formatOption.size() + 2, 28), ' ');
  return "Usage: tovFeXo-cli [options] FILE|FOLDER...\n"
         "Converts pictures (" +
         Join(ReadableExtensions(), ", ", ", ") + ")\ninto " + Join(writable, ", ", " or ") +
         ". Folders are searched for pictures by their extension.\n"
         "\n"
         "Options:\n" +
         formatOption + "format of the new files (default: " + WritableNames().front() +
         "; JPEG quality 75)\n"
         "      --prefix TEXT         put TEXT in front of every new file name\n"
         "      --suffix TEXT         put TEXT after the base name of every new file\n"
         "      --overwrite           replace an existing file of the new name; without it a\n"
         "                            four-digit index is added to the name (a0001.png, ...)\n"
         "  -o, --output FOLDER       write every new file into FOLDER (default: beside its "
         "source)\n"
         "      --skip-existing       leave an existing file of the new name as it is and\n"
         "                            convert only the rest (a rerun finishes a stopped run)\n"
         "  -r, --recursive           search folders in their sub-folders too\n"
         "      --keep-tree           with --output, make each file's sub-folders below the\n"
         "                            folder given again below the output folder\n"
         "  -q, --quality N           JPEG, WebP and AVIF quality from 1 to 100 (default 75;\n"
         "                            with --lossless, how hard WebP works for a smaller file)\n"
         "      --lossless            write WebP and AVIF without loss\n"
         "      --png-compression fast|default|best\n"
         "                            how hard PNG works for a smaller file (default: default)\n"
         "      --resize SPEC         scale down: N the long edge, WxH fit within, Wx the width,\n"
         "                            xH the height, N% a percentage (sizes in pixels; the\n"
         "                            orientation is applied first)\n"
         "      --enlarge             let --resize make pictures larger too\n"
         "      --keep-dates          give each new file the modification time of its source\n"
         "      --strip               leave EXIF, XMP and IPTC out (the colour profile stays)\n"
         "      --files-from FILE     convert the files and folders FILE names, one per line\n"
         "                            (- reads standard input)\n"
         "  -0, --null                with --files-from, names end with NUL, not a new line\n"
         "      --json                one JSON object per file on standard output: source,\n"
         "                            target, status, reason, milliseconds\n"
         "  -j, --jobs N              convert N files at once (default: one per core; at\n"
         "                            most four per core)\n"
         "  -h, --help                show this text\n"
         "      --version             show the version\n"
         "\n"
         "Exit status: 0 all converted (or left as they were), 1 some failed or not\n"
         "started, 2 bad arguments.\n";
}

}  // namespace fexo::cli
