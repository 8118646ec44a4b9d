// The system's skin "AshTheme" and its two styles, as the windows that use the skin set them up.
#pragma once

#include "skin/FormMask.h"
#include "skin/ThemeContainer.h"
#include "skin/ThemeStyle.h"

namespace fexo {

inline constexpr const char* kAshThemeName = "AshTheme";

// "AshEdit": grey edits with white bold text, silver with black text when focused; a vertical
// gradient background from (128, 128, 128) to (96, 96, 80).
TtovThemeStyle AshEditStyle();
// "AshEdit_Transparent": the same, for panels that show the window's picture through themselves.
TtovThemeStyle AshEditTransparentStyle();

// Points the skin's pictures at the store's image components, in the skin's field order. Name
// and close-button position are left to the caller.
void AssignStorePictures(TtovFormMask& mask, Tfrm_themes& store);

}  // namespace fexo
