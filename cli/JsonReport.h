// The --json report: one JSON object per file on standard output, for scripts.
#pragma once

#include <string>
#include <string_view>

#include "engine/ConversionRun.h"
#include "engine/SourceList.h"

namespace fexo::cli {

// The text as a JSON string, quotes included: quote, backslash and control characters escaped,
// and each byte that is not part of well-formed UTF-8 (a file name in another encoding) shown as
// U+FFFD, so the line is always valid JSON.
std::string JsonString(std::string_view text);

// {"source":..., "target":..., "status":..., "reason":..., "milliseconds":...} on one line. status
// is "converted", "failed", "exists" (left as it was) or "not-started" (the run was stopped);
// reason says why, or for a converted file what it left out or which name it took, else "".
std::string OutcomeJson(const FileOutcome& outcome);

// The same object for an input that could not be used: status "failed", no target.
std::string ProblemJson(const SourceProblem& problem);

}  // namespace fexo::cli
