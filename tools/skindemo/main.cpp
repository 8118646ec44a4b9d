// fexo_skin_demo: a skinned window with an edit, a combo box, a tool bar and a transparent panel.
// fexo_skin_demo [--screenshot <file.png>] saves a picture of the screen around the window and
// ends.
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <exception>

#include "engine/PictureFormat.h"
#include "skin/AshTheme.h"
#include "skin/FormMask.h"
#include "skin/ThemeContainer.h"
#include "skin/ThemeController.h"

namespace {

using fexo::TtovImage;

class DemoWindow : public QWidget {
 public:
  // Keeps references to the theme store and controller, so both must outlive the window; Run
  // creates them before the window for that reason. Controls are placed by fixed coordinates
  // inside a fixed 650 by 327 window, and skinning is left to the first show.
  DemoWindow(fexo::Tfrm_themes& store, fexo::TtovThemeController& controller)
      : store_(store), controller_(controller) {
    setWindowTitle("Skin demo");
    setFixedSize(650, 327);

    auto* caption = new QLabel("tovFeXo skin", this);
    caption->setStyleSheet("color: white; font-weight: bold;");
    caption->setGeometry(40, 9, 200, 20);

    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName("toolbar_open");
    toolbar_->setGeometry(24, 44, 180, 36);
    toolbar_->setIconSize(QSize(24, 24));
    toolbar_->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), "Open");
    toolbar_->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), "Save");
    toolbar_->addAction(style()->standardIcon(QStyle::SP_TrashIcon), "Clear");

    panel_ = new QFrame(this);
    panel_->setObjectName("pnl_parent1");
    panel_->setGeometry(24, 96, 602, 206);

    auto* formatLabel = new QLabel("Format", panel_);
    formatLabel->setStyleSheet("color: white;");
    formatLabel->setGeometry(12, 12, 120, 20);
    combo_ = new QComboBox(panel_);
    combo_->setObjectName("cb_Format");
    for (const fexo::TPictureFormat* format : fexo::WritableFormats()) {
      // The length is passed along with the data, so the format's choice text need not end in a
      // null character.
      combo_->addItem(QString::fromUtf8(format->choice.data(), qsizetype(format->choice.size())));
    }
    combo_->setGeometry(12, 36, 280, 26);

    auto* prefixLabel = new QLabel("Prefix", panel_);
    prefixLabel->setStyleSheet("color: white;");
    prefixLabel->setGeometry(12, 76, 120, 20);
    edit_ = new QLineEdit("new_", panel_);
    edit_->setObjectName("ed_Prefix");
    edit_->setGeometry(12, 100, 280, 26);

    const char* choices[] = {"Overwrite existing files", "Add an index to the name"};
    // The two radio rows sit 26 pixels apart (images at y 40 and 66). Each label starts 2 pixels
    // higher so its text lines up with the 16 pixel image. Only the second image gets state 1; the
    // first gets 0.
    for (int i = 0; i < 2; ++i) {
      auto* image = new TtovImage(panel_);
      image->setGeometry(320, 40 + 26 * i, 16, 16);
      store_.SetRadioButtonImage(image, i == 1 ? 1 : 0);
      auto* label = new QLabel(choices[i], panel_);
      label->setStyleSheet("color: white;");
      label->setGeometry(342, 38 + 26 * i, 240, 20);
    }
    auto* check = new TtovImage(panel_);
    check->setGeometry(320, 104, 16, 16);
    store_.SetCheckBoxImage(check, 1);
    auto* checkLabel = new QLabel("Write next to each picture", panel_);
    checkLabel->setStyleSheet("color: white;");
    checkLabel->setGeometry(342, 102, 240, 20);
  }

 protected:
  // Skins the window and registers its controls at the first show, as the program's windows do.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // showEvent runs on every show, for example after a hide or a restore. Without this flag the
    // form and its controls would be registered with the controller again.
    if (skinned_) return;
    skinned_ = true;
    // The form is registered before its controls. It uses the same name that Run gave the mask,
    // and each control names a style that Run added.
    controller_.AddForm(this, fexo::kAshThemeName);
    controller_.AddControl(toolbar_, "AshEdit");
    controller_.AddControl(panel_, "AshEdit_Transparent");
    controller_.AddControl(combo_, "AshEdit");
    controller_.AddControl(edit_, "AshEdit");
  }

 private:
  fexo::Tfrm_themes& store_;
  fexo::TtovThemeController& controller_;
  bool skinned_ = false;
  QToolBar* toolbar_;
  QFrame* panel_;
  QComboBox* combo_;
  QLineEdit* edit_;
};

int Run(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QString screenshot;
  // Stopping one short of argc keeps argv[i + 1] valid. A trailing "--screenshot" with no file is
  // ignored, and if the option is repeated, the last file wins.
  for (int i = 1; i + 1 < argc; ++i) {
    if (QString(argv[i]) == "--screenshot") screenshot = QString::fromLocal8Bit(argv[i + 1]);
  }

  fexo::Tfrm_themes store;
  auto* mask = fexo::TtovSingleton::Create<fexo::TtovFormMask>();
  mask->Name = fexo::kAshThemeName;
  fexo::AssignStorePictures(*mask, store);
  mask->CloseButtonLeft = 1;
  mask->CloseButtonTop = 16;
  auto* controller = fexo::TtovSingleton::Create<fexo::TtovThemeController>();
  // The styles and the mask must be registered before window.show(), because the window registers
  // itself and its controls with them during its first show.
  controller->AddStyle(fexo::AshEditStyle());
  controller->AddStyle(fexo::AshEditTransparentStyle());
  controller->AddMask(mask);

  DemoWindow window(store, *controller);
  window.move(60, 60);
  window.show();

  if (!screenshot.isEmpty()) {
    // The 800 ms delay gives the window time to be shown and painted before the grab. The lambda
    // captures window and screenshot by reference, which holds because both live until app.exec()
    // returns.
    QTimer::singleShot(800, &app, [&] {
      // This takes 24 pixels of margin on each side: a 650 by 327 geometry becomes a 698 by 375
      // region starting 24 pixels up and to the left.
      const QRect around = window.geometry().adjusted(-24, -24, 24, 24);
      const QPixmap shot =
          window.screen()->grabWindow(0, around.x(), around.y(), around.width(), around.height());
      // A failed save is only reported. The application still quits, so exec returns 0.
      if (!shot.save(screenshot, "PNG"))
        std::fprintf(stderr, "fexo_skin_demo: could not write %s\n", qPrintable(screenshot));
      app.quit();
    });
  }
  return app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fexo_skin_demo: %s\n", e.what());
    return 1;
  }
}
