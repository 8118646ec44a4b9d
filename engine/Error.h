// The engine's one error type: what went wrong (reading, writing, a limit, a refusal by the
// settings), on which file, and why; and the one place its messages are worded.
#pragma once

#include <string>

namespace fexo {

enum class TErrorKind {
  Read,    // the source could not be read or decoded
  Write,   // the new file could not be made or put in place
  Limit,   // the source is beyond what the engine may take (size, memory)
  Policy,  // the settings forbid the file (a name that would leave its folder, no output folder)
};

// Fallible engine functions take a TError& and fill in what they know: a reader the reason, the
// load the path as well. Results that outlive the call carry a std::optional<TError>.
struct TError {
  TErrorKind kind = TErrorKind::Read;
  std::string path;    // the file it is about; empty when it is about no file
  std::string reason;  // the reader's, the encoder's or the system's words, without the path

  // "Cannot read "<path>": <reason>" for reading and limits, "Cannot write "<path>": <reason>"
  // for writing and refusals; the reason alone when there is no path.
  std::string Message() const;

  // True for the kinds a front end lists as files that could not be read.
  bool AboutSource() const { return kind == TErrorKind::Read || kind == TErrorKind::Limit; }
};

TError ReadFailure(std::string path, std::string reason);
TError WriteFailure(std::string path, std::string reason);
TError LimitFailure(std::string path, std::string reason);

}  // namespace fexo
