// Text rules the whole program shares: the UTF-8 check, replacing every occurrence, and texts from
// outside made fit to show.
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

// The text as it can be shown to a person on one line. Well-formed UTF-8 stays as it is, except
// the characters that break lines, steer a terminal or reverse the text (C0 and C1 controls, the
// line and paragraph separators, the bidirectional marks and overrides): those show as "\n",
// "\t", "\r", "\x1B" or "\u{202E}". Every byte outside well-formed UTF-8 shows as "\xFF".
std::string ShownText(std::string_view text);

// The text when it has at most maxChars characters; otherwise its beginning and its end (the
// larger part, as it names the file) around "…", maxChars characters in all. Counts code points;
// a byte outside UTF-8 counts as one.
std::string ShortenedInTheMiddle(std::string_view text, std::size_t maxChars);

}  // namespace fexo
