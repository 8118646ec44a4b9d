// The theme controller's lists: skins, styles, skinned windows and registered controls.
#include "skin/ThemeController.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFrame>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QWindow>

#include "platform/Path.h"
#include "skin/SpeedButton.h"
#include "skin/StyleBackground.h"

namespace fexo {

namespace {

// Only a to z are upper-cased, so "Blue" equals "BLUE", while any other byte, including those of
// non-ASCII letters, must match exactly.
bool SameUpperAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// The close button's object name and the property that keeps its distance from the right edge.
constexpr const char* kCloseButtonName = "btn_skin_close";
// SkinForm stores the button's distance from the window's right edge here, and PlaceCloseButton
// reads it on every resize.
constexpr const char* kRightOffsetProperty = "fexoSkinRightOffset";

// Removes the caption bar and frame. A window that already has its native window keeps it: the
// hint is handed to it directly, so the window is not hidden and re-created.
void MakeBorderless(QWidget* window) {
  const Qt::WindowFlags flags = window->windowFlags() | Qt::FramelessWindowHint;
  // A window that is already frameless is left untouched.
  if (flags == window->windowFlags()) return;
  if (window->isWindow() && window->windowHandle()) {
    // overrideWindowFlags changes the widget's record only, and the native window then gets the
    // same flags through setFlags.
    window->overrideWindowFlags(flags);
    window->windowHandle()->setFlags(flags);
  } else {
    window->setWindowFlags(flags);
  }
}

}  // namespace

int TtovThemeController::FindMask(std::string_view skinName) const {
  for (std::size_t i = 0; i < Masks.size(); ++i) {
    // Null masks are skipped, and duplicate names resolve to the earliest mask.
    if (Masks[i] && SameUpperAscii(Masks[i]->Name, skinName)) return int(i);
  }
  return -1;
}

int TtovThemeController::FindStyle(std::string_view styleName) const {
  const std::string key = path::TrimControl(styleName);
  for (std::size_t i = 0; i < Styles.size(); ++i) {
    // Both sides are trimmed on every comparison, so the stored names keep their original text.
    if (SameUpperAscii(path::TrimControl(Styles[i].Name), key)) return int(i);
  }
  return -1;
}

int TtovThemeController::FindForm(const QWidget* window) const {
  if (!window) return -1;
  for (std::size_t i = 0; i < FormData.size(); ++i) {
    // A destroyed window's QPointer reads as null, which never equals the non-null argument.
    if (FormData[i].Form == window) return int(i);
  }
  return -1;
}

int TtovThemeController::FindControl(const QWidget* control) const {
  if (!control) return -1;
  for (std::size_t i = 0; i < Controls.size(); ++i) {
    if (Controls[i] == control) return int(i);
  }
  return -1;
}

int TtovThemeController::FindControlByName(std::string_view name) const {
  for (std::size_t i = 0; i < Controls.size(); ++i) {
    // The object name is converted on each comparison, and an empty name matches only an empty
    // query.
    if (Controls[i] && SameUpperAscii(Controls[i]->objectName().toStdString(), name)) return int(i);
  }
  return -1;
}

void TtovThemeController::AddMask(TtovFormMask* mask) { Masks.push_back(mask); }

void TtovThemeController::AddStyle(const TtovThemeStyle& style) {
  // The stored copy's background is cleared so that a background carried in by the argument is
  // never kept; the new one is built by name.
  Styles.push_back(style);
  Styles.back().Background = QImage();
  // The build looks the name up with FindStyle, so it lands on the first style whose trimmed name
  // matches.
  BuildStyleBackground(style.Name);
}

TtovThemeStyle TtovThemeController::GetStyle(int index) const {
  if (index < 0 || std::size_t(index) >= Styles.size()) return TtovThemeStyle();
  return Styles[std::size_t(index)];
}

TtovThemeStyle TtovThemeController::GetStyle(std::string_view name) const {
  // An unknown name gives -1, which falls into the range check and yields the default style.
  return GetStyle(FindStyle(name));
}

std::string TtovThemeController::GetControlStyleName(int index) const {
  if (index < 0 || std::size_t(index) >= ControlStyles.size()) return std::string();
  return ControlStyles[std::size_t(index)];
}

std::string TtovThemeController::GetControlStyleName(std::string_view name) const {
  // FindControlByName indexes Controls, which AddControl keeps in step with ControlStyles.
  return GetControlStyleName(FindControlByName(name));
}

TtovThemeStyle TtovThemeController::ControlStyle(const QWidget* control) const {
  const int i = FindControl(control);
  // The style is looked up by name on every call, so a style added after the control is registered
  // still applies.
  return i < 0 ? TtovThemeStyle() : GetStyle(GetControlStyleName(i));
}

void TtovThemeController::BuildStyleBackground(std::string_view styleName) {
  const int i = FindStyle(styleName);
  if (i < 0) return;
  TtovThemeStyle& style = Styles[std::size_t(i)];
  // Kind 0 keeps the background null, and the paint handlers then leave the control to paint
  // itself.
  if (style.BackgroundKind == 0) return;
  style.Background =
      MakeStyleBackground(style.BackgroundKind, style.BackgroundColor1, style.BackgroundColor2);
}

void TtovThemeController::AddForm(QWidget* window, std::string_view skinName) {
  TtovThFormData record;
  record.Form = window;
  record.ThemeName = std::string(skinName);
  FormData.push_back(std::move(record));
  // The record must exist first, because SkinForm finds the window through FindForm.
  SkinForm(window);
}

void TtovThemeController::SkinForm(QWidget* window) {
  const int f = FindForm(window);
  if (f < 0) return;
  const int m = FindMask(FormData[std::size_t(f)].ThemeName);
  if (m < 0) return;
  TtovFormMask* mask = Masks[std::size_t(m)];
  TtovThFormData& record = FormData[std::size_t(f)];

  MakeBorderless(window);
  record.Frame = mask->ComposeFrame(window);
  // The buffer matches the window's size at skinning time, and FormPaint composes each frame into
  // it before copying it to the window.
  record.Buffer = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
  record.Buffer.fill(Qt::transparent);
  record.Reflection = mask->BuildReflection();
  TtovFormMask::ApplyRegion(window, record.Frame);
  window->update();
  record.Dragging = false;
  // Install merges the hook bits, so skinning the same window again does not install a second
  // filter.
  Install(window, kFormHook);

  // A new skinning of the same window reuses its close button.
  auto* button = window->findChild<TtovSpeedButton*>(kCloseButtonName, Qt::FindDirectChildrenOnly);
  if (!button) {
    button = new TtovSpeedButton(window);
    button->setObjectName(kCloseButtonName);
    // The connection is made only when the button is created, so a new skinning never adds a
    // second click handler.
    connect(button, &TtovSpeedButton::clicked, this, [this, button] { CloseButtonClick(button); });
  }
  const int topRightWidth = mask->TopRight ? mask->TopRight->width() : 0;
  // For example, a top-right piece 40 wide and a CloseButtonLeft of 10 store 30; a 300-wide window
  // puts the button at x 270, and after a resize to 400 it moves to 370.
  button->setProperty(kRightOffsetProperty, topRightWidth - mask->CloseButtonLeft);
  if (mask->CloseNormal) {
    button->SetGlyph(*mask->CloseNormal);
    button->resize(mask->CloseNormal->size());
  } else {
    button->SetGlyph(QImage());
    // Without a close glyph the button shrinks to nothing and stays in place for a later skinning.
    button->resize(0, 0);
  }
  button->move(window->width() - topRightWidth + mask->CloseButtonLeft, mask->CloseButtonTop);
  button->show();
  button->raise();
}

void TtovThemeController::PlaceCloseButton(QWidget* window) {
  auto* button = window->findChild<TtovSpeedButton*>(kCloseButtonName, Qt::FindDirectChildrenOnly);
  if (!button) return;
  // Only x follows the right edge, and y stays where SkinForm put it.
  button->move(window->width() - button->property(kRightOffsetProperty).toInt(), button->y());
}

void TtovThemeController::AddControl(QWidget* control, std::string_view styleName) {
  // The three lists grow together, so one index addresses a control, its style name and its
  // window; a null control is recorded too, with form -1.
  Controls.emplace_back(control);
  ControlStyles.emplace_back(styleName);
  int form = -1;
  for (QWidget* p = control ? control->parentWidget() : nullptr; p; p = p->parentWidget()) {
    // The search stops at the nearest window ancestor, whose position is recorded now and never
    // updated, so a window added later is not linked.
    if (p->isWindow()) {
      form = FindForm(p);
      break;
    }
  }
  ControlForms.push_back(form);
  HookControl(control);
}

bool TtovThemeController::IsPanel(const QWidget* control) {
  if (!control || control->isWindow()) return false;
  if (qobject_cast<const QFrame*>(control)) {
    return !qobject_cast<const QLabel*>(control) &&
           !qobject_cast<const QAbstractScrollArea*>(control) &&
           !qobject_cast<const QSplitter*>(control) &&
           !qobject_cast<const QStackedWidget*>(control) &&
           !qobject_cast<const QToolBox*>(control) && !qobject_cast<const QLCDNumber*>(control);
  }
  // Only the exact QWidget class counts, so a QWidget subclass that is not a QFrame is never a
  // panel.
  return control->metaObject() == &QWidget::staticMetaObject;
}

bool TtovThemeController::IsEdit(const QWidget* control) {
  return qobject_cast<const QLineEdit*>(control) || qobject_cast<const QComboBox*>(control);
}

void TtovThemeController::HookControl(QWidget* control) {
  const int i = FindControl(control);
  if (i < 0) return;
  if (IsPanel(control)) {
    // Transparency is read once, at hooking time, so changing the style later does not add or
    // remove the mouse hook.
    const bool transparent = GetStyle(GetControlStyleName(i)).Transparent;
    Install(control, kPanelPaintHook | (transparent ? kPanelMouseHook : 0u));
  } else if (qobject_cast<QToolBar*>(control)) {
    Install(control, kToolBarHook);
    // Buttons already present are filtered here, and the eventFilter catches later ones through
    // ChildAdded and ChildPolished.
    for (QToolButton* button : control->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
      button->installEventFilter(this);
    }
    control->update();
  } else if (IsEdit(control)) {
    Install(control, kEditHook);
    // The first look matches the current focus, because no focus event has arrived yet.
    if (control->hasFocus()) {
      EditEnter(control);
    } else {
      EditExit(control);
    }
  }
}

void TtovThemeController::Install(QWidget* target, unsigned hooks) {
  for (Hooked& h : hooks_) {
    if (h.Target == target) {
      h.Hooks |= hooks;
      target->update();
      return;
    }
  }
  // Each target gets one entry and one installEventFilter; the entry's QPointer turns null once
  // the target is destroyed, and the entry stays in the list.
  hooks_.push_back({target, hooks});
  target->installEventFilter(this);
  target->update();
}

unsigned TtovThemeController::HooksOf(const QObject* target) const {
  for (const Hooked& h : hooks_) {
    if (h.Target == target) return h.Hooks;
  }
  // 0 means not hooked, which the eventFilter uses to spot tool buttons of hooked tool bars.
  return 0;
}

}  // namespace fexo
