// Text rules the whole program shares: the UTF-8 check and replacing every occurrence.
#pragma once

#include <string>
#include <string_view>

namespace fexo {

// True when text is well-formed UTF-8: no stray continuation or invalid lead bytes, no truncated
// sequence, no overlong form, no surrogate and nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Every occurrence of `what` replaced by `with`, scanning from left to right without overlaps;
// an inserted value is not scanned again. An empty `what` leaves the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

}  // namespace fexo
