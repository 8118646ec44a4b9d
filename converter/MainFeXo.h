// The converter's main window.
#pragma once

#include <QWidget>

namespace fexo {

// Registers the resources the main window's unit carries, in the program's order.
void RegisterMainFormResources();

class Tfrm_MainForm : public QWidget {
  Q_OBJECT

 public:
  explicit Tfrm_MainForm(QWidget* parent = nullptr);
  ~Tfrm_MainForm() override;
};

}  // namespace fexo
