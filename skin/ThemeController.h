// TtovThemeController: skins windows and styles controls (frames, regions, painting, dragging).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "singleton/Singleton.h"
#include "skin/FormMask.h"
#include "skin/ThemeStyle.h"

class QPainter;
class QToolBar;

namespace fexo {

// One skinned window. The images are null when absent.
struct TtovThFormData {
  QPointer<QWidget> Form;  // null once the window is destroyed; such a record is never found
  std::string ThemeName;
  QImage Frame;       // the composed frame, window client size
  QImage Reflection;  // the screen-sized reflection layer, or null
  QImage Buffer;      // paint buffer, window client size
  bool Dragging = false;
  std::int32_t DragX = 0;
  std::int32_t DragY = 0;
  std::vector<std::int32_t> HiddenControls;  // positions in Controls hidden for the drag
  QPointer<QWidget> DragFocus;               // the window's focused control when the drag began
};

// One per process: obtain it with TtovSingleton::Create<TtovThemeController>(). Every list only
// grows. Skinning a window installs the controller as an event filter on it; the filter's
// handlers replace the window's own painting and mouse handling. A registered control is
// hooked by its class:
//  - a panel (a QFrame other than Qt's specialised frames such as labels and scroll areas, or
//    a plain QWidget container): painting; with a transparent style also the mouse, which is
//    handed on to its window;
//  - a QToolBar: painting of the bar and its tool buttons with the style's background;
//  - a QLineEdit or QComboBox: colours and font follow the input focus;
//  - anything else (labels, images, ...): left alone.
class TtovThemeController : public QObject, public TtovSingleton {
  Q_OBJECT

 public:
  std::vector<TtovFormMask*> Masks;
  std::vector<TtovThFormData> FormData;
  TtovThemeStyles Styles;
  std::vector<QPointer<QWidget>> Controls;  // null once the control is destroyed
  std::vector<std::int32_t> ControlForms;   // position in FormData of the control's window, or -1
  std::vector<std::string> ControlStyles;

  // Linear look-ups, first match, -1 for none.
  int FindMask(std::string_view skinName) const;       // ASCII upper-cased equality
  int FindStyle(std::string_view styleName) const;     // trimmed, then ASCII upper-cased equality
  int FindForm(const QWidget* window) const;           // identity
  int FindControl(const QWidget* control) const;       // identity
  int FindControlByName(std::string_view name) const;  // objectName, ASCII upper-cased equality

  void AddMask(TtovFormMask* mask);
  // Appends a copy of the style and builds its gradient background.
  void AddStyle(const TtovThemeStyle& style);
  // A copy of the style at a position or with a name; the all-zero style when none matches.
  TtovThemeStyle GetStyle(int index) const;
  TtovThemeStyle GetStyle(std::string_view name) const;
  // The style name a control was registered with, by position or component name; "" for none.
  std::string GetControlStyleName(int index) const;
  std::string GetControlStyleName(std::string_view name) const;

  // Records the window with the skin's name and skins it. With an unknown skin name the record
  // is kept but the window is left as it was.
  void AddForm(QWidget* window, std::string_view skinName);
  // Registers a control with a style name and hooks it. Register a window's controls after the
  // window's AddForm: only then are they hidden while the window is dragged.
  void AddControl(QWidget* control, std::string_view styleName);
  void SkinForm(QWidget* window);
  void BuildStyleBackground(std::string_view styleName);
  void HookControl(QWidget* control);

  // The handlers. Coordinates are in the sender's own pixels. The paint handlers paint onto the
  // sender, so they run from within its paint event; they return false when they had nothing to
  // draw, and the control then paints itself as usual.
  // FormPaint composes the part of the window in region only (all of it when the region is
  // empty): a small change, such as a progress bar's, does not compose the whole window again.
  bool FormPaint(QWidget* sender, const QRegion& region = QRegion());
  void FormMouseDown(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                     int y);
  void FormMouseMove(QWidget* sender, Qt::KeyboardModifiers shift, int x, int y);
  void FormMouseUp(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                   int y);
  bool PanelPaint(QWidget* sender);
  void PanelMouseDown(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                      int y);
  void PanelMouseMove(QWidget* sender, Qt::KeyboardModifiers shift, int x, int y);
  void PanelMouseUp(QWidget* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                    int y);
  bool ToolBarPaint(QWidget* sender);
  void EditEnter(QWidget* sender);
  void EditExit(QWidget* sender);
  void CloseButtonClick(QWidget* sender);

  // The class tests HookControl uses.
  static bool IsPanel(const QWidget* control);
  static bool IsEdit(const QWidget* control);  // an edit field or a combo box

 protected:
  friend class TtovSingleton;
  TtovThemeController() = default;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum Hook : unsigned {
    kFormHook = 1,
    kPanelPaintHook = 2,
    kPanelMouseHook = 4,
    kToolBarHook = 8,
    kEditHook = 16
  };
  void Install(QWidget* target, unsigned hooks);
  unsigned HooksOf(const QObject* target) const;
  bool FilterMouse(QWidget* target, QEvent* event, bool asPanel);
  bool ToolButtonPaint(QWidget* button);
  void PlaceCloseButton(QWidget* window);
  void ApplyEditLook(QWidget* sender, bool focused);
  TtovThemeStyle ControlStyle(const QWidget* control) const;

  struct Hooked {
    QPointer<QObject> Target;
    unsigned Hooks;
  };
  std::vector<Hooked> hooks_;
};

}  // namespace fexo
