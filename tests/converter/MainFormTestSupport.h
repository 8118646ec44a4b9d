// A fixture for the main window tests: a real window with the skin set up, and mouse helpers.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "converter/MainFeXo.h"
#include "converter/StartupGate.h"
#include "skin/Singleton.h"

// Test messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace fexo::test {

class MainFormFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    window.reset();
    TtovSingleton::ReleaseAll();
  }

  // A window whose creation runs the skin part of the start-up gate only, so the tests never
  // depend on what is installed on the machine.
  Tfrm_MainForm& Make(const QStringList& arguments = {}) {
    window = std::make_unique<Tfrm_MainForm>(arguments, SetUpSkin);
    return *window;
  }

  Tfrm_MainForm& MakeShown(const QStringList& arguments = {}) {
    Make(arguments).show();
    return *window;
  }

  // Real empty files under the fixture's temporary folder; returns their full paths.
  QStringList Files(const std::vector<std::string>& relativePaths) {
    QStringList paths;
    for (const std::string& relative : relativePaths) {
      const QString path = folder.filePath(QString::fromStdString(relative));
      QDir().mkpath(QFileInfo(path).path());
      QFile file(path);
      EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << relative;
      paths << path;
    }
    return paths;
  }

  // The row showing entry i, or null.
  QLabel* Row(int i) const { return window->Queue.at(static_cast<std::size_t>(i)).RowLabel; }

  QTemporaryDir folder;
  std::unique_ptr<Tfrm_MainForm> window;
};

// Delivers a mouse event to `target` at its own position `local`, with the matching screen
// position, through the application's normal delivery (so an ignored event goes to the parent).
inline void SendMouse(QWidget* target, QEvent::Type type, QPoint local,
                      Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, QPointF(local), QPointF(target->mapTo(target->window(), local)),
                    QPointF(target->mapToGlobal(local)),
                    type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

// A press at (10, 10), a move to (15, 12) and a release there, all on `target`.
inline void DragBy5x2(QWidget* target) {
  SendMouse(target, QEvent::MouseButtonPress, {10, 10});
  SendMouse(target, QEvent::MouseMove, {15, 12});
  SendMouse(target, QEvent::MouseButtonRelease, {15, 12});
}

}  // namespace fexo::test
