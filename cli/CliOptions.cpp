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
    if (i > 0) out += i + 1 == words.size() ? last : separator;
    out += words[i];
  }
  return out;
}

// The names --format takes for the writable formats: the extensions their files get.
std::vector<std::string> WritableNames() {
  std::vector<std::string> out;
  for (const TPictureFormat* format : WritableFormats()) {
    out.push_back(format->WrittenExtension().substr(1));
  }
  return out;
}

std::optional<unsigned> JobsFromText(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 1 || value > MaxJobCount()) return std::nullopt;
  return value;
}

// The options that take a value, by long and short name.
enum class ValueOption { None, Format, Prefix, Suffix, Output, Jobs };

ValueOption ValueOptionNamed(std::string_view name) {
  if (name == "--format" || name == "-f") return ValueOption::Format;
  if (name == "--prefix") return ValueOption::Prefix;
  if (name == "--suffix") return ValueOption::Suffix;
  if (name == "--output" || name == "-o") return ValueOption::Output;
  if (name == "--jobs" || name == "-j") return ValueOption::Jobs;
  return ValueOption::None;
}

// Stores the value of one option; returns an error text, empty when the value is accepted.
std::string ApplyValue(ValueOption option, std::string_view name, const std::string& value,
                       CliOptions& out) {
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
      if (value.empty()) return std::string(name) + " needs a folder";
      out.settings.place = TOutputPlace::Folder;
      out.settings.outputFolder = value;
      return {};
    case ValueOption::Jobs: {
      const auto jobs = JobsFromText(value);
      if (!jobs) {
        return std::string(name) + " needs a whole number from 1 to " +
               std::to_string(MaxJobCount()) + " (" + std::to_string(kMaxJobsPerCore) +
               " per core on this machine), not '" + value + "'";
      }
      out.jobs = *jobs;
      return {};
    }
    case ValueOption::None:
      break;
  }
  return "internal error: no value expected for " + std::string(name);
}

ParsedCommandLine Fail(std::string error) {
  ParsedCommandLine r;
  r.action = CliAction::Error;
  r.error = std::move(error);
  return r;
}

}  // namespace

unsigned DefaultJobCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

unsigned MaxJobCount() { return kMaxJobsPerCore * DefaultJobCount(); }

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine r;
  r.action = CliAction::Run;
  CliOptions& o = r.options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") return ParsedCommandLine{CliAction::Help, {}, {}};
    if (arg == "--version") return ParsedCommandLine{CliAction::Version, {}, {}};
    if (arg == "--overwrite") {
      o.settings.namePolicy = TNamePolicy::Overwrite;
      continue;
    }
    if (arg == "--recursive" || arg == "-r") {
      o.recursive = true;
      continue;
    }
    // "--name=value" (long names only), "-nvalue" (short names only) or "--name value".
    const bool longName = arg.rfind("--", 0) == 0;
    auto eq = longName ? arg.find('=') : std::string::npos;
    std::string name = arg.substr(0, eq);
    std::string attached;
    if (!longName && arg.size() > 2 && ValueOptionNamed(arg.substr(0, 2)) != ValueOption::None) {
      name = arg.substr(0, 2);
      attached = arg.substr(2);
    }
    const ValueOption option = ValueOptionNamed(name);
    if (option == ValueOption::None && (name == "--overwrite" || name == "--recursive")) {
      return Fail(name + " takes no value");
    }
    if (option == ValueOption::None) return Fail("unknown option '" + name + "'");
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (!attached.empty()) {
      value = attached;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Fail(name + " needs a value");
    }
    std::string error = ApplyValue(option, name, value, o);
    if (!error.empty()) return Fail(std::move(error));
  }
  if (const auto fault = CheckSettings(o.settings)) return Fail(fault->message);
  if (o.inputs.empty()) return Fail("no files or folders given");
  if (o.jobs == 0) o.jobs = DefaultJobCount();
  return r;
}

std::string UsageText() {
  std::vector<std::string> writable;
  for (const TPictureFormat* format : WritableFormats()) writable.emplace_back(format->name);
  std::string formatOption = "  -f, --format " + Join(WritableNames(), "|", "|");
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
         "  -r, --recursive           search folders in their sub-folders too\n"
         "  -j, --jobs N              convert N files at once (default: one per core; at\n"
         "                            most four per core)\n"
         "  -h, --help                show this text\n"
         "      --version             show the version\n"
         "\n"
         "Exit status: 0 all converted, 1 some failed, 2 bad arguments.\n";
}

}  // namespace fexo::cli
