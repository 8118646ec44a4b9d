// The hidden skin image store: loads the embedded skin pictures into its image components.
#include "skin/ThemeContainer.h"

#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace fexo {

// The skin pictures embedded into the skin library (see skin/CMakeLists.txt).
std::optional<std::span<const unsigned char>> LookUpSkinPicture(std::string_view key);

// The members are built in their declaration order in the header, and each LoadComponent parents
// its image to this widget, which already exists as the QWidget base. When a picture fails, the
// exception leaves the constructor and the images made before it are deleted with the base widget.
Tfrm_themes::Tfrm_themes(QWidget* parent)
    : QWidget(parent),
      img_rb_checked(LoadComponent("img_rb_checked")),
      img_rb_normal(LoadComponent("img_rb_normal")),
      img_ckb_normal(LoadComponent("img_ckb_normal")),
      img_ckb_checked(LoadComponent("img_ckb_checked")),
      img_btn_close_normal(LoadComponent("img_btn_close_normal")),
      img_btn_close_hover(LoadComponent("img_btn_close_hover")),
      img_reflection(LoadComponent("img_reflection")),
      img_top_captionend(LoadComponent("img_top_captionend")),
      img_top_left(LoadComponent("img_top_left")),
      img_bottom_right(LoadComponent("img_bottom_right")),
      img_top_caption(LoadComponent("img_top_caption")),
      img_top_bar(LoadComponent("img_top_bar")),
      img_top_right(LoadComponent("img_top_right")),
      img_main_left(LoadComponent("img_main_left")),
      img_main_wnd(LoadComponent("img_main_wnd")),
      img_main_right(LoadComponent("img_main_right")),
      img_bottom_left(LoadComponent("img_bottom_left")),
      img_bottom_bar(LoadComponent("img_bottom_bar")) {
  setObjectName("frm_themes");
  setWindowTitle("frm_themes");
  resize(725, 479);
}

std::string Tfrm_themes::PictureKey(const char* componentName) {
  return std::string("skin/") + componentName + ".png";
}

TtovImage* Tfrm_themes::LoadComponent(const char* componentName) {
  const std::string key = PictureKey(componentName);
  // An absent key becomes an empty span, so a missing picture and a picture with no bytes take the
  // same error path below.
  const std::span<const unsigned char> bytes =
      LookUpSkinPicture(key).value_or(std::span<const unsigned char>());
  QImage picture;
  // The format is named rather than guessed, so bytes that are not a PNG fail here instead of
  // being decoded some other way.
  if (bytes.empty() || !picture.loadFromData(bytes.data(), int(bytes.size()), "PNG")) {
    throw std::runtime_error("The skin picture \"" + key +
                             "\" is missing from the program or damaged");
  }
  // One pixel layout for every picture: 32-bit with straight alpha.
  picture.convertTo(QImage::Format_ARGB32);
  // The component is a child of the store, so it lives exactly as long as the store does and the
  // raw pointers in the members need no other owner.
  auto* image = new TtovImage(this);
  image->setObjectName(componentName);
  // The picture is assigned through the component's own accessor, and the widget is then sized to
  // it, so each component is exactly as large as its picture.
  image->Picture() = picture;
  image->resize(picture.size());
  return image;
}

void Tfrm_themes::SetCheckBoxImage(TtovImage* target, std::uint8_t state) const {
  // A null target or a state above 1 returns at once, before any picture is touched.
  if (!target || state > 1) return;
  // The choice is made by state alone: for example, state 1 takes img_ckb_checked's picture and
  // hands it to the target's SetPicture.
  target->SetPicture((state == 0 ? img_ckb_normal : img_ckb_checked)->Picture());
}

void Tfrm_themes::SetRadioButtonImage(TtovImage* target, std::uint8_t state) const {
  if (!target || state > 1) return;
  target->SetPicture((state == 0 ? img_rb_normal : img_rb_checked)->Picture());
}

}  // namespace fexo
