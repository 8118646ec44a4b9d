// tovFeXo-uninstall: the removal dialog that the menu entry "Uninstall ..." starts. It asks for
// confirmation, runs the installer kept beside it (through pkexec when the user is not the
// administrator and pkexec is there), and shows the outcome.
#include <unistd.h>

#include <QApplication>
#include <QStandardPaths>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Process.h"
#include "skin/MessageBox.h"

namespace {

using fexo::ShowMessage;
using fexo::TMessageKind;

constexpr int kCancelled = 1602 & 0xFF;
// pkexec's exit codes when the password dialog was dismissed or refused.
constexpr int kNotAuthorised = 126;
constexpr int kDialogDismissed = 127;

// The last line the installer wrote, without its name in front.
QString Reason(const std::string& lastLine) {
  QString line = QString::fromLocal8Bit(lastLine).trimmed();
  if (line.startsWith(QLatin1String("msiexec: "))) line.remove(0, 9);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 2 || args[1].isEmpty()) {
    std::fprintf(stderr, "usage: tovFeXo-uninstall <product code>\n");
    return 2;
  }
  const QString& code = args[1];
  const QString name = code.section(QLatin1Char('.'), -1);
  const QString caption = QStringLiteral("Uninstall %1").arg(name);
  const QString installer = QApplication::applicationDirPath() + QStringLiteral("/msiexec");

  if (ShowMessage({TMessageKind::Warning, caption,
                   QStringLiteral("Do you want to remove %1 from this computer? Its program, its "
                                  "menu entries and its shortcuts are removed; your pictures stay.")
                       .arg(name),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No}) != QMessageBox::Yes) {
    return kCancelled;
  }

  QStringList command{installer, QStringLiteral("/X"), code};
  if (::geteuid() != 0) {
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty()) {
      ShowMessage({TMessageKind::Error, caption,
                   QStringLiteral("Removing %1 needs the administrator's rights. Run as the "
                                  "administrator:\n\nsudo \"%2\" /X %3")
                       .arg(name, installer, code)});
      return 1;
    }
    command.prepend(pkexec);
  }

  // The dialog stays responsive while the installer works.
  std::vector<std::string> arguments;
  for (const QString& argument : command) arguments.push_back(argument.toStdString());
  std::string commandLine;
  for (const std::string& argument : arguments)
    commandLine += (commandLine.empty() ? "" : " ") + fexo::platform::QuoteArgument(argument);
  std::string lastLine;
  fexo::platform::ProgramEnd end;
  try {
    end = fexo::platform::RunProgramWatching(
        arguments, commandLine, [] { QCoreApplication::processEvents(); }, lastLine);
  } catch (const fexo::platform::ProcessError& e) {
    ShowMessage({TMessageKind::Error, caption,
                 QStringLiteral("%1 could not be removed: \"%2\" cannot be started: %3")
                     .arg(name, command.front(),
                          QString::fromStdString(std::generic_category().message(e.ErrorCode())))});
    return 1;
  }
  if (end.signal == 0 && end.exitCode == 0) {
    ShowMessage({TMessageKind::Information, caption,
                 QStringLiteral("%1 has been removed from this computer.").arg(name)});
    return 0;
  }
  if (command.size() == 4 && end.signal == 0 &&
      (end.exitCode == kNotAuthorised || end.exitCode == kDialogDismissed)) {
    ShowMessage({TMessageKind::Information, caption,
                 QStringLiteral("%1 was not removed: the administrator's rights were not given.")
                     .arg(name)});
    return kCancelled;
  }
  // A killed installer's last words are no reason; its journal lets the next run finish.
  const QString reason =
      end.signal != 0
          ? QStringLiteral("the installer was stopped (%1); its next run finishes the removal")
                .arg(QString::fromStdString(fexo::platform::KilledBySignal(end.signal)))
          : Reason(lastLine);
  ShowMessage(
      {TMessageKind::Error, caption,
       QStringLiteral("%1 could not be removed: %2")
           .arg(name,
                reason.isEmpty()
                    ? QStringLiteral("the installer ended with exit code %1").arg(end.exitCode)
                    : reason)});
  return end.signal != 0 ? 1 : end.exitCode;
}
