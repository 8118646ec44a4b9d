// Program start: resources, application object, main window, message loop.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <optional>

#include "converter/ConverterAutopilot.h"
#include "converter/MainFeXo.h"
#include "converter/ProductPictures.h"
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
  FexoApplication app(argc, argv);
  int code = 0;
  try {
    QApplication::setWindowIcon(fexo::MainIcon());
    fexo::Tfrm_MainForm window(QCoreApplication::arguments().mid(1));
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
