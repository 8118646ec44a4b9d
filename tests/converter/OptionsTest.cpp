// The output options: defaults at first show, picture-drawn choices, the output folder.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "MainFormTestSupport.h"
#include "skin/ClickLabel.h"
#include "skin/Image.h"
#include "skin/ThemeContainer.h"

namespace fexo::test {
namespace {

// Whether each choice picture shows the store's checked picture (true) or the unchecked one.
struct Pictures {
  // Four flags in a fixed order: overwrite, index, same folder, specific folder. The defaulted ==
  // lets EXPECT_EQ compare whole sets.
  bool overwrite, index, same, specific;
  bool operator==(const Pictures&) const = default;
};

// Each picture must equal one of the store's two pictures, otherwise a non-fatal failure names it.
// A picture counts as checked only when it equals the checked one.
Pictures Shown(const Tfrm_MainForm& w) {
  const QImage& checked = Access::Themes(w)->img_rb_checked->Picture();
  const QImage& normal = Access::Themes(w)->img_rb_normal->Picture();
  auto state = [&](const char* name) {
    const QImage& picture = Control<TtovImage>(w, name)->Picture();
    EXPECT_TRUE(picture == checked || picture == normal) << name;
    return picture == checked;
  };
  return {state("img_rb_DoOverwrite"), state("img_rb_DoIndex"), state("img_rb_SameDirectory"),
          state("img_rb_SpecificOuputDir")};
}

// Whether each hidden radio button is checked, in the order of Pictures.
Pictures Checked(const Tfrm_MainForm& w) {
  auto checked = [&](const char* name) { return Control<QRadioButton>(w, name)->isChecked(); };
  return {checked("rb_DoOverwrite"), checked("rb_DoIndex"), checked("rb_SameDirectory"),
          checked("rb_SpecificOutputDir")};
}

TEST_F(MainFormFixture, FirstShowPutsTheOptionsToTheirDefaults) {
  Tfrm_MainForm& w = Make();
  const QLineEdit* prefix = Control<QLineEdit>(w, "ed_Prefix");
  const QComboBox* format = Control<QComboBox>(w, "cb_Format");
  const QLineEdit* outputDir = Control<QLineEdit>(w, "ed_OutputDir");
  // Before the first show, the fields still hold their design texts, so the defaults are applied
  // by showing the window, not by creating it.
  EXPECT_EQ(prefix->text(), "ed_Prefix") << "design texts until the first show";
  w.show();
  EXPECT_EQ(format->currentIndex(), 0);
  EXPECT_EQ(format->currentText(), "Bitmap Image (*.bmp)");
  EXPECT_TRUE(prefix->text().isEmpty());
  EXPECT_TRUE(Control<QLineEdit>(w, "ed_Sufix")->text().isEmpty());
  // Index and same folder start checked. Each pair is its own group with one choice on.
  EXPECT_EQ(Checked(w), (Pictures{false, true, true, false}));
  EXPECT_TRUE(outputDir->text().isEmpty());
  EXPECT_FALSE(outputDir->isEnabled());
  EXPECT_FALSE(Control<QWidget>(w, "lbl_BrowseOutputDir")->isEnabled());
  EXPECT_EQ(Shown(w), (Pictures{false, true, true, false}));
  // The choice pictures are drawn 16 by 16 pixels.
  EXPECT_EQ(Control<TtovImage>(w, "img_rb_DoIndex")->Picture().size(), QSize(16, 16));
}

TEST_F(MainFormFixture, ChoicePicturesFollowTheirHiddenRadioButtons) {
  Tfrm_MainForm& w = MakeShown();
  struct Step {
    const char* clicked;
    Pictures expected;
  };
  // Clicking a choice's label or its picture checks it. Clicking a checked choice again changes
  // nothing. Each pair switches on its own, so the last step changes only overwrite/index while
  // specific folder stays on.
  const Step steps[] = {
      {"lbl_rb_DoOverwrite", {true, false, true, false}},
      {"img_rb_DoIndex", {false, true, true, false}},
      {"img_rb_DoOverwrite", {true, false, true, false}},
      {"lbl_rb_DoOverwrite", {true, false, true, false}},  // again
      {"img_rb_SpecificOuputDir", {true, false, false, true}},
      {"lbl_rb_SameDirectory", {true, false, true, false}},
      {"lbl_rb_SpecificOutputDir", {true, false, false, true}},
      {"lbl_rb_DoIndex", {false, true, false, true}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.clicked);
    QTest::mouseClick(Control<QWidget>(w, step.clicked), Qt::LeftButton, Qt::NoModifier,
                      QPoint(4, 4));
    EXPECT_EQ(Shown(w), step.expected);
    EXPECT_EQ(Checked(w), step.expected);
  }
}

TEST_F(MainFormFixture, YesEnablesTheOutputFolderAndNoDisablesItKeepingTheText) {
  Tfrm_MainForm& w = MakeShown();
  auto* outputDir = Control<QLineEdit>(w, "ed_OutputDir");
  auto* browse = Control<TClickLabel>(w, "lbl_BrowseOutputDir");
  QTest::mouseClick(Control<QWidget>(w, "lbl_rb_SpecificOutputDir"), Qt::LeftButton, Qt::NoModifier,
                    QPoint(4, 4));
  EXPECT_TRUE(outputDir->isEnabled());
  EXPECT_TRUE(browse->isEnabled());
  outputDir->setText("/my out");
  QTest::mouseClick(Control<QWidget>(w, "img_rb_SameDirectory"), Qt::LeftButton, Qt::NoModifier,
                    QPoint(4, 4));
  EXPECT_FALSE(outputDir->isEnabled());
  EXPECT_FALSE(browse->isEnabled());
  // Disabling the folder field keeps the typed path.
  EXPECT_EQ(outputDir->text(), "/my out");
  // A disabled "Browse..." does not open the dialog: a click on it leaves everything alone.
  QTest::mouseClick(browse, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_EQ(w.findChild<QFileDialog*>(), nullptr);
}

// Answers the next folder dialog: chooses `chosen`, or cancels when it is empty. A dialog that
// refuses the answer is cancelled, so the test fails instead of waiting.
void AnswerFolderDialog(const QString& chosen) {
  // A zero-time shot runs once the folder dialog's own event loop starts, which is while the click
  // below is still inside its handler.
  QTimer::singleShot(0, [chosen] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no dialog open";
      return;
    }
    if (!chosen.isEmpty()) {
      // The folder is set as the dialog's directory before accepting. The cast calls QDialog's
      // accept().
      dialog->setDirectory(chosen);
      static_cast<QDialog*>(dialog)->accept();
    }
    // If the dialog is still visible after accept (or was not accepted because nothing was
    // chosen), rejecting it closes it so the test does not hang.
    if (dialog->isVisible()) dialog->reject();
  });
}

TEST_F(MainFormFixture, BrowseReplacesTheFolderOnlyWhenConfirmed) {
  Tfrm_MainForm& w = MakeShown();
  auto* outputDir = Control<QLineEdit>(w, "ed_OutputDir");
  w.lbl_rb_SpecificOutputDirClick();
  outputDir->setText("/typed");
  // An empty answer cancels the dialog, and the typed folder must survive.
  AnswerFolderDialog({});
  QTest::mouseClick(Control<QWidget>(w, "lbl_BrowseOutputDir"), Qt::LeftButton, Qt::NoModifier,
                    QPoint(4, 4));
  EXPECT_EQ(outputDir->text(), "/typed");
  const QString out = folder.filePath("out dir");
  QDir().mkpath(out);
  AnswerFolderDialog(out);
  // The handler is called directly here. The chosen folder replaces the text only after the dialog
  // is confirmed.
  w.lbl_BrowseOutputDirClick();
  EXPECT_EQ(outputDir->text(), out);
}

}  // namespace
}  // namespace fexo::test
