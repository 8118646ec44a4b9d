// The autopilot: its steps from the environment, its pictures of windows, and the message boxes
// it answers in place of a person.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QPalette>
#include <QRegion>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "skin/Autopilot.h"
#include "skin/MessageBox.h"

namespace fexo::test {
namespace {

// Sets (or with nullopt unsets) one environment variable and restores it on leaving.
class ScopedEnv {
 public:
  // An unset variable leaves saved_ empty, so the destructor unsets it again instead of setting it
  // to an empty value.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    Put(value);
  }
  ~ScopedEnv() { Put(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // setenv's 1 overwrites an existing value; nullopt removes the variable, which AutopilotActive
  // tells apart from an empty value.
  void Put(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Keeps the caller's pointer, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(Autopilot, IsOnWhenTheVariableIsSetEvenEmpty) {
  {
    ScopedEnv pilot("FEXO_AUTOPILOT", std::nullopt);
    EXPECT_FALSE(AutopilotActive());
  }
  ScopedEnv pilot("FEXO_AUTOPILOT", "");
  EXPECT_TRUE(AutopilotActive());
}

// " btn_Step2 ;; ;btn_Continue;" splits into " btn_Step2 ", "", " ", "btn_Continue" and "";
// trimming and dropping the empty ones leaves two steps. A '=' inside a step stays with the step.
TEST(Autopilot, StepsAreSplitAtSemicolonsTrimmedAndNeverEmpty) {
  const struct {
    const char* label;
    std::optional<std::string> variable;
    QStringList steps;
  } cases[] = {
      {"unset", std::nullopt, {}},
      {"empty", "", {}},
      {"one step", "btn_Step2", {"btn_Step2"}},
      {"spaces and empty steps", " btn_Step2 ;; ;btn_Continue;", {"btn_Step2", "btn_Continue"}},
      {"text after '=' kept whole",
       "ed_Prefix=a b;grab=shot.png",
       {"ed_Prefix=a b", "grab=shot.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv pilot("FEXO_AUTOPILOT", c.variable);
    EXPECT_EQ(AutopilotSteps(), c.steps);
  }
}

// A window cut to a circle, as the skinned windows are cut to their frames.
class Shaped : public ::testing::Test {
 protected:
  // The ellipse fills the 40 x 40 square, so (20, 20) lies inside the mask and corner (0, 0) lies
  // outside.
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    window.resize(40, 40);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::red);
    window.setPalette(palette);
    window.setMask(QRegion(0, 0, 40, 40, QRegion::Ellipse));
  }
  QTemporaryDir folder;
  QWidget window;
};

TEST_F(Shaped, GrabSavesThePictureCutToTheWindowsShape) {
  const QString file = folder.filePath("shot.png");
  testing::internal::CaptureStderr();
  // A step starting with grab= is a grab and the rest is the file to save; success is reported on
  // stderr in exactly this form.
  ASSERT_TRUE(AutopilotGrab(&window, "grab=" + file));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tovFeXo autopilot: saved " + file.toStdString() + "\n");
  const QImage shot(file);
  ASSERT_EQ(shot.size(), QSize(40, 40));
  EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::red)) << "inside the shape";
  // Outside the mask the saved pixel is fully transparent, so the PNG keeps the cut shape.
  EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0) << "a corner outside the shape";
}

TEST_F(Shaped, OtherStepsAreNotGrabsAndAFailedSaveIsTold) {
  EXPECT_FALSE(AutopilotGrab(&window, "btn_Do"));
  // Only a step beginning with grab= counts; here grab= comes after another prefix.
  EXPECT_FALSE(AutopilotGrab(&window, "ed_Prefix=grab=x.png"));
  EXPECT_TRUE(QDir(folder.path()).isEmpty());

  // Folders that do not exist make the save fail.
  const QString missing = folder.filePath("no/such/folder/shot.png");
  testing::internal::CaptureStderr();
  // Still true: the step was a grab even though saving failed, and the failure goes to stderr.
  EXPECT_TRUE(AutopilotGrab(&window, "grab=" + missing));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tovFeXo autopilot: could not save " + missing.toStdString() + "\n");
}

// Answers are matched in any case with spaces trimmed. A name the box lacks, or an unknown one,
// falls back to the default button, and the message is printed whatever the answer.
TEST(AutopilotMessages, AreWrittenToStderrAndAnsweredAsTheVariableSays) {
  using B = QMessageBox;
  const struct {
    const char* label;
    std::optional<std::string> answer;
    B::StandardButtons buttons;
    B::StandardButton defaultButton;
    B::StandardButton expected;
  } cases[] = {
      {"no answer named: the default", std::nullopt, B::Yes | B::No, B::No, B::No},
      {"the named button", "Yes", B::Yes | B::No, B::No, B::Yes},
      {"any case, spaces around", " nO ", B::Yes | B::No, B::Yes, B::No},
      {"a button the box lacks: the default", "yes", B::Ok, B::Ok, B::Ok},
      {"an unknown name: the default", "cancel", B::Yes | B::No, B::Yes, B::Yes},
  };
  ScopedEnv pilot("FEXO_AUTOPILOT", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv answer("FEXO_AUTOPILOT_ANSWER", c.answer);
    testing::internal::CaptureStderr();
    const B::StandardButton pressed =
        ShowMessage({TMessageKind::Warning, "Remove", "Remove it?", c.buttons, c.defaultButton});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tovFeXo message (warning) \"Remove\": Remove it?\n");
    EXPECT_EQ(pressed, c.expected);
  }
}

TEST(AutopilotMessages, APresenterTakesOverUntilAnEmptyOneBringsBackTheBuiltInOne) {
  ScopedEnv pilot("FEXO_AUTOPILOT", "");
  ScopedEnv answer("FEXO_AUTOPILOT_ANSWER", std::nullopt);
  std::vector<TMessageKind> seen;
  // The call hands back the previous presenter. The lambda holds seen by reference, so it is
  // replaced below while seen still exists.
  const TMessagePresenter before = SetMessagePresenter([&](const TMessage& message) {
    seen.push_back(message.Kind);
    return QMessageBox::Cancel;
  });
  // The presenter that was set answers in place of the autopilot's own answering.
  EXPECT_EQ(ShowMessage({TMessageKind::Error, "Error", "failed"}), QMessageBox::Cancel);
  EXPECT_EQ(seen, std::vector<TMessageKind>{TMessageKind::Error});

  const TMessagePresenter mine = SetMessagePresenter(before);
  ASSERT_TRUE(mine) << "the presenter set is handed back";
  testing::internal::CaptureStderr();
  // The built-in presenter under the autopilot, with no answer named, prints the message and
  // answers Ok for this box.
  EXPECT_EQ(ShowMessage({TMessageKind::Information, "Done", "ok"}), QMessageBox::Ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tovFeXo message (information) \"Done\": ok\n");
  EXPECT_EQ(seen.size(), 1u) << "the built-in presenter answered";
}

}  // namespace
}  // namespace fexo::test
