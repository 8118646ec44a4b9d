// The converter tests run their windows in one application object, offscreen unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "skin/MessageBox.h"

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A window made with a file argument listens in the user's runtime folder: every test process
  // gets its own, so windows of tests running side by side never hand files to one another.
  QTemporaryDir runtime;
  if (runtime.isValid()) qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  // Windows remember their choices: in a folder of this process, never the user's, and never one
  // that tests running side by side share (each test of a window gets its own besides).
  QTemporaryDir config;
  if (config.isValid()) qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  QApplication app(argc, argv);
  // A message no test expects fails the test instead of waiting for a click that never comes.
  fexo::SetMessagePresenter([](const fexo::TMessage& message) {
    ADD_FAILURE() << "unexpected message: " << message.Text.toStdString();
    return message.DefaultButton;
  });
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
