// A fixture for the main window tests: a real window with the skin set up, its controls found by
// name, and mouse helpers.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/MainFeXo.h"
#include "converter/StartupGate.h"
#include "engine/PictureIO.h"
#include "singleton/Singleton.h"
#include "skin/MessageBox.h"

// Test messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace fexo::test {

// What the window holds beyond its controls.
using Access = Tfrm_MainForm::TestAccess;

// The control of `form` with the object name `name`, found as a driver of the user interface finds
// it. The test ends in failure when no control of that type, or more than one, has the name.
template <class T>
T* Control(const QWidget& form, const char* name) {
  const QList<QWidget*> named = form.findChildren<QWidget*>(QString::fromLatin1(name));
  T* control = named.size() == 1 ? qobject_cast<T*>(named.front()) : nullptr;
  if (!control) {
    throw std::runtime_error("no single control of the expected type is named " +
                             std::string(name));
  }
  return control;
}

class MainFormFixture : public ::testing::Test {
 protected:
  // Each test's windows remember their choices in a folder of the test's own.
  void SetUp() override {
    previousConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  }
  void TearDown() override {
    window.reset();
    TtovSingleton::ReleaseAll();
    qputenv("XDG_CONFIG_HOME", previousConfig_);
  }

  // The settings file the windows of this test read and write.
  QString ChoicesFile() const { return config.filePath(QStringLiteral("tovarel/tovFeXo.conf")); }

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
  QLabel* Row(int i) const {
    return Access::Queue(*window).at(static_cast<std::size_t>(i)).RowLabel;
  }

  QTemporaryDir folder;
  QTemporaryDir config;
  std::unique_ptr<Tfrm_MainForm> window;

 private:
  QByteArray previousConfig_;
};

// Lets the event loop run until the condition holds or the time is up; the condition at the end.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 60000) {
  QDeadlineTimer deadline(ms);
  while (!condition() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return condition();
}

// Presses Convert! and lets the window work until its run is over.
inline bool ConvertAndWait(Tfrm_MainForm& w) {
  w.btn_DoClick();
  return WaitFor([&w] { return !w.Running(); });
}

// Takes the program's messages for the life of the object instead of showing them, answering
// each with `answer` when the box has that button, else with its default.
class MessageRecorder {
 public:
  MessageRecorder()
      : previous_(SetMessagePresenter([this](const TMessage& m) {
          messages.push_back(m);
          return m.Buttons.testFlag(answer) ? answer : m.DefaultButton;
        })) {}
  ~MessageRecorder() { SetMessagePresenter(std::move(previous_)); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<TMessage> messages;
  QMessageBox::StandardButton answer = QMessageBox::NoButton;

 private:
  TMessagePresenter previous_;
};

// A picture reader for the run that holds chosen files on their worker until they are let go,
// so a test can act while a file is being read and others are encoded ahead.
class LoadGate {
 public:
  // A test that ends early (a failed assertion) still lets every held reader go, and waits until
  // each has left the gate, so no worker waits on a gate that is gone.
  ~LoadGate() {
    std::unique_lock lock(mutex_);
    held_.clear();
    changed_.notify_all();
    changed_.wait(lock, [&] { return waiting_ == 0; });
  }
  TLoadPicture Loader() {
    return [this](const std::string& path, TError& error) {
      {
        std::unique_lock lock(mutex_);
        started_.insert(path);
        ++waiting_;
        changed_.wait(lock, [&] { return !held_.count(path); });
        --waiting_;
        changed_.notify_all();
      }
      return LoadPicture(path, error);
    };
  }
  void Hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
  }
  void Release(const std::string& path) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(path);
    }
    changed_.notify_all();
  }
  void ReleaseAll() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    changed_.notify_all();
  }
  bool Started(const std::string& path) {
    std::lock_guard lock(mutex_);
    return started_.count(path) > 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_;
  std::set<std::string> started_;
  int waiting_ = 0;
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
