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
  bool overwrite, index, same, specific;
  bool operator==(const Pictures&) const = default;
};

Pictures Shown(const Tfrm_MainForm& w) {
  const QImage& checked = w.frm_themes->img_rb_checked->Picture();
  const QImage& normal = w.frm_themes->img_rb_normal->Picture();
  auto state = [&](const TtovImage* image) {
    EXPECT_TRUE(image->Picture() == checked || image->Picture() == normal);
    return image->Picture() == checked;
  };
  return {state(w.img_rb_DoOverwrite), state(w.img_rb_DoIndex), state(w.img_rb_SameDirectory),
          state(w.img_rb_SpecificOuputDir)};
}

TEST_F(MainFormFixture, FirstShowPutsTheOptionsToTheirDefaults) {
  Tfrm_MainForm& w = Make();
  EXPECT_EQ(w.ed_Prefix->text(), "ed_Prefix") << "design texts until the first show";
  w.show();
  EXPECT_EQ(w.cb_Format->currentIndex(), 0);
  EXPECT_EQ(w.cb_Format->currentText(), "Bitmap Image (*.bmp)");
  EXPECT_TRUE(w.ed_Prefix->text().isEmpty());
  EXPECT_TRUE(w.ed_Sufix->text().isEmpty());
  EXPECT_TRUE(w.rb_DoIndex->isChecked());
  EXPECT_FALSE(w.rb_DoOverwrite->isChecked());
  EXPECT_TRUE(w.rb_SameDirectory->isChecked());
  EXPECT_FALSE(w.rb_SpecificOutputDir->isChecked());
  EXPECT_TRUE(w.ed_OutputDir->text().isEmpty());
  EXPECT_FALSE(w.ed_OutputDir->isEnabled());
  EXPECT_FALSE(w.lbl_BrowseOutputDir->isEnabled());
  EXPECT_EQ(Shown(w), (Pictures{false, true, true, false}));
  EXPECT_EQ(w.img_rb_DoIndex->Picture().size(), QSize(16, 16));
}

TEST_F(MainFormFixture, ChoicePicturesFollowTheirHiddenRadioButtons) {
  Tfrm_MainForm& w = MakeShown();
  struct Step {
    const char* name;
    QWidget* clicked;
    Pictures expected;
  };
  const Step steps[] = {
      {"overwrite label", w.lbl_rb_DoOverwrite, {true, false, true, false}},
      {"index picture", w.img_rb_DoIndex, {false, true, true, false}},
      {"overwrite picture", w.img_rb_DoOverwrite, {true, false, true, false}},
      {"overwrite again", w.lbl_rb_DoOverwrite, {true, false, true, false}},
      {"yes picture", w.img_rb_SpecificOuputDir, {true, false, false, true}},
      {"no label", w.lbl_rb_SameDirectory, {true, false, true, false}},
      {"yes label", w.lbl_rb_SpecificOutputDir, {true, false, false, true}},
      {"index label", w.lbl_rb_DoIndex, {false, true, false, true}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    QTest::mouseClick(step.clicked, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    const Pictures shown = Shown(w);
    EXPECT_EQ(shown, step.expected);
    EXPECT_EQ(w.rb_DoOverwrite->isChecked(), shown.overwrite);
    EXPECT_EQ(w.rb_DoIndex->isChecked(), shown.index);
    EXPECT_EQ(w.rb_SameDirectory->isChecked(), shown.same);
    EXPECT_EQ(w.rb_SpecificOutputDir->isChecked(), shown.specific);
  }
}

TEST_F(MainFormFixture, YesEnablesTheOutputFolderAndNoDisablesItKeepingTheText) {
  Tfrm_MainForm& w = MakeShown();
  QTest::mouseClick(w.lbl_rb_SpecificOutputDir, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_TRUE(w.ed_OutputDir->isEnabled());
  EXPECT_TRUE(w.lbl_BrowseOutputDir->isEnabled());
  w.ed_OutputDir->setText("/my out");
  QTest::mouseClick(w.img_rb_SameDirectory, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_FALSE(w.ed_OutputDir->isEnabled());
  EXPECT_FALSE(w.lbl_BrowseOutputDir->isEnabled());
  EXPECT_EQ(w.ed_OutputDir->text(), "/my out");
  // A disabled "Browse..." does not open the dialog: a click on it leaves everything alone.
  QTest::mouseClick(w.lbl_BrowseOutputDir, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_EQ(w.findChild<QFileDialog*>(), nullptr);
}

// Answers the next folder dialog: chooses `chosen`, or cancels when it is empty. A dialog that
// refuses the answer is cancelled, so the test fails instead of waiting.
void AnswerFolderDialog(const QString& chosen) {
  QTimer::singleShot(0, [chosen] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no dialog open";
      return;
    }
    if (!chosen.isEmpty()) {
      dialog->setDirectory(chosen);
      static_cast<QDialog*>(dialog)->accept();
    }
    if (dialog->isVisible()) dialog->reject();
  });
}

TEST_F(MainFormFixture, BrowseReplacesTheFolderOnlyWhenConfirmed) {
  Tfrm_MainForm& w = MakeShown();
  w.lbl_rb_SpecificOutputDirClick();
  w.ed_OutputDir->setText("/typed");
  AnswerFolderDialog({});
  QTest::mouseClick(w.lbl_BrowseOutputDir, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_EQ(w.ed_OutputDir->text(), "/typed");
  const QString out = folder.filePath("out dir");
  QDir().mkpath(out);
  AnswerFolderDialog(out);
  w.lbl_BrowseOutputDirClick();
  EXPECT_EQ(w.ed_OutputDir->text(), out);
}

}  // namespace
}  // namespace fexo::test
