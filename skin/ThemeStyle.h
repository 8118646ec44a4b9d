// TtovThemeStyle: a named control style, and the toolkit colour and font-style values it uses.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace fexo {

// The toolkit's colour value: red in bits 0-7, green in 8-15, blue in 16-23, bits 24-31 zero.
using TColor = std::uint32_t;

constexpr TColor RGBToColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return TColor(red) | (TColor(green) << 8) | (TColor(blue) << 16);
}
inline QColor ToQColor(TColor color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// A set of font styles: bit 0 bold, bit 1 italic, bit 2 underline, bit 3 strike-out.
using TFontStyles = std::uint32_t;
inline constexpr TFontStyles fsBold = 1;
inline constexpr TFontStyles fsItalic = 2;
inline constexpr TFontStyles fsUnderline = 4;
inline constexpr TFontStyles fsStrikeOut = 8;

// Sets the four styles of `font` from the set.
void ApplyFontStyles(QFont& font, TFontStyles styles);
TFontStyles FontStylesOf(const QFont& font);

struct TtovThemeStyle {
  std::string Name;
  TColor Color = 0;             // edit or combo box background without the focus
  TColor FocusedColor = 0;      // ... with the focus
  TColor FontColor = 0;         // text colour without the focus
  TColor FocusedFontColor = 0;  // ... with the focus
  TFontStyles FontStyle = 0;
  TFontStyles FocusedFontStyle = 0;
  std::int32_t BackgroundKind =
      0;  // 0 none; 1 diagonal, 2 vertical, 3 horizontal, 4 radial, 5 wave gradient
  TColor BackgroundColor1 = 0;  // gradient start
  TColor BackgroundColor2 = 0;  // gradient end
  bool Transparent =
      false;          // a panel shows the window's picture and passes the mouse to the window
  QImage Background;  // built by the theme controller; null when there is none
};
using TtovThemeStyles = std::vector<TtovThemeStyle>;

}  // namespace fexo
