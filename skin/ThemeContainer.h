// Tfrm_themes: the hidden store window that holds the eighteen skin pictures.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "skin/Image.h"

namespace fexo {

// Never shown. Its image components hold the skin pictures embedded in the program; the skin
// (TtovFormMask) refers directly to their pictures, so the store must outlive every skinned
// window. The constructor throws std::runtime_error naming the picture when one is missing or
// cannot be decoded.
class Tfrm_themes : public QWidget {
  Q_OBJECT

 public:
  explicit Tfrm_themes(QWidget* parent = nullptr);

  // State 0 copies the unchecked picture into the target, 1 the checked one; any other state
  // leaves the target as it is. The copy is independent of the store.
  void SetCheckBoxImage(TtovImage* target, std::uint8_t state) const;
  void SetRadioButtonImage(TtovImage* target, std::uint8_t state) const;

  // The embedded file that holds a component's picture, e.g. "skin/img_top_left.png".
  static std::string PictureKey(const char* componentName);

  TtovImage* img_rb_checked;
  TtovImage* img_rb_normal;
  TtovImage* img_ckb_normal;
  TtovImage* img_ckb_checked;
  TtovImage* img_btn_close_normal;
  TtovImage* img_btn_close_hover;
  TtovImage* img_reflection;
  TtovImage* img_top_captionend;
  TtovImage* img_top_left;
  TtovImage* img_bottom_right;
  TtovImage* img_top_caption;
  TtovImage* img_top_bar;
  TtovImage* img_top_right;
  TtovImage* img_main_left;
  TtovImage* img_main_wnd;
  TtovImage* img_main_right;
  TtovImage* img_bottom_left;
  TtovImage* img_bottom_bar;

 private:
  TtovImage* LoadComponent(const char* componentName);
};

}  // namespace fexo
