// Wording of the engine's errors.
#include "engine/Error.h"

#include <utility>

namespace fexo {

std::string TError::Message() const {
  // With no path the reason is returned as it is, whatever the kind.
  if (path.empty()) return reason;
  // Read and Limit word as reading, Write and Policy as writing, following AboutSource.
  const char* verb = AboutSource() ? "Cannot read \"" : "Cannot write \"";
  return verb + path + "\": " + reason;
}

TError ReadFailure(std::string path, std::string reason) {
  return {TErrorKind::Read, std::move(path), std::move(reason)};
}

TError WriteFailure(std::string path, std::string reason) {
  return {TErrorKind::Write, std::move(path), std::move(reason)};
}

TError LimitFailure(std::string path, std::string reason) {
  return {TErrorKind::Limit, std::move(path), std::move(reason)};
}

}  // namespace fexo
