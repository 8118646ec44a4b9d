// Pure checks on settings-file text made before and after parsing: encoding, markup, booleans.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace fexo {

// Element nesting allowed below the document element's parent; the real file needs two.
inline constexpr int kMaxSettingsDepth = 64;

// True when the text holds nothing but XML white space (blank, tab, CR, LF).
bool IsXmlBlank(std::string_view text);

// What makes the raw document unacceptable before it is parsed, as the end of a sentence
// ("is not UTF-8 text."), or "" when nothing does: bytes that are not UTF-8, a NUL byte, a
// DOCTYPE or other declaration, an entity reference other than the five predefined ones and
// character references.
std::string CheckSettingsText(std::string_view text);

// "TRUE"/"FALSE" in any letter case; a decimal number (sign and fraction allowed) is true when
// not zero; nullopt for any other text.
std::optional<bool> ParseBooleanText(std::string_view text);

}  // namespace fexo
