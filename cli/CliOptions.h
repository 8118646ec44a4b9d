// The batch converter's command line: its options and the parser that checks them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ConversionSettings.h"

namespace fexo::cli {

// Workers per core --jobs accepts at most: more only add threads that wait for memory and disk.
inline constexpr unsigned kMaxJobsPerCore = 4;

struct CliOptions {
  std::vector<std::string> inputs;  // files and folders, in the order given
  // What every file is converted with; --output sets the place to that folder, as given.
  TConversionSettings settings;
  bool recursive = false;  // folders are walked into their sub-folders
  unsigned jobs = 0;       // workers; 0 until the parser fills in one per core
  // A file naming more inputs, one per line ("-": standard input); with nulSeparated, separated
  // by NUL bytes instead.
  std::string filesFrom;
  bool nulSeparated = false;
  bool json = false;  // one JSON object per file on standard output
};

enum class CliAction { Run, Help, Version, Error };

struct ParsedCommandLine {
  CliAction action = CliAction::Error;
  CliOptions options;
  std::string error;  // set for CliAction::Error
};

// Parses the arguments that follow the program name. Options may come in any order and mix with
// inputs; "--name value", "--name=value" and, for short names, "-n value" and "-nvalue" are the
// same; "--" ends the options.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The workers used when --jobs is not given: one per core.
unsigned DefaultJobCount();

// The most workers --jobs accepts on this machine: kMaxJobsPerCore per core.
unsigned MaxJobCount();

// The resize --resize SPEC asks for: "N" the long edge, "WxH" fit within, "Wx" the width, "xH"
// the height, "N%" a percentage; nothing when SPEC is none of these. The sizes' ranges are
// CheckSettings's.
std::optional<TResize> ResizeFromText(std::string_view text);

// The inputs a --files-from list holds: one per line (a line's end is "\n"), or separated by NUL
// bytes; empty entries are left out.
std::vector<std::string> SplitFileList(std::string_view list, bool nulSeparated);

// The text --help prints.
std::string UsageText();

}  // namespace fexo::cli
