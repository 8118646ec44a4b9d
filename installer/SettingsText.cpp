// Pure checks on settings-file text: UTF-8, forbidden markup, entity references, booleans.
#include "installer/SettingsText.h"

#include <array>
#include <cstdint>

namespace fexo {

namespace {

// These helpers handle ASCII only and do not depend on the locale; no byte of a multibyte UTF-8
// character counts as a letter or digit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Length of the reference starting at text[0] == '&' when it is a predefined entity or a
// character reference; 0 otherwise.
std::size_t KnownReferenceLength(std::string_view text) {
  // The ';' must come within the first 16 positions, so a name has at most 15 characters. For
  // example, "&amp;" has semi 4 and gives 5, and "&#x41;" gives 6. Names compare case-sensitively,
  // so "&AMP;" gives 0. The size of a numeric value is not checked here.
  const auto semi = text.find(';');
  if (semi == std::string_view::npos || semi > 16) return 0;
  const std::string_view name = text.substr(1, semi - 1);
  static constexpr std::array<std::string_view, 5> kPredefined = {"amp", "lt", "gt", "quot",
                                                                  "apos"};
  for (std::string_view known : kPredefined) {
    if (name == known) return semi + 1;
  }
  // "&#;" (name "#" of size 1) and "&#x;" (no digits left) both give 0.
  if (name.size() >= 2 && name[0] == '#') {
    std::string_view digits = name.substr(1);
    // Only a lowercase 'x' marks hex; in "&#X41;" the digits are "X41", which fail the decimal
    // test.
    const bool hex = digits.front() == 'x';
    if (hex) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      if (hex ? !IsHexDigit(c) : !IsDigit(c)) return 0;
    }
    return semi + 1;
  }
  return 0;
}

// Skips a construct whose content may hold '&' and '<!' freely; returns the position after it,
// or npos when it is not closed.
std::size_t SkipTo(std::string_view text, std::size_t from, std::string_view close) {
  const auto end = text.find(close, from);
  return end == std::string_view::npos ? end : end + close.size();
}

// A light walk over the raw document that finds what the DOM parser would let pass or could not
// be trusted with: declarations, unknown entities, text or a second element outside the
// document element.
class MarkupScan {
 public:
  explicit MarkupScan(std::string_view text) : text_(text) {}

  std::string Run() {
    // A UTF-8 byte order mark is skipped only at the very start; anywhere else its bytes count as
    // text.
    std::size_t i = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < text_.size()) {
      const std::string_view rest = text_.substr(i);
      if (rest.starts_with("<!--")) {
        i = SkipTo(text_, i + 4, "-->");
      } else if (rest.starts_with("<![CDATA[")) {
        if (depth_ == 0) return "is not well-formed XML: text outside the document element.";
        i = SkipTo(text_, i + 9, "]]>");
      } else if (rest.starts_with("<?")) {
        // The order of the tests matters: "<!--" and "<![CDATA[" are tested before the general
        // "<!", which then refuses everything else, such as "<!DOCTYPE" and "<!ENTITY". "<?"
        // covers the XML declaration too.
        i = SkipTo(text_, i + 2, "?>");
      } else if (rest.starts_with("<!")) {
        return "holds a DOCTYPE or other declaration, which settings files do not use.";
      } else if (rest.front() == '<') {
        i = Tag(i);
      } else if (rest.front() == '&') {
        const std::size_t len = KnownReferenceLength(rest);
        if (len == 0) return "holds an entity reference other than the predefined ones.";
        if (depth_ == 0) return "is not well-formed XML: text outside the document element.";
        i += len;
      } else {
        // Text is looked at one byte at a time; outside the document element only blank bytes may
        // appear, and inside it any byte passes.
        if (depth_ == 0 && !IsXmlBlank(rest.substr(0, 1)))
          return "is not well-formed XML: text outside the document element.";
        ++i;
      }
      // A problem that Tag found wins over the position it returned, and it is checked before the
      // not-closed test.
      if (!problem_.empty()) return problem_;
      if (i == std::string_view::npos)
        return "is not well-formed XML: a comment, CDATA section, instruction or tag is not "
               "closed.";
    }
    if (roots_ == 0) return "is not well-formed XML: no document element.";
    if (depth_ != 0) return "is not well-formed XML: the document element is not closed.";
    return {};
  }

 private:
  // Walks one tag from its '<'; returns the position after its '>' or npos.
  std::size_t Tag(std::size_t at) {
    // Inside quotes a '>' does not end the tag, but each '&' is still checked; a problem is
    // recorded and the walk goes on to the tag's end.
    char quote = 0;
    for (std::size_t j = at + 1; j < text_.size(); ++j) {
      const char c = text_[j];
      if (quote) {
        if (c == quote) quote = 0;
        if (c == '&' && KnownReferenceLength(text_.substr(j)) == 0) {
          problem_ = "holds an entity reference other than the predefined ones.";
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        // "</" marks an end tag and "/>" an empty one: "<a/>" counts a root but leaves depth at 0,
        // "<a>" raises it to 1, and "</a>" lowers it back to 0.
        const bool end = text_[at + 1] == '/';
        const bool empty = !end && text_[j - 1] == '/';
        if (end) {
          if (--depth_ < 0) problem_ = "is not well-formed XML: an end tag without its start.";
        } else {
          // roots_ grows only for a start tag at depth 0, so "<a/><b/>" makes it 2 and is refused.
          if (depth_ == 0 && ++roots_ > 1)
            problem_ = "is not well-formed XML: more than one document element.";
          if (!empty) ++depth_;
        }
        return j + 1;
      }
    }
    // Run turns npos into its "not closed" message.
    return std::string_view::npos;
  }

  std::string_view text_;
  std::string problem_;
  long depth_ = 0;
  int roots_ = 0;
};

}  // namespace

// Empty text counts as blank.
bool IsXmlBlank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

std::string CheckSettingsText(std::string_view text) {
  // Valid UTF-8 may still hold a NUL byte, so that test follows; the markup scan runs last, on
  // text that passed both.
  if (!IsValidUtf8(text)) return "is not UTF-8 text.";
  if (text.find('\0') != std::string_view::npos) return "holds a NUL byte.";
  return MarkupScan(text).Run();
}

std::optional<bool> ParseBooleanText(std::string_view text) {
  if (EqualsNoCase(text, "TRUE")) return true;
  if (EqualsNoCase(text, "FALSE")) return false;
  std::string_view digits = text;
  // One sign is allowed and no blanks are trimmed: "-2" gives true, "0.0" false, ".5" true, while
  // ".", "", " 1" and "1e3" give nullopt.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  bool anyDigit = false;
  bool nonZero = false;
  bool seenPoint = false;
  for (char c : digits) {
    // A second '.' falls through to nullopt, as in "1.2.3".
    if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (IsDigit(c)) {
      anyDigit = true;
      nonZero = nonZero || c != '0';
    } else {
      return std::nullopt;
    }
  }
  if (!anyDigit) return std::nullopt;
  return nonZero;
}

}  // namespace fexo
