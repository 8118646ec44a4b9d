// The "AshEdit" styles and the wiring of the store's pictures into a skin.
#include "skin/AshTheme.h"

namespace fexo {

// The style starts from a default TtovThemeStyle, so any field not assigned here keeps that
// default.
TtovThemeStyle AshEditStyle() {
  TtovThemeStyle style;
  style.Name = "AshEdit";
  style.Color = RGBToColor(128, 128, 128);
  style.FocusedColor = RGBToColor(192, 192, 192);
  style.FontColor = RGBToColor(255, 255, 255);
  style.FocusedFontColor = RGBToColor(0, 0, 0);
  style.FontStyle = fsBold;
  style.FocusedFontStyle = fsBold;
  style.BackgroundKind = 2;
  style.BackgroundColor1 = RGBToColor(128, 128, 128);
  style.BackgroundColor2 = RGBToColor(96, 96, 80);
  style.Transparent = false;
  return style;
}

// It copies every AshEdit field and changes only the name and Transparent, so a change to
// AshEditStyle carries over here.
TtovThemeStyle AshEditTransparentStyle() {
  TtovThemeStyle style = AshEditStyle();
  style.Name = "AshEdit_Transparent";
  style.Transparent = true;
  return style;
}

// The mask receives addresses, not copies: all fourteen fields point into the store's image
// components. The store must outlive the mask's use of them, and every image member must be
// non-null when this runs.
void AssignStorePictures(TtovFormMask& mask, Tfrm_themes& store) {
  mask.TopLeft = &store.img_top_left->Picture();
  mask.TopCaption = &store.img_top_caption->Picture();
  mask.TopCaptionEnd = &store.img_top_captionend->Picture();
  mask.TopBar = &store.img_top_bar->Picture();
  mask.TopRight = &store.img_top_right->Picture();
  mask.MainLeft = &store.img_main_left->Picture();
  mask.MainWnd = &store.img_main_wnd->Picture();
  mask.MainRight = &store.img_main_right->Picture();
  mask.BottomLeft = &store.img_bottom_left->Picture();
  mask.BottomBar = &store.img_bottom_bar->Picture();
  mask.BottomRight = &store.img_bottom_right->Picture();
  mask.CloseNormal = &store.img_btn_close_normal->Picture();
  mask.CloseHover = &store.img_btn_close_hover->Picture();
  mask.Reflection = &store.img_reflection->Picture();
}

}  // namespace fexo
