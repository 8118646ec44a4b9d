// Font-style sets of the control styles.
#include "skin/ThemeStyle.h"

namespace fexo {

// Each flag is tested on its own, so a style missing from the set is cleared and bits beyond the
// four styles are ignored.
void ApplyFontStyles(QFont& font, TFontStyles styles) {
  font.setBold((styles & fsBold) != 0);
  font.setItalic((styles & fsItalic) != 0);
  font.setUnderline((styles & fsUnderline) != 0);
  font.setStrikeOut((styles & fsStrikeOut) != 0);
}

// This is the reverse of ApplyFontStyles. For example, a bold, underlined font gives fsBold |
// fsUnderline, which is 5.
TFontStyles FontStylesOf(const QFont& font) {
  return (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
         (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0);
}

}  // namespace fexo
