// TMessageDialog: the program's message box, drawn in the skin's colours and worked by keyboard.
#pragma once

#include <QDialog>
#include <QFontMetrics>
#include <QString>
#include <vector>

#include "skin/MessageBox.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace fexo {

class TFaceButton;

// The text laid out in lines no wider than `width`. A line breaks only at a space outside double
// quotes, so a quoted path never breaks mid-way; a word or quoted text wider than `width` on its
// own is shortened in its middle. A continued line keeps the indent of the line it continues.
QString BreakLines(const QString& text, const QFontMetrics& metrics, int width);

// A modal box on the dark ash-grey of the skin: white text, the kind's sign in orange, flat face
// buttons. Where the skin "AshTheme" is set up it wears the skin's frame with its close box;
// without it (an error before the skin exists) it draws a plain ash-grey frame edged in orange.
//
// Keys: Tab moves between the buttons and the details; Space or Return presses the focused
// button, Return anywhere else the default button; Escape, like the close box, answers with No,
// else Cancel, else OK. "Details..." shows or hides the details (long lists), which can be read,
// scrolled and copied. Its parts are named for tests and drivers: "lbl_Text", "ed_Details", and
// the buttons "btn_<caption>" ("btn_Yes", "btn_OK", "btn_Details").
class TMessageDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TMessageDialog(const TMessage& message, QWidget* parent = nullptr);
  ~TMessageDialog() override;

  // The button that closed the box; before that, and after Escape or the close box, the answer a
  // box gives when it is dismissed.
  QMessageBox::StandardButton Answer() const { return answer_; }

  // Escape and the close box come here.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddButton(QMessageBox::StandardButton button, const QString& caption);
  void ToggleDetails();
  void Arrange();

  QMessageBox::StandardButton answer_ = QMessageBox::NoButton;
  QMessageBox::StandardButton default_ = QMessageBox::NoButton;
  QMessageBox::StandardButton escape_ = QMessageBox::NoButton;
  QLabel* caption_ = nullptr;
  QWidget* sign_ = nullptr;
  QScrollArea* textArea_ = nullptr;
  QLabel* text_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
  TFaceButton* detailsButton_ = nullptr;
  std::vector<std::pair<QMessageBox::StandardButton, TFaceButton*>> buttons_;
  bool skinned_ = false;
};

}  // namespace fexo
