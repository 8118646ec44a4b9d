// Writing the per-file JSON objects of the batch converter.
#include "cli/JsonReport.h"

#include <cstdint>
#include <cstdio>

namespace fexo::cli {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 when the byte starts none (stray
// continuation bytes, overlong forms, surrogates and values beyond U+10FFFF included).
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  // The bytes are read as uint8_t so that comparisons with 0x80 and above work whatever the
  // signedness of char.
  const auto byte = [&](std::size_t k) { return std::uint8_t(text[k]); };
  const std::uint8_t b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // 0xC0 and 0xC1 are left out, because they could only start overlong two-byte forms.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    // For 0xE0 a second byte from 0xA0 refuses overlong forms; for 0xED a second byte up to 0x9F
    // refuses the surrogates U+D800..U+DFFF.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    // For 0xF0 a second byte from 0x90 refuses overlong forms; for 0xF4 a second byte up to 0x8F
    // stops at U+10FFFF.
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is treated as invalid.
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

std::string Object(const std::string& source, const std::string& target, const char* status,
                   const std::string& reason, std::int64_t milliseconds) {
  return "{\"source\":" + JsonString(source) + ",\"target\":" + JsonString(target) +
         ",\"status\":\"" + status + "\",\"reason\":" + JsonString(reason) +
         ",\"milliseconds\":" + std::to_string(milliseconds) + "}";
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (std::uint8_t(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(std::uint8_t(c)));
      out += escaped;
    } else {
      out += c;
    }
    i += n;
  }
  return out + "\"";
}

std::string OutcomeJson(const FileOutcome& outcome) {
  const char* status = "failed";
  std::string reason;
  switch (outcome.status) {
    case TFileStatus::Converted:
      status = "converted";
      reason = outcome.note;
      // A converted file's note and notice are joined with "; ", and either one may stand alone.
      if (!outcome.notice.empty()) reason += (reason.empty() ? "" : "; ") + outcome.notice;
      break;
    case TFileStatus::Failed:
      reason = outcome.error ? outcome.error->reason : std::string("failed");
      break;
    case TFileStatus::Skipped:
      status = "not-started";
      reason = "the run was stopped first";
      break;
    case TFileStatus::Existing:
      status = "exists";
      reason = "the new file exists and was left as it is";
      break;
  }
  // A file that failed before its target was chosen names it in its error, unless the source
  // itself could not be read.
  std::string target = outcome.target;
  // The error's path is used as the target only when the error is not about the source.
  if (target.empty() && outcome.error && !outcome.error->AboutSource()) {
    target = outcome.error->path;
  }
  return Object(outcome.source, target, status, reason, outcome.milliseconds);
}

std::string ProblemJson(const SourceProblem& problem) {
  return Object(problem.path, std::string(), "failed", problem.reason, 0);
}

}  // namespace fexo::cli
