// The start of a quick conversion: arguments, remembered options, the run and how it is told.
#include "converter/QuickConvertMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "converter/DesktopNotification.h"
#include "converter/QuickConversion.h"
#include "converter/QuickConvertWindow.h"
#include "converter/StartupGate.h"
#include "converter/WindowChoices.h"
#include "engine/PictureFormat.h"
#include "platform/Text.h"
#include "skin/Autopilot.h"
#include "skin/MessageBox.h"

namespace fexo {

namespace {

constexpr int kExitBadArguments = 2;
// Lines of failures a notification lists before it counts the rest.
constexpr int kNotifiedLines = 5;

void Say(const std::string& line) {
  std::fprintf(stderr, "tovFeXo: %s\n", ShownText(line).c_str());
}

std::string WrittenFormatNames() {
  std::string names;
  for (const TPictureFormat* format : WritableFormats()) {
    if (!names.empty()) names += ", ";
    names += format->WrittenExtension().substr(1);
  }
  return names;
}

int BadArguments(const std::string& why) {
  Say(why);
  std::fprintf(stderr, "usage: tovFeXo %s FORMAT PATH...   (FORMAT: %s)\n",
               std::string(kConvertHereOption).c_str(), WrittenFormatNames().c_str());
  return kExitBadArguments;
}

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The window's choices, or the defaults with a notice when the settings file cannot be used, as
// the window says it; the quick conversion never writes the file, which the window owns.
TWindowChoices RememberedChoices(std::vector<std::string>& notices) {
  const std::string file = ChoicesFilePath();
  if (file.empty()) return {};
  const TChoicesRead read = ReadWindowChoices(file);
  if (!read.damage.empty()) {
    notices.push_back("The settings file \"" + ShownText(file) + "\" was not used (" + read.damage +
                      "): the defaults apply.");
  } else if (!read.refused.empty()) {
    notices.push_back(
        "The settings file \"" + ShownText(file) +
        "\" held values that cannot be used; these are at their defaults: " + read.refused + ".");
  }
  return read.choices;
}

QString Joined(const std::vector<std::string>& lines, int shown) {
  QStringList out;
  for (int i = 0; i < int(lines.size()) && i < shown; ++i)
    out << QString::fromStdString(lines[std::size_t(i)]);
  if (int(lines.size()) > shown)
    out << QStringLiteral("... and %1 more.").arg(int(lines.size()) - shown);
  return out.join(QLatin1Char('\n'));
}

// A start whose paths went to the running conversion: it tells only what did not go.
int HandedOver(const TQuickConversion& conversion, bool display) {
  const std::vector<std::string>& refused = conversion.Failures();
  for (const std::string& line : refused) Say(line);
  if (refused.empty()) return 0;
  if (display) {
    ShowMessage({TMessageKind::Error, QStringLiteral("tovFeXo"), Joined(refused, 10)});
  }
  return 1;
}

void TellEnd(const TQuickConversion& conversion) {
  for (const std::string& line : conversion.Notes()) Say(line);
  for (const std::string& line : conversion.Failures()) Say(line);
  const QString counts = TQuickConvertWindow::Counts(conversion);
  Say(counts.toStdString());
  NotifyDesktop(QStringLiteral("tovFeXo: ") + counts,
                Joined(conversion.Failures(), kNotifiedLines));
}

bool Succeeded(const TQuickConversion& conversion) {
  return conversion.Failures().empty() && conversion.Skipped() == 0;
}

}  // namespace

int QuickConvertMain(int argc, char* argv[]) {
  const bool display = HasDisplay();
  std::unique_ptr<QCoreApplication> app;
  if (display) {
    app = std::make_unique<QApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  // The arguments as the bytes they are, after the toolkit took its own and the option itself.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && arguments.front() == kConvertHereOption)
    arguments.erase(arguments.begin());
  if (arguments.empty()) return BadArguments("no format given");
  const TPictureFormat* format = WritableFormatNamed(arguments.front());
  if (!format) return BadArguments("\"" + arguments.front() + "\" is no format tovFeXo writes");
  const std::vector<std::string> paths(arguments.begin() + 1, arguments.end());
  if (paths.empty()) return BadArguments("no file given");

  std::vector<std::string> notices;
  TQuickConversion::Options options;
  options.choices = RememberedChoices(notices);
  options.workers = unsigned(std::max(1, QThread::idealThreadCount()));
  TQuickConversion conversion(options);
  if (!conversion.Start(*format, paths)) return HandedOver(conversion, display);
  for (const std::string& notice : notices) {
    Say(notice);
    conversion.Note(notice);
  }

  std::unique_ptr<TQuickConvertWindow> window;
  if (display) {
    TStartupGate gate;
    SetUpSkin(gate);
    window = std::make_unique<TQuickConvertWindow>(conversion, gate.ThemeController);
    window->show();
  }
  const auto ended = [&] {
    TellEnd(conversion);
    if (!window) {
      QCoreApplication::quit();
      return;
    }
    // Under the autopilot the window takes its pictures and closes by itself.
    if (AutopilotActive()) {
      for (const QString& step : AutopilotSteps()) AutopilotGrab(window.get(), step);
      window->close();
    }
  };
  if (conversion.Ended()) {
    QTimer::singleShot(0, app.get(), ended);
  } else {
    QObject::connect(&conversion, &TQuickConversion::Finished, app.get(), ended);
  }
  if (window) QApplication::setQuitOnLastWindowClosed(true);
  QCoreApplication::exec();
  return Succeeded(conversion) ? 0 : 1;
}

}  // namespace fexo
