// Program start: resources, application object, main window, message loop.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "converter/ConverterAutopilot.h"
#include "converter/MainFeXo.h"
#include "converter/ProductPictures.h"
#include "converter/QuickConvertMain.h"
#include "platform/ProcessLimits.h"
#include "singleton/Singleton.h"
#include "skin/Autopilot.h"
#include "skin/MessageBox.h"

namespace {

void ReportError(const char* what) {
  std::fprintf(stderr, "tovFeXo: %s\n", what);
  if (QApplication::instance()) {
    fexo::ShowMessage(
        {fexo::TMessageKind::Error, QStringLiteral("tovFeXo"), QString::fromUtf8(what)});
  }
}

// Errors raised inside an event handler are reported and end the program with a non-zero code,
// instead of unwinding through the toolkit's event loop.
class FexoApplication : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ReportError(e.what());
      exit(1);
      return true;
    }
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  // A receiving window holds a descriptor for every start that is handing over a file.
  fexo::platform::RaiseOpenFileLimit();
  try {
    fexo::RegisterMainFormResources();
    fexo::RegisterMainIcon();
  } catch (const std::exception& e) {
    ReportError(e.what());
    return 1;
  }
  // A quick conversion from a file manager's context menu opens no converter window.
  if (argc > 1 && argv[1] == fexo::kConvertHereOption) {
    int code = 1;
    try {
      code = fexo::QuickConvertMain(argc, argv);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tovFeXo: %s\n", e.what());
    }
    fexo::TtovSingleton::ReleaseAll();
    return code;
  }
  FexoApplication app(argc, argv);
  int code = 0;
  try {
    QApplication::setWindowIcon(fexo::MainIcon());
    // The arguments as the bytes they are (the toolkit has taken its own out of argv): a file
    // name need not be valid UTF-8, and a selection may hand over thousands of paths.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    fexo::Tfrm_MainForm window(arguments);
    if (const std::optional<int> early = window.EarlyExitCode()) {
      code = *early;
    } else {
      window.show();
      std::optional<int> autopilotCode;
      if (fexo::AutopilotActive()) {
        // Under the autopilot the converter says that it opened, carries out the steps and
        // closes again.
        fexo::AutopilotReport(
            QStringLiteral("converter window open: %1").arg(window.windowTitle()));
        fexo::StartConverterAutopilot(window, fexo::AutopilotSteps(),
                                      [&autopilotCode](int c) { autopilotCode = c; });
      }
      code = QApplication::exec();
      if (autopilotCode && code == 0) code = *autopilotCode;
    }
  } catch (const std::exception& e) {
    ReportError(e.what());
    code = 1;
  }
  fexo::TtovSingleton::ReleaseAll();
  return code;
}
