// Our platform's path rules.
#include "platform/Path.h"

namespace fexo::path {

// Join("/a/", "b") and Join("/a", "b") both give "/a/b", since a separator is added only when the
// folder does not already end with one.
std::string Join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!EndsWithSeparator(out)) out += kSeparator;
  out += name;
  return out;
}

std::string WithTrailingSeparator(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && !EndsWithSeparator(out)) out += kSeparator;
  return out;
}

// A path ending in a separator has an empty file name: "/pics/" gives "".
std::string FileName(std::string_view p) {
  const auto pos = p.rfind(kSeparator);
  return std::string(pos == std::string_view::npos ? p : p.substr(pos + 1));
}

std::string FolderWithSeparator(std::string_view p) {
  const auto pos = p.rfind(kSeparator);
  return pos == std::string_view::npos ? std::string() : std::string(p.substr(0, pos + 1));
}

std::string FolderWithoutSeparator(std::string_view p) {
  const auto pos = p.rfind(kSeparator);
  if (pos == std::string_view::npos) return {};
  if (pos == 0) return std::string(1, kSeparator);
  return std::string(p.substr(0, pos));
}

// The dot is looked for only in the file name, so "/a.b/c" gives "", while ".bashrc" gives
// ".bashrc" because its only dot is at position 0.
std::string Extension(std::string_view p) {
  const std::string name = FileName(p);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Each byte is compared as unsigned char, so bytes of 128 and above (as in UTF-8 text) are kept
// rather than trimmed as negative values.
std::string TrimControl(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

// Stopping at one character keeps the root: "///" gives "/", and "/a//" gives "/a".
std::string WithoutTrailingSeparator(std::string_view folder) {
  std::string out(folder);
  while (out.size() > 1 && EndsWithSeparator(out)) out.pop_back();
  return out;
}

// The ++i skips the second separator of a pair, and the loop then moves past it, so "///" keeps
// the first and the third: i=0 adds '/' and skips i=1, then i=2 adds '/'.
std::string CollapseDoubledSeparators(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    out += p[i];
    if (p[i] == kSeparator && i + 1 < p.size() && p[i + 1] == kSeparator) ++i;
  }
  return out;
}

// A path such as ".//x" loses "./" and then the extra '/', giving "x". Both "./" and "./." end up
// as "." or empty, and so give the working folder itself.
std::string AbsoluteFrom(std::string_view p, std::string_view workingFolder) {
  if (p.empty() || p.front() == kSeparator) return std::string(p);
  while (p.size() >= 2 && p[0] == '.' && p[1] == kSeparator) {
    p.remove_prefix(2);
    while (!p.empty() && p.front() == kSeparator) p.remove_prefix(1);
  }
  if (p == ".") p = {};
  if (p.empty()) return WithoutTrailingSeparator(workingFolder);
  return Join(workingFolder, p);
}

}  // namespace fexo::path
